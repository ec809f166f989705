#include "crypto/cpu.h"

#include <atomic>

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

int corvane_cpu_has_sha(void) {
  static const int has = detect_sha();
  return has;
}

// -1 until the first hash asks; then 0 or 1. Relaxed atomics: every thread
// that computes it computes the same value.
static std::atomic<int> use_sha{-1};

int corvane_hash_set_path(corvane_hash_path path) {
  if (path == CORVANE_HASH_PATH_HARDWARE && !corvane_cpu_has_sha()) return 0;
  int value =
      path == CORVANE_HASH_PATH_AUTO ? corvane_cpu_has_sha() : path == CORVANE_HASH_PATH_HARDWARE;
  use_sha.store(value, std::memory_order_relaxed);
  return 1;
}

int corvane_hash_use_sha_hardware(void) {
  int value = use_sha.load(std::memory_order_relaxed);
  if (value < 0) {
    value = corvane_cpu_has_sha();
    use_sha.store(value, std::memory_order_relaxed);
  }
  return value;
}
