// SPDX-License-Identifier: MIT
// Arithmetic modulo p = 2^255 - 19, shared by Ed25519 and X25519. An element
// is five 51-bit limbs; products are taken in unsigned __int128, so this
// builds with GCC or Clang on 64-bit targets only. Nothing here branches on
// or indexes by a value: every function runs in the same time for all
// inputs.
//
// Limb bounds: fe_carry, fe_mul, fe_sqr, fe_sub and fe_mul_small give limbs
// below 2^51 + 2^19; fe_add of two such elements stays below 2^53, and
// fe_mul and fe_sqr accept limbs up to 2^54.
#ifndef OSTRAND_CURVE_FIELD25519_H
#define OSTRAND_CURVE_FIELD25519_H

#include <cstdint>

#include "corvane/endian.h"

namespace f25519 {

struct fe {
  uint64_t v[5];
};

typedef unsigned __int128 u128;
constexpr uint64_t MASK51 = (uint64_t(1) << 51) - 1;

// Hides a mask from the optimiser so that a selection by it stays a
// selection and is not turned back into a branch.
inline uint64_t opaque(uint64_t x) {
  __asm__("" : "+r"(x));
  return x;
}

inline void fe_set(fe *h, uint64_t small) {
  h->v[0] = small;
  h->v[1] = h->v[2] = h->v[3] = h->v[4] = 0;
}

inline void fe_carry(fe *h) {
  uint64_t *v = h->v;
  v[1] += v[0] >> 51, v[0] &= MASK51;
  v[2] += v[1] >> 51, v[1] &= MASK51;
  v[3] += v[2] >> 51, v[2] &= MASK51;
  v[4] += v[3] >> 51, v[3] &= MASK51;
  v[0] += 19 * (v[4] >> 51), v[4] &= MASK51;
  v[1] += v[0] >> 51, v[0] &= MASK51;
}

inline void fe_add(fe *h, const fe *f, const fe *g) {
  for (int i = 0; i < 5; i++) h->v[i] = f->v[i] + g->v[i];
}

// f - g + 4p, so that no limb goes below zero for g up to 2^53.
inline void fe_sub(fe *h, const fe *f, const fe *g) {
  h->v[0] = f->v[0] + 0x1fffffffffffb4 - g->v[0];
  for (int i = 1; i < 5; i++) h->v[i] = f->v[i] + 0x1ffffffffffffc - g->v[i];
  fe_carry(h);
}

inline void fe_neg(fe *h, const fe *f) {
  fe zero;
  fe_set(&zero, 0);
  fe_sub(h, &zero, f);
}

inline void fe_reduce_wide(fe *h, u128 t0, u128 t1, u128 t2, u128 t3, u128 t4) {
  uint64_t *v = h->v;
  t1 += uint64_t(t0 >> 51), v[0] = uint64_t(t0) & MASK51;
  t2 += uint64_t(t1 >> 51), v[1] = uint64_t(t1) & MASK51;
  t3 += uint64_t(t2 >> 51), v[2] = uint64_t(t2) & MASK51;
  t4 += uint64_t(t3 >> 51), v[3] = uint64_t(t3) & MASK51;
  v[0] += 19 * uint64_t(t4 >> 51), v[4] = uint64_t(t4) & MASK51;
  v[1] += v[0] >> 51, v[0] &= MASK51;
}

inline void fe_mul(fe *h, const fe *f, const fe *g) {
  const uint64_t *a = f->v, *b = g->v;
  uint64_t b1 = 19 * b[1], b2 = 19 * b[2], b3 = 19 * b[3], b4 = 19 * b[4];
  u128 t0 =
      (u128)a[0] * b[0] + (u128)a[1] * b4 + (u128)a[2] * b3 + (u128)a[3] * b2 + (u128)a[4] * b1;
  u128 t1 =
      (u128)a[0] * b[1] + (u128)a[1] * b[0] + (u128)a[2] * b4 + (u128)a[3] * b3 + (u128)a[4] * b2;
  u128 t2 =
      (u128)a[0] * b[2] + (u128)a[1] * b[1] + (u128)a[2] * b[0] + (u128)a[3] * b4 + (u128)a[4] * b3;
  u128 t3 = (u128)a[0] * b[3] + (u128)a[1] * b[2] + (u128)a[2] * b[1] + (u128)a[3] * b[0] +
            (u128)a[4] * b4;
  u128 t4 = (u128)a[0] * b[4] + (u128)a[1] * b[3] + (u128)a[2] * b[2] + (u128)a[3] * b[1] +
            (u128)a[4] * b[0];
  fe_reduce_wide(h, t0, t1, t2, t3, t4);
}

inline void fe_sqr(fe *h, const fe *f) {
  const uint64_t *a = f->v;
  uint64_t d0 = 2 * a[0], d1 = 2 * a[1], d2 = 2 * a[2];
  uint64_t a3_19 = 19 * a[3], a4_19 = 19 * a[4];
  u128 t0 = (u128)a[0] * a[0] + (u128)d1 * a4_19 + (u128)d2 * a3_19;
  u128 t1 = (u128)d0 * a[1] + (u128)d2 * a4_19 + (u128)a[3] * a3_19;
  u128 t2 = (u128)d0 * a[2] + (u128)a[1] * a[1] + (u128)(2 * a[3]) * a4_19;
  u128 t3 = (u128)d0 * a[3] + (u128)d1 * a[2] + (u128)a[4] * a4_19;
  u128 t4 = (u128)d0 * a[4] + (u128)d1 * a[3] + (u128)a[2] * a[2];
  fe_reduce_wide(h, t0, t1, t2, t3, t4);
}

// h = f^(2^n), n >= 1.
inline void fe_sqr_n(fe *h, const fe *f, int n) {
  fe_sqr(h, f);
  while (--n > 0) fe_sqr(h, h);
}

// f times a constant below 2^32.
inline void fe_mul_small(fe *h, const fe *f, uint32_t c) {
  const uint64_t *a = f->v;
  fe_reduce_wide(h, (u128)a[0] * c, (u128)a[1] * c, (u128)a[2] * c, (u128)a[3] * c, (u128)a[4] * c);
}

// Swaps f and g when bit is 1, leaves them when it is 0.
inline void fe_cswap(fe *f, fe *g, uint64_t bit) {
  uint64_t mask = opaque(0 - bit);
  for (int i = 0; i < 5; i++) {
    uint64_t x = (f->v[i] ^ g->v[i]) & mask;
    f->v[i] ^= x;
    g->v[i] ^= x;
  }
}

// f = g when mask is all ones, unchanged when it is zero.
inline void fe_cmov(fe *f, const fe *g, uint64_t mask) {
  for (int i = 0; i < 5; i++) f->v[i] ^= (f->v[i] ^ g->v[i]) & mask;
}

// Little-endian bytes; the top bit of byte 31 is ignored.
inline void fe_from_bytes(fe *h, const uint8_t s[32]) {
  uint64_t w[4];
  for (int i = 0; i < 4; i++) w[i] = corvane_load64_le(s + 8 * i);
  h->v[0] = w[0] & MASK51;
  h->v[1] = ((w[0] >> 51) | (w[1] << 13)) & MASK51;
  h->v[2] = ((w[1] >> 38) | (w[2] << 26)) & MASK51;
  h->v[3] = ((w[2] >> 25) | (w[3] << 39)) & MASK51;
  h->v[4] = (w[3] >> 12) & MASK51;
}

// The canonical little-endian encoding, the value fully reduced below p.
inline void fe_to_bytes(uint8_t s[32], const fe *f) {
  fe t = *f;
  fe_carry(&t);
  // Now t < 2^255 + a little; adding 19 carries out of bit 255 exactly when
  // t >= p, which tells how many times to subtract p.
  uint64_t q = (t.v[0] + 19) >> 51;
  q = (t.v[1] + q) >> 51;
  q = (t.v[2] + q) >> 51;
  q = (t.v[3] + q) >> 51;
  q = (t.v[4] + q) >> 51;
  t.v[0] += 19 * q;
  t.v[1] += t.v[0] >> 51, t.v[0] &= MASK51;
  t.v[2] += t.v[1] >> 51, t.v[1] &= MASK51;
  t.v[3] += t.v[2] >> 51, t.v[2] &= MASK51;
  t.v[4] += t.v[3] >> 51, t.v[3] &= MASK51;
  t.v[4] &= MASK51;
  uint64_t w[4] = {t.v[0] | (t.v[1] << 51), (t.v[1] >> 13) | (t.v[2] << 38),
                   (t.v[2] >> 26) | (t.v[3] << 25), (t.v[3] >> 39) | (t.v[4] << 12)};
  for (int i = 0; i < 4; i++) corvane_store64_le(s + 8 * i, w[i]);
}

// 1 when the 255 low bits of s (little-endian; the top bit is not looked
// at) are below p, that is not one of p .. 2^255 - 1: ed or above in byte
// 0, ff in bytes 1 .. 30, 7f in byte 31. Constant-time in the bytes.
inline uint64_t bytes_below_p(const uint8_t s[32]) {
  uint64_t high = (s[31] & 0x7f) ^ 0x7f;
  for (int i = 1; i < 31; i++) high |= s[i] ^ 0xff;
  uint64_t low = uint64_t(s[0]) - 0xed;  // borrows when s[0] < ed
  return ((high | (0 - high)) >> 63) | (low >> 63);
}

// A secret scalar's bytes made a multiple of the cofactor 8 with bit 254
// set and bit 255 clear, as both key forms want it.
inline void scalar_clamp(uint8_t s[32]) {
  s[0] &= 248;
  s[31] &= 127;
  s[31] |= 64;
}

// 1 when f = 0 mod p.
inline uint64_t fe_is_zero(const fe *f) {
  uint8_t s[32];
  fe_to_bytes(s, f);
  uint64_t acc = 0;
  for (int i = 0; i < 32; i++) acc |= s[i];
  return (acc - 1) >> 63;
}

// The low bit of the reduced value (the "sign" of x in Ed25519).
inline uint64_t fe_is_odd(const fe *f) {
  uint8_t s[32];
  fe_to_bytes(s, f);
  return s[0] & 1;
}

// z^(2^250 - 1), and z^11 in z11: the common start of both exponent chains.
inline void fe_pow2_250_1(fe *out, fe *z11, const fe *z) {
  fe t0, t1, t2;
  fe_sqr(&t0, z);           // 2
  fe_sqr_n(&t1, &t0, 2);    // 8
  fe_mul(&t1, z, &t1);      // 9
  fe_mul(z11, &t0, &t1);    // 11
  fe_sqr(&t0, z11);         // 22
  fe_mul(&t1, &t1, &t0);    // 2^5 - 1
  fe_sqr_n(&t0, &t1, 5);    //
  fe_mul(&t1, &t0, &t1);    // 2^10 - 1
  fe_sqr_n(&t0, &t1, 10);   //
  fe_mul(&t2, &t0, &t1);    // 2^20 - 1
  fe_sqr_n(&t0, &t2, 20);   //
  fe_mul(&t0, &t0, &t2);    // 2^40 - 1
  fe_sqr_n(&t0, &t0, 10);   //
  fe_mul(&t1, &t0, &t1);    // 2^50 - 1
  fe_sqr_n(&t0, &t1, 50);   //
  fe_mul(&t2, &t0, &t1);    // 2^100 - 1
  fe_sqr_n(&t0, &t2, 100);  //
  fe_mul(&t0, &t0, &t2);    // 2^200 - 1
  fe_sqr_n(&t0, &t0, 50);   //
  fe_mul(out, &t0, &t1);    // 2^250 - 1
}

// 1/z as z^(p-2) = z^(2^255 - 21); 0 for z = 0.
inline void fe_invert(fe *out, const fe *z) {
  fe t, z11;
  fe_pow2_250_1(&t, &z11, z);
  fe_sqr_n(&t, &t, 5);  // 2^255 - 32
  fe_mul(out, &t, &z11);
}

// z^((p-5)/8) = z^(2^252 - 3), the core of a square root for p = 5 mod 8.
inline void fe_pow22523(fe *out, const fe *z) {
  fe t, z11;
  fe_pow2_250_1(&t, &z11, z);
  fe_sqr_n(&t, &t, 2);  // 2^252 - 4
  fe_mul(out, &t, z);
}

}  // namespace f25519

#endif
