// SPDX-License-Identifier: MIT
// Arithmetic modulo an odd prime p of N 64-bit limbs (little-endian limb
// order), the prime known when compiling so that each field gets code of
// its own with p's limbs folded in. Elements are kept in Montgomery form
// x R mod p with R = 2^(64N), except for p = 2^521 - 1, whose elements are
// kept as they are and reduced by folding the high half onto the low one.
// Products are taken in unsigned __int128, so this builds with GCC or Clang
// on 64-bit targets only. Every function runs in the same time for all
// element values: no branch and no index depends on them, reductions
// subtract by masks.
//
// A field is a type F with `static constexpr int N` and `static constexpr
// field<N> f` (made by make_field); the functions take it as F.
#ifndef CRYPTO_ECC_FIELD_H
#define CRYPTO_ECC_FIELD_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ecc_field {

typedef unsigned __int128 u128;

// Hides a mask from the optimiser so that a selection by it stays a
// selection and is not turned back into a branch.
constexpr uint64_t opaque(uint64_t x) {
  if (!std::is_constant_evaluated()) __asm__("" : "+r"(x));
  return x;
}

template <int N>
struct elem {
  uint64_t v[N];
};

template <int N>
struct field {
  elem<N> p;
  bool mersenne;  // p = 2^(64N - 55) - 1, reduced by folding, no Montgomery form
  uint64_t n0;    // -p^-1 mod 2^64
  elem<N> one;    // 1 in the field's form: R mod p, or 1
  elem<N> rr;     // R^2 mod p, which brings a value into Montgomery form
};

// r = a - b over N limbs; the borrow out (0 or 1).
template <int N>
constexpr uint64_t sub_n(uint64_t *r, const uint64_t *a, const uint64_t *b) {
  uint64_t borrow = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    u128 d = (u128)a[i] - b[i] - borrow;
    r[i] = uint64_t(d);
    borrow = uint64_t(d >> 64) & 1;
  }
  return borrow;
}

// r = a when mask is all ones, unchanged when zero.
template <int N>
constexpr void cmov_n(uint64_t *r, const uint64_t *a, uint64_t mask) {
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) r[i] ^= (r[i] ^ a[i]) & mask;
}

// t (N limbs plus a top word) reduced once by p: the result below p when t
// is below 2p.
template <int N>
constexpr void reduce_once(const elem<N> &p, uint64_t *r, const uint64_t *t, uint64_t top) {
  uint64_t s[N];
  uint64_t borrow = sub_n<N>(s, t, p.v);
  // Keep t when t < p, that is when the subtraction borrowed past the top word.
  uint64_t keep_t = opaque(0 - (borrow & ~(top | (top >> 1)) & 1));
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) r[i] = (s[i] & ~keep_t) | (t[i] & keep_t);
}

template <int N>
constexpr void add_mod(const elem<N> &p, elem<N> *r, const elem<N> *a, const elem<N> *b) {
  uint64_t t[N], carry = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    u128 s = (u128)a->v[i] + b->v[i] + carry;
    t[i] = uint64_t(s);
    carry = uint64_t(s >> 64);
  }
  reduce_once<N>(p, r->v, t, carry);
}

template <class F>
inline void fp_add(elem<F::N> *r, const elem<F::N> *a, const elem<F::N> *b) {
  add_mod<F::N>(F::f.p, r, a, b);
}

template <class F>
inline void fp_sub(elem<F::N> *r, const elem<F::N> *a, const elem<F::N> *b) {
  constexpr int N = F::N;
  uint64_t t[N];
  uint64_t mask = opaque(0 - sub_n<N>(t, a->v, b->v));
  uint64_t carry = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    u128 s = (u128)t[i] + (F::f.p.v[i] & mask) + carry;
    r->v[i] = uint64_t(s);
    carry = uint64_t(s >> 64);
  }
}

template <class F>
inline void fp_neg(elem<F::N> *r, const elem<F::N> *a) {
  constexpr elem<F::N> zero = {};
  fp_sub<F>(r, &zero, a);
}

// Montgomery product a b / R mod p (word-by-word interleaved reduction).
template <int N>
constexpr void mont_mul(const field<N> &f, elem<N> *r, const elem<N> *a, const elem<N> *b) {
  uint64_t t[N + 2] = {};
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    uint64_t c = 0;
#pragma GCC unroll 18
    for (int j = 0; j < N; j++) {
      u128 s = (u128)a->v[j] * b->v[i] + t[j] + c;
      t[j] = uint64_t(s);
      c = uint64_t(s >> 64);
    }
    u128 s = (u128)t[N] + c;
    t[N] = uint64_t(s);
    t[N + 1] = uint64_t(s >> 64);
    uint64_t m = t[0] * f.n0;
    s = (u128)m * f.p.v[0] + t[0];
    c = uint64_t(s >> 64);
#pragma GCC unroll 18
    for (int j = 1; j < N; j++) {
      s = (u128)m * f.p.v[j] + t[j] + c;
      t[j - 1] = uint64_t(s);
      c = uint64_t(s >> 64);
    }
    s = (u128)t[N] + c;
    t[N - 1] = uint64_t(s);
    t[N] = t[N + 1] + uint64_t(s >> 64);
  }
  reduce_once<N>(f.p, r->v, t, t[N]);
}

// The 2N-limb product t of two elements below p = 2^k - 1, k = 64N - 55,
// folded: t = hi 2^k + lo = hi + lo mod p, and hi + lo < 2p.
template <int N>
inline void mersenne_fold(const elem<N> &p, elem<N> *r, const uint64_t *t) {
  constexpr int k = 64 * N - 55;
  constexpr int shift = k % 64;
  uint64_t lo[N], carry = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) lo[i] = t[i];
  lo[N - 1] &= (uint64_t(1) << shift) - 1;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    uint64_t hi = (t[N - 1 + i] >> shift) | (t[N + i] << (64 - shift));
    u128 s = (u128)lo[i] + hi + carry;
    lo[i] = uint64_t(s);
    carry = uint64_t(s >> 64);
  }
  reduce_once<N>(p, r->v, lo, carry);
}

template <int N>
inline void mersenne_mul(const elem<N> &p, elem<N> *r, const elem<N> *a, const elem<N> *b) {
  uint64_t t[2 * N];
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    uint64_t c = 0;
#pragma GCC unroll 18
    for (int j = 0; j < N; j++) {
      u128 s = (u128)a->v[j] * b->v[i] + (i ? t[i + j] : 0) + c;
      t[i + j] = uint64_t(s);
      c = uint64_t(s >> 64);
    }
    t[i + N] = c;
  }
  mersenne_fold<N>(p, r, t);
}

// The square takes each cross product once and doubles their sum.
template <int N>
inline void mersenne_sqr(const elem<N> &p, elem<N> *r, const elem<N> *a) {
  uint64_t t[2 * N] = {};
#pragma GCC unroll 18
  for (int i = 0; i < N - 1; i++) {
    uint64_t c = 0;
#pragma GCC unroll 18
    for (int j = i + 1; j < N; j++) {
      u128 s = (u128)a->v[i] * a->v[j] + t[i + j] + c;
      t[i + j] = uint64_t(s);
      c = uint64_t(s >> 64);
    }
    t[i + N] = c;
  }
  uint64_t top = 0;
#pragma GCC unroll 18
  for (int i = 0; i < 2 * N; i++) {
    uint64_t next = t[i] >> 63;
    t[i] = (t[i] << 1) | top;
    top = next;
  }
  uint64_t c = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    u128 sq = (u128)a->v[i] * a->v[i];
    u128 s = (u128)t[2 * i] + uint64_t(sq) + c;
    t[2 * i] = uint64_t(s);
    s = (u128)t[2 * i + 1] + uint64_t(sq >> 64) + uint64_t(s >> 64);
    t[2 * i + 1] = uint64_t(s);
    c = uint64_t(s >> 64);
  }
  mersenne_fold<N>(p, r, t);
}

template <class F>
inline void fp_mul(elem<F::N> *r, const elem<F::N> *a, const elem<F::N> *b) {
  if constexpr (F::f.mersenne)
    mersenne_mul<F::N>(F::f.p, r, a, b);
  else
    mont_mul<F::N>(F::f, r, a, b);
}

template <class F>
inline void fp_sqr(elem<F::N> *r, const elem<F::N> *a) {
  if constexpr (F::f.mersenne)
    mersenne_sqr<F::N>(F::f.p, r, a);
  else
    mont_mul<F::N>(F::f, r, a, a);
}

// a^e for a public exponent e (little-endian limbs), four exponent bits at
// a time: the exponent's bits may steer branches and pick table entries,
// the base's value never does.
template <class F>
inline void fp_pow(elem<F::N> *r, const elem<F::N> *a, const elem<F::N> &e) {
  constexpr int N = F::N;
  elem<N> powers[16];  // a^0 .. a^15
  powers[0] = F::f.one;
  powers[1] = *a;
  for (int j = 2; j < 16; j++) fp_mul<F>(&powers[j], &powers[j - 1], a);
  elem<N> acc = powers[0];
  for (int i = 16 * N - 1; i >= 0; i--) {
    for (int k = 0; k < 4; k++) fp_sqr<F>(&acc, &acc);
    unsigned window = (e.v[i / 16] >> (4 * (i % 16))) & 15;
    if (window) fp_mul<F>(&acc, &acc, &powers[window]);
  }
  *r = acc;
}

// 1/a as a^(p-2); 0 for a = 0.
template <class F>
inline void fp_invert(elem<F::N> *r, const elem<F::N> *a) {
  constexpr elem<F::N> p_minus_2 = [] {
    elem<F::N> two = {{2}}, e = {};
    sub_n<F::N>(e.v, F::f.p.v, two.v);
    return e;
  }();
  fp_pow<F>(r, a, p_minus_2);
}

// A plain value below p into the field's form, and back.
template <class F>
inline void fp_to_form(elem<F::N> *r, const elem<F::N> *a) {
  if constexpr (F::f.mersenne)
    *r = *a;
  else
    mont_mul<F::N>(F::f, r, a, &F::f.rr);
}

template <class F>
inline void fp_from_form(elem<F::N> *r, const elem<F::N> *a) {
  if constexpr (F::f.mersenne) {
    *r = *a;
  } else {
    constexpr elem<F::N> one = {{1}};
    mont_mul<F::N>(F::f, r, a, &one);
  }
}

// 1 when a = b (both reduced).
template <int N>
inline uint64_t fp_equal(const elem<N> *a, const elem<N> *b) {
  uint64_t acc = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) acc |= a->v[i] ^ b->v[i];
  return ((acc | (0 - acc)) >> 63) ^ 1;
}

// Big-endian bytes, `length` at most 8N, into limbs.
template <int N>
constexpr void limbs_from_bytes(uint64_t *r, const uint8_t *s, size_t length) {
#pragma GCC unroll 18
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

// A big-endian hexadecimal constant (lower case, at most 16N digits).
template <int N>
constexpr elem<N> elem_from_hex(const char *hex) {
  elem<N> r = {};
  size_t length = 0;
  while (hex[length]) length++;
  for (size_t i = 0; i < length; i++) {
    char c = hex[length - 1 - i];
    uint64_t digit = c <= '9' ? c - '0' : c - 'a' + 10;
    r.v[i / 16] |= digit << (4 * (i % 16));
  }
  return r;
}

// The field of the prime p, given in hexadecimal, with its constants.
template <int N>
constexpr field<N> make_field(const char *p_hex) {
  field<N> f = {};
  f.p = elem_from_hex<N>(p_hex);
  f.mersenne = true;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++)
    f.mersenne &= f.p.v[i] == (i + 1 < N ? ~uint64_t(0) : (uint64_t(1) << 9) - 1);
  // Newton's iteration for p^-1 mod 2^64: each step doubles the correct bits.
  uint64_t inv = 1;
  for (int i = 0; i < 7; i++) inv *= 2 - f.p.v[0] * inv;
  f.n0 = 0 - inv;
  // R mod p and R^2 mod p by doubling 1, reducing after each step.
  elem<N> x = {{1}};
  for (int i = 0; i < 128 * N; i++) {
    add_mod<N>(f.p, &x, &x, &x);
    if (i == 64 * N - 1) f.one = x;
  }
  f.rr = x;
  if (f.mersenne) f.one = elem<N>{{1}};
  return f;
}

}  // namespace ecc_field

#endif
