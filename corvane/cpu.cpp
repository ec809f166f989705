// SPDX-License-Identifier: MIT
#include "corvane/cpu.h"

#include <atomic>

#include "corvane/cpu_override.h"

#if CORVANE_HAVE_X86
#include <cpuid.h>
#endif

// Whether the OS saves the register state of every XCR0 bit in `mask`.
static int os_saves(unsigned mask) {
#if CORVANE_HAVE_X86
  unsigned eax, ebx, ecx, edx;
  // xgetbv is an invalid instruction unless the OS has turned on OSXSAVE, so this test must come
  // before it.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return 0;
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  // Every bit must be set: with a mask of 6, an XCR0 of 3 (x87 and SSE) leaves 2 and fails.
  return (xcr0_lo & mask) == mask;
#else
  (void)mask;
  return 0;
#endif
}

// Whether every bit of `ecx_bits` is set in leaf 1's ECX and of `ebx_bits`
// in leaf 7's EBX.
static int cpuid_has(unsigned ecx_bits, unsigned ebx_bits) {
#if CORVANE_HAVE_X86
  unsigned eax, ebx, ecx, edx;
  // With ecx_bits of 0 this passes wherever leaf 1 exists, which lets detect_avx512 ask about leaf
  // 7 alone.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & ecx_bits) != ecx_bits) return 0;
  // Returns before leaf 7 is asked for, so a CPU without that leaf can still pass a test of leaf
  // 1.
  if (!ebx_bits) return 1;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return 0;
  return (ebx & ebx_bits) == ebx_bits;
#else
  (void)ecx_bits, (void)ebx_bits;
  return 0;
#endif
}

// Asks cpuid itself: not every compiler's __builtin_cpu_supports knows the
// SHA flag.
static int detect_sha() {
#if CORVANE_HAVE_X86
  return cpuid_has(bit_SSSE3 | bit_SSE4_1, bit_SHA);
#else
  return 0;
#endif
}

// The OS must save the SSE and AVX register state (XCR0 bits 1 and 2).
static int detect_avx2_bmi2() {
#if CORVANE_HAVE_X86
  return os_saves(6) && cpuid_has(bit_AVX, bit_AVX2 | bit_BMI | bit_BMI2);
#else
  return 0;
#endif
}

// Also the mask registers and both halves of the 512-bit state.
static int detect_avx512() {
#if CORVANE_HAVE_X86
  // 0xe6 is the 6 of the AVX test plus 0xe0, bits 5 to 7, for the mask registers and the rest of
  // the 512-bit state.
  return os_saves(0xe6) && cpuid_has(0, bit_AVX512F);
#else
  return 0;
#endif
}

static int detect_sse41() {
#if CORVANE_HAVE_X86
  return cpuid_has(bit_SSSE3 | bit_SSE4_1, 0);
#else
  return 0;
#endif
}

static int detect_ssse3() {
#if CORVANE_HAVE_X86
  return cpuid_has(bit_SSSE3, 0);
#else
  return 0;
#endif
}

static int detect_sse2() {
#if CORVANE_HAVE_X86
  unsigned eax, ebx, ecx, edx;
  // SSE2 is reported in EDX, which cpuid_has does not look at, so leaf 1 is read here directly.
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2);
#else
  return 0;
#endif
}

static int detect_aesni() {
#if CORVANE_HAVE_X86
  return cpuid_has(bit_AES | bit_SSE4_1 | bit_SSSE3, 0);
#else
  return 0;
#endif
}

static int detect_pclmul() {
#if CORVANE_HAVE_X86
  return cpuid_has(bit_PCLMUL | bit_SSSE3, 0);
#else
  return 0;
#endif
}

static int detect_vaes() {
#if CORVANE_HAVE_X86
  unsigned eax, ebx, ecx, edx;
  if (!os_saves(6) || !cpuid_has(bit_AVX, bit_AVX2)) return 0;
  // VAES is reported in leaf 7's ECX, while cpuid_has tests only EBX of that leaf, so the leaf is
  // read again.
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return 0;
  return (ecx & bit_VAES) != 0;
#else
  return 0;
#endif
}

int corvane_cpu_has_vaes(void) {
  // A local static is set once, even when threads race to the first call, so cpuid runs once per
  // feature. AES-NI is required too because the VAES form also uses it.
  static const int has = detect_vaes() && corvane_cpu_has_aesni();
  return has;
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
  static const int has = detect_ssse3();
  return has;
}

int corvane_cpu_has_sse41(void) {
  static const int has = detect_sse41();
  return has;
}

int corvane_cpu_has_avx512(void) {
  // Requiring AVX2 and BMI2 means USE_AVX512 never appears without USE_AVX2, so a blake3 limit of
  // the AVX2 form can be met on such a CPU.
  static const int has = detect_avx512() && corvane_cpu_has_avx2_bmi2();
  return has;
}

// Separate bits, so that one int holds a whole set. The empty set, 0, means portable everywhere
// and differs from the -1 that marks "not decided".
enum : int {
  USE_SHA = 1,
  USE_AVX2 = 2,
  USE_SSE41 = 4,
  USE_AVX512 = 8,
  USE_AESNI = 16,
  USE_PCLMUL = 32,
  USE_VAES = 64,
};

static int hardware_forms() {
  return (corvane_cpu_has_sha() ? USE_SHA : 0) | (corvane_cpu_has_avx2_bmi2() ? USE_AVX2 : 0) |
         (corvane_cpu_has_sse41() ? USE_SSE41 : 0) | (corvane_cpu_has_avx512() ? USE_AVX512 : 0) |
         (corvane_cpu_has_aesni() ? USE_AESNI : 0) | (corvane_cpu_has_pclmul() ? USE_PCLMUL : 0) |
         (corvane_cpu_has_vaes() ? USE_VAES : 0);
}

// Tests from widest to narrowest, because a CPU with a wide form has the narrower bits set as
// well.
static corvane_blake3_form widest_blake3_form(int forms) {
  if (forms & USE_AVX512) return CORVANE_BLAKE3_AVX512;
  if (forms & USE_AVX2) return CORVANE_BLAKE3_AVX2;
  if (forms & USE_SSE41) return CORVANE_BLAKE3_SSE41;
  return CORVANE_BLAKE3_PORTABLE;
}

// -1 until the first hash asks; then the USE_ bits in force. Relaxed
// atomics: every thread that computes it computes the same value.
static std::atomic<int> use{-1};
// The widest blake3 form allowed; -1 when the forms in use decide alone.
static std::atomic<int> blake3_limit{-1};
// The same for AES.
static std::atomic<int> aes_limit{-1};

static corvane_aes_impl widest_aes_impl(int forms) {
  if (forms & USE_VAES) return CORVANE_AES_VAES;
  if (forms & USE_AESNI) return CORVANE_AES_AESNI;
  return CORVANE_AES_PORTABLE;
}

int corvane_hash_set_path(corvane_hash_path path) {
  const int have = hardware_forms();
  // Only an explicit request for hardware is refused; AUTO on a CPU with no features succeeds and
  // stores 0, the same as PORTABLE.
  if (path == CORVANE_HASH_PATH_HARDWARE && !have) return 0;
  use.store(path == CORVANE_HASH_PATH_PORTABLE ? 0 : have, std::memory_order_relaxed);
  // Drops limits left by the two setters below, so the new path alone decides.
  blake3_limit.store(-1, std::memory_order_relaxed);
  aes_limit.store(-1, std::memory_order_relaxed);
  return 1;
}

int corvane_hash_set_aes_impl(corvane_aes_impl impl) {
  const int have = hardware_forms();
  // The enum runs from narrowest to widest, so one comparison accepts the widest form and those
  // below it: a CPU with VAES also accepts AESNI and PORTABLE.
  if (impl > widest_aes_impl(have)) return 0;
  // Needed after a PORTABLE path: with 0 still in force, the widest form would be portable and the
  // limit could not raise it.
  use.store(have, std::memory_order_relaxed);
  aes_limit.store(impl, std::memory_order_relaxed);
  return 1;
}

int corvane_hash_set_blake3_form(corvane_blake3_form form) {
  const int have = hardware_forms();
  if (form > widest_blake3_form(have)) return 0;
  // aes_limit is not touched, so an AES limit set earlier stays in force beside this one.
  use.store(have, std::memory_order_relaxed);
  blake3_limit.store(form, std::memory_order_relaxed);
  return 1;
}

static int hardware_in_use() {
  int value = use.load(std::memory_order_relaxed);
  // A stored 0 counts as decided, so a forced portable path is not replaced by detection.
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

// The first missing feature decides: a CPU with SSE2 and SSSE3 but without AVX2 and BMI2 gets the
// SSSE3 form.
static corvane_armor_form best_armor_form() {
  static const corvane_armor_form best = !detect_sse2()                 ? CORVANE_ARMOR_PORTABLE
                                         : !corvane_cpu_has_ssse3()     ? CORVANE_ARMOR_SSE2
                                         : !corvane_cpu_has_avx2_bmi2() ? CORVANE_ARMOR_SSSE3
                                                                        : CORVANE_ARMOR_AVX2;
  return best;
}

// -1 until the first armor asks, or after a reset; then the form in force.
static std::atomic<int> armor_form{-1};

// Kept apart from the hash choice: corvane_hash_set_path does not change the armors, and forcing
// an armor form leaves the hashes alone.
corvane_armor_form corvane_armor_form_in_use(void) {
  int value = armor_form.load(std::memory_order_relaxed);
  if (value < 0) {
    value = best_armor_form();
    armor_form.store(value, std::memory_order_relaxed);
  }
  return static_cast<corvane_armor_form>(value);
}

int corvane_armor_set_form(corvane_armor_form form) {
  // The lower bound matters too, since a stored negative value would read as "not decided" and
  // bring back detection.
  if (form < CORVANE_ARMOR_PORTABLE || form > best_armor_form()) return 0;
  armor_form.store(form, std::memory_order_relaxed);
  return 1;
}

void corvane_armor_reset_form(void) {
  armor_form.store(-1, std::memory_order_relaxed);
}

// Reads the same bit as corvane_hash_use_avx2_hardware, so a portable hash path also makes byte
// counting portable.
int corvane_bytes_use_avx2(void) {
  return (hardware_in_use() & USE_AVX2) != 0;
}

corvane_aes_impl corvane_aes_impl_in_use(void) {
  const corvane_aes_impl widest = widest_aes_impl(hardware_in_use());
  const int limit = aes_limit.load(std::memory_order_relaxed);
  // The limit can only narrow: with VAES (2) available, a limit of 1 gives AESNI, while -1 leaves
  // VAES.
  return limit >= 0 && limit < widest ? corvane_aes_impl(limit) : widest;
}

int corvane_cipher_use_aesni(void) {
  return corvane_aes_impl_in_use() != CORVANE_AES_PORTABLE;
}

int corvane_mac_use_pclmul(void) {
  // Does not look at aes_limit, so GHASH can stay on PCLMULQDQ while AES is held to its portable
  // form.
  return (hardware_in_use() & USE_PCLMUL) != 0;
}

corvane_blake3_form corvane_hash_blake3_form(void) {
  corvane_blake3_form form = widest_blake3_form(hardware_in_use());
  int limit = blake3_limit.load(std::memory_order_relaxed);
  // As for AES, the narrower wins: AVX512 (3) under a limit of 1 gives SSE41.
  return limit >= 0 && limit < form ? corvane_blake3_form(limit) : form;
}
