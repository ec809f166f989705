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
#ifndef OSTRAND_CURVE_ECC_FIELD_H
#define OSTRAND_CURVE_ECC_FIELD_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace ecc_field {

typedef unsigned __int128 u128;

// The helpers below take the field by reference and are always inlined into
// the functions of each field, so that its prime is folded into their code.
#define ECC_FIELD_INLINE __attribute__((always_inline)) constexpr

// The word steps of the multi-word arithmetic. When compiling for x86-64
// the additions go through the add-with-carry intrinsics, which the
// compilers turn into carry chains; elsewhere, and in constant evaluation
// (the fields' constants), they are written out with comparisons. The
// tests compare the two forms.

// a + b + c; c (0 or 1) takes the carry out.
ECC_FIELD_INLINE uint64_t adc(uint64_t a, uint64_t b, uint64_t &c) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    unsigned long long r;
    c = _addcarry_u64((unsigned char)c, a, b, &r);
    return r;
  }
#endif
  uint64_t s = a + b, c1 = s < a;
  uint64_t r = s + c;
  c = c1 | (r < s);
  return r;
}

// a - b - c; c (0 or 1) takes the borrow out.
ECC_FIELD_INLINE uint64_t sbb(uint64_t a, uint64_t b, uint64_t &c) {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    unsigned long long r;
    c = _subborrow_u64((unsigned char)c, a, b, &r);
    return r;
  }
#endif
  uint64_t d = a - b, c1 = a < b;
  uint64_t r = d - c;
  c = c1 | (d < c);
  return r;
}

// The low word of a b + t + c; c takes the high word.
ECC_FIELD_INLINE uint64_t mac(uint64_t a, uint64_t b, uint64_t t, uint64_t &c) {
  u128 p = (u128)a * b;
  uint64_t lo = uint64_t(p), hi = uint64_t(p >> 64);
  lo += t;
  hi += lo < t;
  lo += c;
  hi += lo < c;
  c = hi;
  return lo;
}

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
  bool mersenne;  // p = 2^521 - 1: reduced by folding, no Montgomery form
  uint64_t n0;    // -p^-1 mod 2^64
  elem<N> one;    // 1 in the field's form: R mod p, or 1
  elem<N> rr;     // R^2 mod p, which brings a value into Montgomery form
};

// r = a - b over N limbs; the borrow out (0 or 1).
template <int N>
ECC_FIELD_INLINE uint64_t sub_n(uint64_t *r, const uint64_t *a, const uint64_t *b) {
  uint64_t borrow = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) r[i] = sbb(a[i], b[i], borrow);
  return borrow;
}

// r = a when mask is all ones, unchanged when zero.
template <int N>
ECC_FIELD_INLINE void cmov_n(uint64_t *r, const uint64_t *a, uint64_t mask) {
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) r[i] ^= (r[i] ^ a[i]) & mask;
}

// t (N limbs plus a top word) reduced once by p: the result below p when t
// is below 2p.
template <int N>
ECC_FIELD_INLINE void reduce_once(const elem<N> &p, uint64_t *r, const uint64_t *t, uint64_t top) {
  uint64_t s[N];
  uint64_t borrow = sub_n<N>(s, t, p.v);
  // Keep t when t < p, that is when the subtraction borrowed past the top word.
  uint64_t keep_t = opaque(0 - (borrow & ~(top | (top >> 1)) & 1));
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) r[i] = (s[i] & ~keep_t) | (t[i] & keep_t);
}

template <int N>
ECC_FIELD_INLINE void add_mod(const elem<N> &p, elem<N> *r, const elem<N> *a, const elem<N> *b) {
  uint64_t t[N], carry = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) t[i] = adc(a->v[i], b->v[i], carry);
  reduce_once<N>(p, r->v, t, carry);
}

template <class F>
constexpr void fp_add(elem<F::N> *r, const elem<F::N> *a, const elem<F::N> *b) {
  add_mod<F::N>(F::f.p, r, a, b);
}

template <class F>
constexpr void fp_sub(elem<F::N> *r, const elem<F::N> *a, const elem<F::N> *b) {
  constexpr int N = F::N;
  uint64_t t[N];
  uint64_t mask = opaque(0 - sub_n<N>(t, a->v, b->v));
  uint64_t carry = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) r->v[i] = adc(t[i], F::f.p.v[i] & mask, carry);
}

template <class F>
constexpr void fp_neg(elem<F::N> *r, const elem<F::N> *a) {
  constexpr elem<F::N> zero = {};
  fp_sub<F>(r, &zero, a);
}

// Montgomery product a b / R mod p (word-by-word interleaved reduction).
template <int N>
ECC_FIELD_INLINE void mont_mul(const field<N> &f, elem<N> *r, const elem<N> *a, const elem<N> *b) {
  uint64_t t[N + 2] = {};
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    uint64_t c = 0;
#pragma GCC unroll 18
    for (int j = 0; j < N; j++) t[j] = mac(a->v[j], b->v[i], t[j], c);
    uint64_t k = 0;
    t[N] = adc(t[N], c, k);
    t[N + 1] = k;
    uint64_t m = t[0] * f.n0;
    c = 0;
    mac(m, f.p.v[0], t[0], c);  // the low word is zero
#pragma GCC unroll 18
    for (int j = 1; j < N; j++) t[j - 1] = mac(m, f.p.v[j], t[j], c);
    k = 0;
    t[N - 1] = adc(t[N], c, k);
    t[N] = t[N + 1] + k;
  }
  reduce_once<N>(f.p, r->v, t, t[N]);
}

// The 2N-limb product t of two elements below p = 2^k - 1 (k = 521, 9 bits
// in the top limb) folded: t = hi 2^k + lo = hi + lo mod p, and hi + lo < 2p.
template <int N>
ECC_FIELD_INLINE void mersenne_fold(const elem<N> &p, elem<N> *r, const uint64_t *t) {
  constexpr int shift = 9;
  uint64_t lo[N], carry = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) lo[i] = t[i];
  lo[N - 1] &= (uint64_t(1) << shift) - 1;
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    uint64_t hi = (t[N - 1 + i] >> shift) | (t[N + i] << (64 - shift));
    lo[i] = adc(lo[i], hi, carry);
  }
  reduce_once<N>(p, r->v, lo, carry);
}

template <int N>
constexpr void mersenne_mul(const elem<N> &p, elem<N> *r, const elem<N> *a, const elem<N> *b) {
  uint64_t t[2 * N];
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    uint64_t c = 0;
#pragma GCC unroll 18
    for (int j = 0; j < N; j++) t[i + j] = mac(a->v[j], b->v[i], i ? t[i + j] : 0, c);
    t[i + N] = c;
  }
  mersenne_fold<N>(p, r, t);
}

// The 2N-limb square of a: each cross product taken once and doubled.
template <int N>
ECC_FIELD_INLINE void sqr_product(uint64_t *t, const elem<N> *a) {
#pragma GCC unroll 18
  for (int i = 0; i < 2 * N; i++) t[i] = 0;
#pragma GCC unroll 18
  for (int i = 0; i < N - 1; i++) {
    uint64_t c = 0;
#pragma GCC unroll 18
    for (int j = i + 1; j < N; j++) t[i + j] = mac(a->v[i], a->v[j], t[i + j], c);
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
    t[2 * i] = adc(t[2 * i], uint64_t(sq), c);
    t[2 * i + 1] = adc(t[2 * i + 1], uint64_t(sq >> 64), c);
  }
}

// The Montgomery reduction t / R mod p of a 2N-limb t below p R.
template <int N>
ECC_FIELD_INLINE void mont_reduce(const field<N> &f, elem<N> *r, uint64_t *t) {
  uint64_t extra = 0;  // the carry into t[i + N + 1]
#pragma GCC unroll 18
  for (int i = 0; i < N; i++) {
    uint64_t m = t[i] * f.n0, c = 0;
#pragma GCC unroll 18
    for (int j = 0; j < N; j++) t[i + j] = mac(m, f.p.v[j], t[i + j], c);
    t[i + N] = adc(t[i + N], c, extra);
  }
  reduce_once<N>(f.p, r->v, t + N, extra);
}

template <class F>
constexpr void fp_mul(elem<F::N> *r, const elem<F::N> *a, const elem<F::N> *b) {
  if constexpr (F::f.mersenne)
    mersenne_mul<F::N>(F::f.p, r, a, b);
  else
    mont_mul<F::N>(F::f, r, a, b);
}

template <class F>
constexpr void fp_sqr(elem<F::N> *r, const elem<F::N> *a) {
  uint64_t t[2 * F::N];
  sqr_product<F::N>(t, a);
  if constexpr (F::f.mersenne)
    mersenne_fold<F::N>(F::f.p, r, t);
  else
    mont_reduce<F::N>(F::f, r, t);
}

// a^e for a public exponent e (little-endian limbs), which may steer
// branches; the base's value never does. The exponents used here (p - 2,
// (p + 1) / 4) are long runs of ones, so a run is taken 2^i bits at a time
// as a^(2^(2^i) - 1), i up to 5: about one squaring a bit and a few dozen
// products in all.
template <class F>
inline void fp_pow(elem<F::N> *r, const elem<F::N> *a, const elem<F::N> &e) {
  constexpr int N = F::N, LEVELS = 6;
  elem<N> ones[LEVELS];  // a^(2^(2^i) - 1)
  ones[0] = *a;
  for (int i = 1; i < LEVELS; i++) {
    elem<N> t = ones[i - 1];
    for (int k = 0; k < 1 << (i - 1); k++) fp_sqr<F>(&t, &t);
    fp_mul<F>(&ones[i], &t, &ones[i - 1]);
  }
  auto bit = [&e](int i) { return (e.v[i / 64] >> (i % 64)) & 1; };
  elem<N> acc = F::f.one;
  bool started = false;
  int i = 64 * N - 1;
  while (i >= 0) {
    if (!bit(i)) {
      if (started) fp_sqr<F>(&acc, &acc);
      i--;
      continue;
    }
    int run = 1;
    while (run < 1 << (LEVELS - 1) && i - run >= 0 && bit(i - run)) run++;
    int level = 0;
    while (2 << level <= run) level++;
    if (started) {
      for (int k = 0; k < 1 << level; k++) fp_sqr<F>(&acc, &acc);
      fp_mul<F>(&acc, &acc, &ones[level]);
    } else {
      acc = ones[level];
      started = true;
    }
    i -= 1 << level;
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
