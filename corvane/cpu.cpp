// SPDX-License-Identifier: MIT
#include "corvane/cpu.h"

#include <atomic>

#include "corvane/cpu_override.h"

#if CORVANE_HAVE_SHA_X86
#include <cpuid.h>
#endif

// Asks cpuid itself: not every compiler's __builtin_cpu_supports knows the
// SHA flag.
static int detect_sha() {
#if CORVANE_HAVE_SHA_X86
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  const bool ssse3 = ecx & bit_SSSE3, sse41 = ecx & bit_SSE4_1;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return 0;
  return ssse3 && sse41 && (ebx & bit_SHA);
#else
  return 0;
#endif
}

static int detect_avx2_bmi2() {
#if CORVANE_HAVE_SHA_X86
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  if (!(ecx & bit_AVX) || !(ecx & bit_OSXSAVE)) return 0;
  // The OS must save the SSE and AVX register state (XCR0 bits 1 and 2).
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 6) != 6) return 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return 0;
  return (ebx & bit_AVX2) && (ebx & bit_BMI) && (ebx & bit_BMI2);
#else
  return 0;
#endif
}

enum leaf1_feature { LEAF1_SSE2, LEAF1_SSSE3 };

static int leaf1_has(leaf1_feature feature) {
#if CORVANE_HAVE_SHA_X86
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  return feature == LEAF1_SSE2 ? (edx & bit_SSE2) != 0 : (ecx & bit_SSSE3) != 0;
#else
  (void)feature;
  return 0;
#endif
}

static int detect_aesni() {
#if CORVANE_HAVE_SHA_X86
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  return (ecx & bit_AES) && (ecx & bit_SSE4_1) && (ecx & bit_SSSE3);
#else
  return 0;
#endif
}

static int detect_pclmul() {
#if CORVANE_HAVE_SHA_X86
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  return (ecx & bit_PCLMUL) && (ecx & bit_SSSE3);
#else
  return 0;
#endif
}

int corvane_cpu_has_aesni(void) {
  static const int has = detect_aesni();
  return has;
}

int corvane_cpu_has_pclmul(void) {
  static const int has = detect_pclmul();
  return has;
}

int corvane_cpu_has_sha(void) {
  static const int has = detect_sha();
  return has;
}

int corvane_cpu_has_avx2_bmi2(void) {
  static const int has = detect_avx2_bmi2();
  return has;
}

int corvane_cpu_has_ssse3(void) {
  static const int has = leaf1_has(LEAF1_SSSE3);
  return has;
}

enum : int { USE_SHA = 1, USE_AVX2 = 2, USE_AESNI = 8, USE_PCLMUL = 16 };

static int hardware_forms() {
  return (corvane_cpu_has_sha() ? USE_SHA : 0) | (corvane_cpu_has_avx2_bmi2() ? USE_AVX2 : 0) |
         (corvane_cpu_has_aesni() ? USE_AESNI : 0) | (corvane_cpu_has_pclmul() ? USE_PCLMUL : 0);
}

// -1 until the first hash asks; then the USE_ bits in force. Relaxed
// atomics: every thread that computes it computes the same value.
static std::atomic<int> use{-1};

int corvane_hash_set_path(corvane_hash_path path) {
  const int have = hardware_forms();
  if (path == CORVANE_HASH_PATH_HARDWARE && !have) return 0;
  use.store(path == CORVANE_HASH_PATH_PORTABLE ? 0 : have, std::memory_order_relaxed);
  return 1;
}

static int hardware_in_use() {
  int value = use.load(std::memory_order_relaxed);
  if (value < 0) {
    value = hardware_forms();
    use.store(value, std::memory_order_relaxed);
  }
  return value;
}

int corvane_hash_use_sha_hardware(void) {
  return (hardware_in_use() & USE_SHA) != 0;
}

int corvane_hash_use_avx2_hardware(void) {
  return (hardware_in_use() & USE_AVX2) != 0;
}

static corvane_armor_form best_armor_form() {
  static const corvane_armor_form best = !leaf1_has(LEAF1_SSE2)         ? CORVANE_ARMOR_PORTABLE
                                         : !corvane_cpu_has_ssse3()     ? CORVANE_ARMOR_SSE2
                                         : !corvane_cpu_has_avx2_bmi2() ? CORVANE_ARMOR_SSSE3
                                                                        : CORVANE_ARMOR_AVX2;
  return best;
}

// -1 until the first armor asks, or after a reset; then the form in force.
static std::atomic<int> armor_form{-1};

corvane_armor_form corvane_armor_form_in_use(void) {
  int value = armor_form.load(std::memory_order_relaxed);
  if (value < 0) {
    value = best_armor_form();
    armor_form.store(value, std::memory_order_relaxed);
  }
  return static_cast<corvane_armor_form>(value);
}

int corvane_armor_set_form(corvane_armor_form form) {
  if (form < CORVANE_ARMOR_PORTABLE || form > best_armor_form()) return 0;
  armor_form.store(form, std::memory_order_relaxed);
  return 1;
}

void corvane_armor_reset_form(void) {
  armor_form.store(-1, std::memory_order_relaxed);
}

int corvane_bytes_use_avx2(void) {
  return (hardware_in_use() & USE_AVX2) != 0;
}

int corvane_cipher_use_aesni(void) {
  return (hardware_in_use() & USE_AESNI) != 0;
}

int corvane_mac_use_pclmul(void) {
  return (hardware_in_use() & USE_PCLMUL) != 0;
}
