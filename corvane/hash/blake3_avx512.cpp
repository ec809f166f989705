// SPDX-License-Identifier: MIT
// BLAKE3 sixteen inputs at a time in AVX-512 vectors, which rotate in one
// instruction.
#include "corvane/hash/blake3_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start some results from an undefined vector,
// which its own uninitialised-use warnings then flag in every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define B3_TARGET __attribute__((target("avx512f")))
#define B3_LANES 16
typedef __m512i b3v;

B3_TARGET static inline b3v b3_add(b3v a, b3v b) {
  return _mm512_add_epi32(a, b);
}
B3_TARGET static inline b3v b3_xor(b3v a, b3v b) {
  return _mm512_xor_si512(a, b);
}
B3_TARGET static inline b3v b3_set1(uint32_t x) {
  return _mm512_set1_epi32(int(x));
}
B3_TARGET static inline b3v b3_rot16(b3v x) {
  return _mm512_ror_epi32(x, 16);
}
B3_TARGET static inline b3v b3_rot12(b3v x) {
  return _mm512_ror_epi32(x, 12);
}
B3_TARGET static inline b3v b3_rot8(b3v x) {
  return _mm512_ror_epi32(x, 8);
}
B3_TARGET static inline b3v b3_rot7(b3v x) {
  return _mm512_ror_epi32(x, 7);
}
B3_TARGET static inline b3v b3_load_u32(const uint32_t *p) {
  return _mm512_loadu_si512(p);
}

// Sixteen rows of sixteen words become columns: pairs of words and pairs of
// pairs within each 128-bit quarter, then the quarters in two steps.
B3_TARGET static inline void transpose16(b3v *r) {
  b3v t[16], u[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 16; i += 4) {
    u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  // u[4q + j] holds, in quarter k, word 4k + j of rows 4q to 4q + 3.
  for (int j = 0; j < 4; j++) {
    b3v even01 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0x88);
    b3v odd01 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0xdd);
    b3v even23 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0x88);
    b3v odd23 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0xdd);
    r[j] = _mm512_shuffle_i32x4(even01, even23, 0x88);
    r[8 + j] = _mm512_shuffle_i32x4(even01, even23, 0xdd);
    r[4 + j] = _mm512_shuffle_i32x4(odd01, odd23, 0x88);
    r[12 + j] = _mm512_shuffle_i32x4(odd01, odd23, 0xdd);
  }
}

B3_TARGET static inline void b3_load_message(const uint8_t *const *inputs, size_t offset, b3v *m) {
  for (int i = 0; i < 16; i++) m[i] = _mm512_loadu_si512(inputs[i] + offset);
  transpose16(m);
}

B3_TARGET static inline void b3_store_cvs(const b3v *h, uint8_t *out) {
  b3v rows[16];
  for (int i = 0; i < 8; i++) rows[i] = h[i];
  for (int i = 8; i < 16; i++) rows[i] = _mm512_setzero_si512();
  transpose16(rows);
  for (int i = 0; i < 16; i++) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32 * i), _mm512_castsi512_si256(rows[i]));
  }
}

#include "corvane/hash/blake3_lanes.h"

B3_HASH_MANY(corvane_blake3_hash_many_avx512, corvane_blake3_hash_many_avx2)

#endif
