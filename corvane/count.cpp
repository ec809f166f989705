// SPDX-License-Identifier: MIT
#include "corvane/count.h"

#include <algorithm>

#include "corvane/cpu.h"

#if CORVANE_HAVE_X86 && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVANE_COUNT_AVX2 1
#endif

// Counts matches by adding comparison results into byte-wide counters and moving them into a
// 64-bit total before they can wrap. The public entry asks cpu.h which loop to run; the AVX2 loop
// takes whole 32-byte chunks and hands the rest to the portable loop, so both give the same count
// for every length, zero included.
static uint64_t count_byte_portable(std::span<const uint8_t> bytes, uint8_t value) {
  const uint8_t *p = bytes.data();
  size_t n = bytes.size();
  uint64_t count = 0;
  // Byte-wide counters, added up every 255 bytes before they could wrap,
  // let the compiler widen the loop.
  while (n) {
    size_t block = std::min<size_t>(n, 255);
    uint8_t in_block = 0;
    for (size_t i = 0; i < block; i++) in_block += p[i] == value;
    count += in_block;
    p += block;
    n -= block;
  }
  return count;
}

#ifdef CORVANE_COUNT_AVX2
__attribute__((target("avx2"))) static uint64_t count_byte_avx2(std::span<const uint8_t> bytes,
                                                                uint8_t value) {
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(value));
  const uint8_t *p = bytes.data();
  size_t n = bytes.size();
  uint64_t count = 0;
  while (n >= 32) {
    // A lane counts at most 255 matches before the lanes are summed.
    size_t rounds = std::min<size_t>(n / 32, 255);
    __m256i counts = _mm256_setzero_si256();
    for (size_t i = 0; i < rounds; i++) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * i));
      // A matching lane compares to 0xff, which is -1, so subtracting it adds one to that lane's
      // counter.
      counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(v, wanted));
    }
    // Against zero this adds up each group of eight counters into a 64-bit lane, at most 8 * 255 =
    // 2040.
    __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    count += static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
    p += 32 * rounds;
    n -= 32 * rounds;
  }
  // Fewer than 32 bytes are left: 100 bytes take three rounds and leave 4.
  return count + count_byte_portable({p, n}, value);
}
#endif

uint64_t corvane_count_byte(std::span<const uint8_t> bytes, uint8_t value) {
#ifdef CORVANE_COUNT_AVX2
  if (corvane_bytes_use_avx2()) return count_byte_avx2(bytes, value);
#endif
  return count_byte_portable(bytes, value);
}
