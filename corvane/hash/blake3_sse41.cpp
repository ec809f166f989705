// SPDX-License-Identifier: MIT
// BLAKE3 four inputs at a time in SSE4.1 vectors.
#include "corvane/hash/blake3_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// The state (sixteen vectors) and the message words outnumber the sixteen
// registers; GCC's register allocator spills far less when it allocates the
// whole function as one region.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("ira-region=one")
#endif
#define B3_TARGET __attribute__((target("sse4.1")))
#define B3_LANES 4
typedef __m128i b3v;

B3_TARGET static inline b3v b3_add(b3v a, b3v b) {
  return _mm_add_epi32(a, b);
}
B3_TARGET static inline b3v b3_xor(b3v a, b3v b) {
  return _mm_xor_si128(a, b);
}
B3_TARGET static inline b3v b3_set1(uint32_t x) {
  return _mm_set1_epi32(int(x));
}
// Rotations by whole bytes are byte shuffles.
B3_TARGET static inline b3v b3_rot16(b3v x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
B3_TARGET static inline b3v b3_rot8(b3v x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
}
B3_TARGET static inline b3v b3_rot12(b3v x) {
  return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20));
}
B3_TARGET static inline b3v b3_rot7(b3v x) {
  return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25));
}
B3_TARGET static inline b3v b3_load_u32(const uint32_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Rows of four words become columns.
B3_TARGET static inline void transpose4(b3v &r0, b3v &r1, b3v &r2, b3v &r3) {
  b3v t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
  b3v t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(t0, t2);
  r1 = _mm_unpackhi_epi64(t0, t2);
  r2 = _mm_unpacklo_epi64(t1, t3);
  r3 = _mm_unpackhi_epi64(t1, t3);
}

B3_TARGET static inline void b3_load_message(const uint8_t *const *inputs, size_t offset, b3v *m) {
  for (int g = 0; g < 4; g++) {
    for (int i = 0; i < 4; i++) {
      m[4 * g + i] =
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(inputs[i] + offset + 16 * g));
    }
    transpose4(m[4 * g], m[4 * g + 1], m[4 * g + 2], m[4 * g + 3]);
  }
}

B3_TARGET static inline void b3_store_cvs(const b3v *h, uint8_t *out) {
  b3v lo[4] = {h[0], h[1], h[2], h[3]}, hi[4] = {h[4], h[5], h[6], h[7]};
  transpose4(lo[0], lo[1], lo[2], lo[3]);
  transpose4(hi[0], hi[1], hi[2], hi[3]);
  for (int i = 0; i < 4; i++) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32 * i), lo[i]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32 * i + 16), hi[i]);
  }
}

#include "corvane/hash/blake3_lanes.h"

B3_HASH_MANY(corvane_blake3_hash_many_sse41, corvane_blake3_hash_many_portable)

#endif
