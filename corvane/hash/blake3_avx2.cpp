// SPDX-License-Identifier: MIT
// BLAKE3 eight inputs at a time in AVX2 vectors.
#include "corvane/hash/blake3_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// The state (sixteen vectors) and the message words outnumber the sixteen
// registers; GCC's register allocator spills far less when it allocates the
// whole function as one region.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("ira-region=one")
#endif
#define B3_TARGET __attribute__((target("avx2")))
#define B3_LANES 8
typedef __m256i b3v;

B3_TARGET static inline b3v b3_add(b3v a, b3v b) {
  return _mm256_add_epi32(a, b);
}
B3_TARGET static inline b3v b3_xor(b3v a, b3v b) {
  return _mm256_xor_si256(a, b);
}
B3_TARGET static inline b3v b3_set1(uint32_t x) {
  return _mm256_set1_epi32(int(x));
}
// Rotations by whole bytes are byte shuffles, the same in both halves.
B3_TARGET static inline b3v b3_rot16(b3v x) {
  return _mm256_shuffle_epi8(
      x, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4,
                          5, 10, 11, 8, 9, 14, 15, 12, 13));
}
B3_TARGET static inline b3v b3_rot8(b3v x) {
  return _mm256_shuffle_epi8(
      x, _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5, 6, 7,
                          4, 9, 10, 11, 8, 13, 14, 15, 12));
}
B3_TARGET static inline b3v b3_rot12(b3v x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
}
B3_TARGET static inline b3v b3_rot7(b3v x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25));
}
B3_TARGET static inline b3v b3_load_u32(const uint32_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Eight rows of eight words become columns: pairs of words, then pairs of
// pairs within each half, then the halves.
B3_TARGET static inline void transpose8(b3v *r) {
  b3v t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; i++) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

B3_TARGET static inline void b3_load_message(const uint8_t *const *inputs, size_t offset, b3v *m) {
  for (int half = 0; half < 2; half++) {
    for (int i = 0; i < 8; i++) {
      m[8 * half + i] =
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(inputs[i] + offset + 32 * half));
    }
    transpose8(m + 8 * half);
  }
}

B3_TARGET static inline void b3_store_cvs(const b3v *h, uint8_t *out) {
  b3v rows[8];
  for (int i = 0; i < 8; i++) rows[i] = h[i];
  transpose8(rows);
  for (int i = 0; i < 8; i++)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32 * i), rows[i]);
}

#include "corvane/hash/blake3_lanes.h"

B3_HASH_MANY(corvane_blake3_hash_many_avx2, corvane_blake3_hash_many_sse41)

#endif
