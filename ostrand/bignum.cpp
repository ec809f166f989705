// SPDX-License-Identifier: MIT
#include "ostrand/bignum.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "corvane/declassify.h"
#include "corvane/wipe.h"
#include "ostrand/bignum_ct.h"

void corvane_bignum_init(corvane_bignum *x) {
  x->data = nullptr;
  x->length = 0;
}

// Private keys' numbers among the others: none is left in freed memory.
static void release(uint8_t *data, size_t length) {
  corvane_wipe(data, length);
  free(data);
}

void corvane_bignum_clear(corvane_bignum *x) {
  release(x->data, x->length);
  corvane_bignum_init(x);
}

// x takes over `length` bytes at `data`, allocated with malloc.
static void replace(corvane_bignum *x, uint8_t *data, size_t length) {
  release(x->data, x->length);
  x->data = data;
  x->length = length;
}

static size_t significant_bits(size_t length, const uint8_t *data) {
  size_t k = 0;
  while (k < length && data[k] == 0) k++;
  if (k == length) return 0;
  size_t bits = 8 * (length - k - 1);
  for (uint8_t top = data[k]; top; top >>= 1) bits++;
  return bits;
}

size_t corvane_bignum_bits(const corvane_bignum *x) {
  return significant_bits(x->length, x->data);
}

namespace {

// A value's bytes without their leading zeros.
struct magnitude {
  const uint8_t *data;
  size_t length;
};

magnitude magnitude_of(const corvane_bignum *x) {
  size_t k = 0;
  while (k < x->length && x->data[k] == 0) k++;
  return {x->data + k, x->length - k};
}

// The arithmetic works on little-endian arrays of 32-bit limbs, so that a
// limb product plus two limbs of carry fits 64 bits.
using limb = uint32_t;
constexpr unsigned limb_bits = 32;

size_t limbs_for(size_t bytes) {
  return (bytes + sizeof(limb) - 1) / sizeof(limb);
}

// The big-endian bytes as `count` limbs, zero above them.
void limbs_from_bytes(limb *out, size_t count, magnitude m) {
  std::fill(out, out + count, limb{0});
  for (size_t k = 0; k < m.length; k++)  // k counts from the least significant byte
    out[k / sizeof(limb)] |= limb{m.data[m.length - 1 - k]} << (8 * (k % sizeof(limb)));
}

// r (na + nb limbs) = a (na limbs) * b (nb limbs).
void multiply(limb *r, const limb *a, size_t na, const limb *b, size_t nb) {
  std::fill(r, r + na + nb, limb{0});
  for (size_t i = 0; i < na; i++) {
    uint64_t carry = 0;
    for (size_t j = 0; j < nb; j++) {
      uint64_t t = uint64_t{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<limb>(t);
      carry = t >> limb_bits;
    }
    r[i + nb] = static_cast<limb>(carry);
  }
}

// The divisor of every reduction: n limbs, the top one nonzero, shifted left
// by `shift` bits so that the top limb's top bit is set, which the quotient
// digit estimate needs.
struct divisor {
  const limb *v;
  size_t n;
  unsigned shift;
};

// r (d->n limbs) = u (ulen >= d->n limbs) mod the divisor, by Knuth's
// Algorithm D with the quotient digits dropped. `un` is scratch of ulen + 1
// limbs.
void reduce(limb *r, const limb *u, size_t ulen, const divisor *d, limb *un) {
  const limb *v = d->v;
  size_t n = d->n;
  unsigned s = d->shift;
  // un = u shifted as the divisor is; the remainder is shifted back at the end.
  un[ulen] = s ? u[ulen - 1] >> (limb_bits - s) : 0;
  for (size_t i = ulen - 1; i > 0; i--) un[i] = u[i] << s | (s ? u[i - 1] >> (limb_bits - s) : 0);
  un[0] = u[0] << s;
  for (size_t j = ulen - n + 1; j-- > 0;) {
    // Estimate the quotient digit from the top two limbs; after the test
    // against the divisor's second limb it is exact or one too large.
    uint64_t top = uint64_t{un[j + n]} << limb_bits | un[j + n - 1];
    uint64_t qhat = top / v[n - 1], rhat = top % v[n - 1];
    while (qhat >> limb_bits || (n > 1 && qhat * v[n - 2] > (rhat << limb_bits | un[j + n - 2]))) {
      qhat--;
      rhat += v[n - 1];
      if (rhat >> limb_bits) break;
    }
    // un[j .. j + n] -= qhat * v
    int64_t borrow = 0, t;
    for (size_t i = 0; i < n; i++) {
      uint64_t p = qhat * v[i];
      t = int64_t{un[i + j]} - borrow - static_cast<int64_t>(p & 0xffffffff);
      un[i + j] = static_cast<limb>(t);
      borrow = static_cast<int64_t>(p >> limb_bits) - (t >> limb_bits);
    }
    t = int64_t{un[j + n]} - borrow;
    un[j + n] = static_cast<limb>(t);
    if (t < 0) {  // one too large: add the divisor back
      uint64_t carry = 0;
      for (size_t i = 0; i < n; i++) {
        uint64_t sum = uint64_t{un[i + j]} + v[i] + carry;
        un[i + j] = static_cast<limb>(sum);
        carry = sum >> limb_bits;
      }
      un[j + n] += static_cast<limb>(carry);
    }
  }
  for (size_t i = 0; i + 1 < n; i++) un[i] = un[i] >> s | (s ? un[i + 1] << (limb_bits - s) : 0);
  un[n - 1] >>= s;
  std::copy(un, un + n, r);
}

// The divisor for the modulus `m` of `n` limbs, its top one nonzero, built
// in `v` (n limbs).
divisor make_divisor(limb *v, size_t n, magnitude m) {
  limbs_from_bytes(v, n, m);
  unsigned shift = static_cast<unsigned>(std::countl_zero(v[n - 1]));
  for (size_t i = n - 1; i > 0; i--)
    v[i] = v[i] << shift | (shift ? v[i - 1] >> (limb_bits - shift) : 0);
  v[0] <<= shift;
  return {v, n, shift};
}

// r takes the value of the `count` little-endian limbs, in the minimal
// two's-complement bytes of a non-negative number. false when memory is
// exhausted; r keeps its value then.
bool set_from_limbs(corvane_bignum *r, const limb *limbs, size_t count) {
  size_t top = count;
  while (top > 1 && limbs[top - 1] == 0) top--;
  size_t bytes = top * sizeof(limb);
  auto byte_at = [&](size_t k) {  // k-th byte from the most significant of `bytes`
    size_t from_low = bytes - 1 - k;
    return static_cast<uint8_t>(limbs[from_low / sizeof(limb)] >> (8 * (from_low % sizeof(limb))));
  };
  size_t skip = 0;
  while (skip + 1 < bytes && byte_at(skip) == 0) skip++;
  bool sign_byte = byte_at(skip) & 0x80;
  size_t length = bytes - skip + sign_byte;
  uint8_t *out = static_cast<uint8_t *>(malloc(length));
  if (!out) return false;
  out[0] = 0;
  for (size_t k = skip; k < bytes; k++) out[k - skip + sign_byte] = byte_at(k);
  replace(r, out, length);
  return true;
}

}  // namespace

int corvane_bignum_cmp(const corvane_bignum *a, const corvane_bignum *b) {
  magnitude x = magnitude_of(a), y = magnitude_of(b);
  if (x.length != y.length) return x.length < y.length ? -1 : 1;
  if (x.length == 0) return 0;
  int c = memcmp(x.data, y.data, x.length);
  return (c > 0) - (c < 0);
}

int corvane_bignum_powm(corvane_bignum *r, const corvane_bignum *base,
                        const corvane_bignum *exponent, const corvane_bignum *modulus) {
  magnitude m = magnitude_of(modulus), b = magnitude_of(base), e = magnitude_of(exponent);
  if (m.length == 0) return 0;
  size_t n = limbs_for(m.length), bn = std::max(limbs_for(b.length), n);
  size_t ulen = std::max(bn, 2 * n);
  // One allocation holds every number: the divisor, the base as read and
  // reduced, the power, a product, and the reduction's scratch.
  size_t memory_bytes = (n + bn + n + n + 2 * n + ulen + 1) * sizeof(limb);
  limb *memory = static_cast<limb *>(malloc(memory_bytes));
  if (!memory) return 0;
  limb *v = memory, *raw = v + n, *g = raw + bn, *power = g + n, *product = power + n,
       *scratch = product + 2 * n;

  const divisor d = make_divisor(v, n, m);

  limbs_from_bytes(raw, bn, b);
  reduce(g, raw, bn, &d, scratch);
  // The power starts as 1 mod the modulus, which is 0 for a modulus of 1.
  std::fill(product, product + n, limb{0});
  product[0] = 1;
  reduce(power, product, n, &d, scratch);
  // Left to right over the exponent's bits: square, then multiply by the base
  // for a one bit.
  for (size_t k = 0; k < e.length; k++) {
    for (int bit = 7; bit >= 0; bit--) {
      multiply(product, power, n, power, n);
      reduce(power, product, 2 * n, &d, scratch);
      if (e.data[k] >> bit & 1) {
        multiply(product, power, n, g, n);
        reduce(power, product, 2 * n, &d, scratch);
      }
    }
  }

  bool ok = set_from_limbs(r, power, n);
  // The powers of a secret exponent are secret too.
  release(reinterpret_cast<uint8_t *>(memory), memory_bytes);
  return ok;
}

int corvane_bignum_mul(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *b) {
  magnitude x = magnitude_of(a), y = magnitude_of(b);
  size_t nx = std::max<size_t>(limbs_for(x.length), 1),
         ny = std::max<size_t>(limbs_for(y.length), 1);
  size_t memory_bytes = 2 * (nx + ny) * sizeof(limb);
  limb *memory = static_cast<limb *>(malloc(memory_bytes));
  if (!memory) return 0;
  limb *u = memory, *v = u + nx, *product = v + ny;
  limbs_from_bytes(u, nx, x);
  limbs_from_bytes(v, ny, y);
  multiply(product, u, nx, v, ny);
  bool ok = set_from_limbs(r, product, nx + ny);
  // Products of a key's secret numbers are secret too.
  release(reinterpret_cast<uint8_t *>(memory), memory_bytes);
  return ok;
}

bool corvane_bignum_is_one(const corvane_bignum *x) {
  magnitude m = magnitude_of(x);
  return m.length == 1 && m.data[0] == 1;
}

bool corvane_bignum_is_odd(const corvane_bignum *x) {
  return x->length > 0 && (x->data[x->length - 1] & 1);
}

int corvane_bignum_mod(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *m) {
  magnitude x = magnitude_of(a), y = magnitude_of(m);
  if (y.length == 0) return 0;
  size_t n = limbs_for(y.length), un = std::max(limbs_for(x.length), n);
  // The divisor, a as read, the remainder and the reduction's scratch.
  size_t memory_bytes = (n + un + n + un + 1) * sizeof(limb);
  limb *memory = static_cast<limb *>(malloc(memory_bytes));
  if (!memory) return 0;
  limb *v = memory, *u = v + n, *rest = u + un, *scratch = rest + n;
  const divisor d = make_divisor(v, n, y);
  limbs_from_bytes(u, un, x);
  reduce(rest, u, un, &d, scratch);
  bool ok = set_from_limbs(r, rest, n);
  release(reinterpret_cast<uint8_t *>(memory), memory_bytes);
  return ok;
}

int corvane_bignum_sub_one(corvane_bignum *r, const corvane_bignum *a) {
  magnitude m = magnitude_of(a);
  if (m.length == 0) return 0;
  uint8_t *out = static_cast<uint8_t *>(malloc(m.length + 1));
  if (!out) return 0;
  // Borrow from the last byte up; the result keeps a's length, then is
  // trimmed to its minimal form.
  out[0] = 0;
  memcpy(out + 1, m.data, m.length);
  for (size_t k = m.length; out[k]-- == 0; k--) {
  }
  size_t skip = 0;
  while (skip + 1 < m.length + 1 && out[skip] == 0 && !(out[skip + 1] & 0x80)) skip++;
  size_t length = m.length + 1 - skip;
  memmove(out, out + skip, length);
  replace(r, out, length);
  return 1;
}

int corvane_bignum_set(corvane_bignum *x, size_t length, const uint8_t *data) {
  // Positive, minimal: not empty, top bit clear, a zero first byte only when
  // the next has its top bit set, and not zero itself. Key integers are
  // secret, so the first bytes are looked at under masks, and only whether
  // the number is valid is public.
  if (length == 0) return CORVANE_KEY_INVALID_KEY;
  uint32_t next = length > 1 ? data[1] : 0;
  uint32_t first_zero = ((uint32_t{data[0]} - 1) >> 31) & 1;
  uint32_t bad = (data[0] >> 7) | (first_zero & (1 ^ (next >> 7)));
  if (corvane_declassify(bad)) return CORVANE_KEY_INVALID_KEY;
  uint8_t *copy = static_cast<uint8_t *>(malloc(length));
  if (!copy) return CORVANE_KEY_NO_MEMORY;
  memcpy(copy, data, length);
  replace(x, copy, length);
  return CORVANE_KEY_OK;
}

int corvane_bignum_from_der(corvane_bignum *x, unsigned limit, corvane_der_cursor *c) {
  corvane_der_cursor rest = *c, n;
  if (!corvane_der_get_integer(&rest, &n)) return CORVANE_KEY_INVALID_KEY;
  // Whether the number fits the limit is public.
  const corvane_bignum view = {const_cast<uint8_t *>(n.data), n.length};
  if (limit && corvane_declassify(corvane_bignum_ct_bits(&view) > limit))
    return CORVANE_KEY_INVALID_KEY;
  // Every key integer is positive: the copy refuses negative numbers and
  // zero (a minimal zero is the single octet 00).
  int status = corvane_bignum_set(x, n.length, n.data);
  if (status == CORVANE_KEY_OK) *c = rest;
  return status;
}

int corvane_bignums_from_der(corvane_bignum *const *xs, size_t count, unsigned limit,
                             corvane_der_cursor *c) {
  for (size_t k = 0; k < count; k++) {
    int status = corvane_bignum_from_der(xs[k], limit, c);
    if (status != CORVANE_KEY_OK) return status;
  }
  return CORVANE_KEY_OK;
}

int corvane_bignum_sequence_from_der(corvane_bignum *const *xs, size_t count, unsigned limit,
                                     int versioned, corvane_der_cursor bytes) {
  corvane_der_cursor s;
  uint32_t version;
  // SEQUENCE { [INTEGER 0,] INTEGER... }, and nothing after it.
  if (!corvane_der_get(&bytes, CORVANE_ASN1_SEQUENCE, &s) || !corvane_der_end(&bytes))
    return CORVANE_KEY_INVALID_KEY;
  if (versioned && (!corvane_der_get_uint32(&s, &version) || version != 0))
    return CORVANE_KEY_INVALID_KEY;
  int status = corvane_bignums_from_der(xs, count, limit, &s);
  if (status != CORVANE_KEY_OK) return status;
  // Exactly `count` numbers.
  return corvane_der_end(&s) ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
}
