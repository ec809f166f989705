// SPDX-License-Identifier: MIT
// Arithmetic modulo an odd prime p of N 64-bit limbs (little-endian limb
// order), in Montgomery form x R mod p with R = 2^(64N). Products are taken
// in unsigned __int128, so this builds with GCC or Clang on 64-bit targets
// only. Every function runs in the same time for all element values: no
// branch and no index depends on them, reductions subtract by masks.
#ifndef CRYPTO_ECC_FIELD_H
#define CRYPTO_ECC_FIELD_H

#include <cstddef>
#include <cstdint>

namespace ecc_field {

typedef unsigned __int128 u128;

inline uint64_t opaque(uint64_t x) {
  __asm__("" : "+r"(x));
  return x;
}

template <int N>
struct field {
  uint64_t p[N];
  uint64_t n0;      // -p^-1 mod 2^64
  uint64_t one[N];  // R mod p
  uint64_t rr[N];   // R^2 mod p
};

template <int N>
struct elem {
  uint64_t v[N];
};

// r = a - b over N limbs; the borrow out (0 or 1).
template <int N>
inline uint64_t sub_n(uint64_t *r, const uint64_t *a, const uint64_t *b) {
  uint64_t borrow = 0;
  for (int i = 0; i < N; i++) {
    u128 d = (u128)a[i] - b[i] - borrow;
    r[i] = uint64_t(d);
    borrow = uint64_t(d >> 64) & 1;
  }
  return borrow;
}

// r = a when mask is all ones, unchanged when zero.
template <int N>
inline void cmov_n(uint64_t *r, const uint64_t *a, uint64_t mask) {
  for (int i = 0; i < N; i++) r[i] ^= (r[i] ^ a[i]) & mask;
}

// t (N limbs plus a top word) reduced once by p: the result below p when t
// is below 2p.
template <int N>
inline void reduce_once(const field<N> &f, uint64_t *r, const uint64_t *t, uint64_t top) {
  uint64_t s[N];
  uint64_t borrow = sub_n<N>(s, t, f.p);
  // Keep t when t < p, that is when the subtraction borrowed past the top word.
  uint64_t keep_t = opaque(0 - (borrow & ~(top | (top >> 1)) & 1));
  for (int i = 0; i < N; i++) r[i] = (s[i] & ~keep_t) | (t[i] & keep_t);
}

template <int N>
inline void fp_add(const field<N> &f, elem<N> *r, const elem<N> *a, const elem<N> *b) {
  uint64_t t[N], carry = 0;
  for (int i = 0; i < N; i++) {
    u128 s = (u128)a->v[i] + b->v[i] + carry;
    t[i] = uint64_t(s);
    carry = uint64_t(s >> 64);
  }
  reduce_once<N>(f, r->v, t, carry);
}

template <int N>
inline void fp_sub(const field<N> &f, elem<N> *r, const elem<N> *a, const elem<N> *b) {
  uint64_t t[N];
  uint64_t mask = opaque(0 - sub_n<N>(t, a->v, b->v));
  uint64_t carry = 0;
  for (int i = 0; i < N; i++) {
    u128 s = (u128)t[i] + (f.p[i] & mask) + carry;
    r->v[i] = uint64_t(s);
    carry = uint64_t(s >> 64);
  }
}

// Montgomery product a b / R mod p (word-by-word interleaved reduction).
template <int N>
inline void fp_mul(const field<N> &f, elem<N> *r, const elem<N> *a, const elem<N> *b) {
  uint64_t t[N + 2] = {};
  for (int i = 0; i < N; i++) {
    uint64_t c = 0;
    for (int j = 0; j < N; j++) {
      u128 s = (u128)a->v[j] * b->v[i] + t[j] + c;
      t[j] = uint64_t(s);
      c = uint64_t(s >> 64);
    }
    u128 s = (u128)t[N] + c;
    t[N] = uint64_t(s);
    t[N + 1] = uint64_t(s >> 64);
    uint64_t m = t[0] * f.n0;
    s = (u128)m * f.p[0] + t[0];
    c = uint64_t(s >> 64);
    for (int j = 1; j < N; j++) {
      s = (u128)m * f.p[j] + t[j] + c;
      t[j - 1] = uint64_t(s);
      c = uint64_t(s >> 64);
    }
    s = (u128)t[N] + c;
    t[N - 1] = uint64_t(s);
    t[N] = t[N + 1] + uint64_t(s >> 64);
  }
  reduce_once<N>(f, r->v, t, t[N]);
}

template <int N>
inline void fp_sqr(const field<N> &f, elem<N> *r, const elem<N> *a) {
  fp_mul<N>(f, r, a, a);
}

// a^e for a public exponent e (little-endian limbs), four exponent bits at
// a time: the exponent's bits may steer branches and pick table entries,
// the base's value never does.
template <int N>
inline void fp_pow(const field<N> &f, elem<N> *r, const elem<N> *a, const uint64_t *e) {
  elem<N> powers[16];  // a^0 .. a^15
  for (int i = 0; i < N; i++) powers[0].v[i] = f.one[i];
  powers[1] = *a;
  for (int j = 2; j < 16; j++) fp_mul<N>(f, &powers[j], &powers[j - 1], a);
  elem<N> acc = powers[0];
  for (int i = 16 * N - 1; i >= 0; i--) {
    for (int k = 0; k < 4; k++) fp_sqr<N>(f, &acc, &acc);
    unsigned window = (e[i / 16] >> (4 * (i % 16))) & 15;
    if (window) fp_mul<N>(f, &acc, &acc, &powers[window]);
  }
  *r = acc;
}

template <int N>
inline void fp_to_mont(const field<N> &f, elem<N> *r, const elem<N> *a) {
  elem<N> rr;
  for (int i = 0; i < N; i++) rr.v[i] = f.rr[i];
  fp_mul<N>(f, r, a, &rr);
}

template <int N>
inline void fp_from_mont(const field<N> &f, elem<N> *r, const elem<N> *a) {
  elem<N> one = {};
  one.v[0] = 1;
  fp_mul<N>(f, r, a, &one);
}

// 1 when a = b (both reduced).
template <int N>
inline uint64_t fp_equal(const elem<N> *a, const elem<N> *b) {
  uint64_t acc = 0;
  for (int i = 0; i < N; i++) acc |= a->v[i] ^ b->v[i];
  return ((acc | (0 - acc)) >> 63) ^ 1;
}

// Big-endian bytes, `length` at most 8N, into limbs.
template <int N>
inline void limbs_from_bytes(uint64_t *r, const uint8_t *s, size_t length) {
  for (int i = 0; i < N; i++) r[i] = 0;
  for (size_t i = 0; i < length; i++) {
    size_t bit = 8 * (length - 1 - i);
    r[bit / 64] |= uint64_t(s[i]) << (bit % 64);
  }
}

template <int N>
inline void limbs_to_bytes(uint8_t *s, size_t length, const uint64_t *a) {
  for (size_t i = 0; i < length; i++) {
    size_t bit = 8 * (length - 1 - i);
    s[i] = uint8_t(a[bit / 64] >> (bit % 64));
  }
}

// The Montgomery constants of p.
template <int N>
void field_init(field<N> *f, const uint64_t p[N]) {
  for (int i = 0; i < N; i++) f->p[i] = p[i];
  // Newton's iteration for p^-1 mod 2^64: each step doubles the correct bits.
  uint64_t inv = 1;
  for (int i = 0; i < 7; i++) inv *= 2 - p[0] * inv;
  f->n0 = 0 - inv;
  // R mod p and R^2 mod p by doubling 1, reducing after each step.
  elem<N> x = {};
  x.v[0] = 1;
  for (int i = 0; i < 128 * N; i++) {
    fp_add<N>(*f, &x, &x, &x);
    if (i == 64 * N - 1)
      for (int j = 0; j < N; j++) f->one[j] = x.v[j];
  }
  for (int j = 0; j < N; j++) f->rr[j] = x.v[j];
}

}  // namespace ecc_field

#endif
