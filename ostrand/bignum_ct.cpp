// SPDX-License-Identifier: MIT
#include "ostrand/bignum_ct.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "corvane/declassify.h"
#include "corvane/wipe.h"

namespace {

// 64-bit limbs, little-endian, products in 128 bits.
using limb = uint64_t;
typedef unsigned __int128 u128;

size_t limbs_for(size_t bytes) {
  return (bytes + 7) / 8;
}

// All ones when the bit is 1, else zero.
limb mask_of(limb bit) {
  return 0 - bit;
}

// 1 when x is zero, else 0.
limb is_zero_limb(limb x) {
  return 1 ^ ((x | (0 - x)) >> 63);
}

// The number's stored bytes as `count` limbs (count * 8 >= its length).
void from_bytes(limb *out, size_t count, const corvane_bignum *x) {
  std::fill(out, out + count, limb{0});
  for (size_t k = 0; k < x->length; k++)  // k counts from the least significant byte
    out[k / 8] |= limb{x->data[x->length - 1 - k]} << (8 * (k % 8));
}

// The low `length` bytes of the limbs, big-endian.
void to_bytes(uint8_t *out, size_t length, const limb *in) {
  for (size_t k = 0; k < length; k++) out[length - 1 - k] = uint8_t(in[k / 8] >> (8 * (k % 8)));
}

// Scratch memory for secret limbs, wiped before it is freed.
struct scratch {
  limb *p;
  size_t bytes;
  explicit scratch(size_t count)
      : p(static_cast<limb *>(malloc(count * sizeof(limb)))), bytes(count * sizeof(limb)) {}
  ~scratch() {
    if (!p) return;
    corvane_wipe(p, bytes);
    free(p);
  }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
};

// r takes over `length` bytes at `data`, allocated with malloc.
void replace(corvane_bignum *r, uint8_t *data, size_t length) {
  corvane_bignum_clear(r);
  r->data = data;
  r->length = length;
}

// r takes the low `length` bytes of the limbs. false when memory is exhausted.
bool store(corvane_bignum *r, const limb *in, size_t length) {
  uint8_t *out = static_cast<uint8_t *>(malloc(std::max<size_t>(length, 1)));
  if (!out) return false;
  out[0] = 0;
  to_bytes(out, length, in);
  replace(r, out, std::max<size_t>(length, 1));
  return true;
}

// The byte of x at position k from the least significant, zero past its length.
uint32_t byte_from_low(const corvane_bignum *x, size_t k) {
  return k < x->length ? x->data[x->length - 1 - k] : 0;
}

// The bits a byte needs, without a branch or a bit-scan instruction.
size_t byte_bits(uint32_t byte) {
  size_t bits = 0;
  for (size_t i = 0; i < 8; i++) {
    size_t set = 0 - size_t((byte >> i) & 1);
    bits = (bits & ~set) | ((i + 1) & set);
  }
  return bits;
}

// -N^-1 mod 2^64 for an odd N0, by Newton's iteration (each step doubles the
// correct low bits, from the three that N0 itself gives).
limb montgomery_factor(limb n0) {
  limb x = n0;
  for (int i = 0; i < 5; i++) x *= 2 - n0 * x;
  return 0 - x;
}

// r = t - N when that does not borrow, else t, for t of n + 1 limbs below
// 2N (its top limb 0 or 1): chosen under a mask. d is scratch of n limbs; r
// may be t.
void subtract_if_not_below(limb *r, const limb *t, const limb *N, size_t n, limb *d) {
  limb borrow = 0;
  for (size_t j = 0; j < n; j++) {
    u128 e = u128{t[j]} - N[j] - borrow;
    d[j] = limb(e);
    borrow = limb(e >> 64) & 1;
  }
  limb keep_t = mask_of((t[n] - borrow) >> 63);
  for (size_t j = 0; j < n; j++) r[j] = (t[j] & keep_t) | (d[j] & ~keep_t);
}

// A column's sum of 128-bit products: two limbs and the count carried past
// them. Adding into it carries through two registers, not through a row
// of limbs, so the products of a column run side by side.
struct column {
  u128 low = 0;
  limb high = 0;
};

void add_product(column *c, limb x, limb y) {
  u128 p = u128{x} * y;
  c->low += p;
  c->high += limb(c->low < p);
}

// The column's low limb, and the sum moved down one limb.
limb take_limb(column *c) {
  limb out = limb(c->low);
  c->low = c->low >> 64 | u128{c->high} << 64;
  c->high = 0;
  return out;
}

// r = a b R^-1 mod N for a < R and b < N, R = 2^(64 n), N odd, column by
// column: the products of a and b and of the multiple of N that clears each
// low limb (its limbs q) summed together, then one subtraction of N under a
// mask. q and t are scratch of n and n + 1 limbs; r may be a or b.
void montgomery_multiply(limb *r, const limb *a, const limb *b, const limb *N, size_t n, limb n0,
                         limb *q, limb *t) {
  column c;
  for (size_t k = 0; k < n; k++) {
    for (size_t i = 0; i < k; i++) {
      add_product(&c, a[i], b[k - i]);
      add_product(&c, q[i], N[k - i]);
    }
    add_product(&c, a[k], b[0]);
    q[k] = limb(c.low) * n0;
    add_product(&c, q[k], N[0]);
    take_limb(&c);  // zero by the choice of q[k]
  }
  for (size_t k = n; k < 2 * n - 1; k++) {
    for (size_t i = k - n + 1; i < n; i++) {
      add_product(&c, a[i], b[k - i]);
      add_product(&c, q[i], N[k - i]);
    }
    t[k - n] = take_limb(&c);
  }
  // The sum below 2N: n limbs and a top bit.
  t[n - 1] = take_limb(&c);
  t[n] = limb(c.low);
  subtract_if_not_below(r, t, N, n, q);
}

// r = a^2 R^-1 mod N for a < N as above, each cross product of a column
// once and doubled, which saves a quarter of the products. q and t as
// above; r may be a.
void montgomery_square(limb *r, const limb *a, const limb *N, size_t n, limb n0, limb *q, limb *t) {
  column c;
  for (size_t k = 0; k < 2 * n - 1; k++) {
    size_t from = k < n ? 0 : k - n + 1;
    // a[i] a[k - i] for i below k - i, doubled, then a[k/2]^2.
    column cross;
    for (size_t i = from; 2 * i < k; i++) add_product(&cross, a[i], a[k - i]);
    limb carried = cross.high << 1 | limb(cross.low >> 127);
    cross.low <<= 1;
    c.low += cross.low;
    c.high += carried + limb(c.low < cross.low);
    if (k % 2 == 0) add_product(&c, a[k / 2], a[k / 2]);
    for (size_t i = from; i < std::min(k, n); i++) add_product(&c, q[i], N[k - i]);
    if (k < n) {
      q[k] = limb(c.low) * n0;
      add_product(&c, q[k], N[0]);
      take_limb(&c);
    } else {
      t[k - n] = take_limb(&c);
    }
  }
  t[n - 1] = take_limb(&c);
  t[n] = limb(c.low);
  subtract_if_not_below(r, t, N, n, q);
}

// r (n limbs) = a (na limbs, its top `bits` bits read) mod M (n limbs, not
// zero), one bit at a time: the remainder doubles, takes the bit, and loses
// M when it is at least M. w is scratch of 2 (n + 1) limbs.
void reduce(limb *r, const limb *a, size_t bits, const limb *M, size_t n, limb *w) {
  limb *rest = w, *less = w + n + 1;
  std::fill(rest, rest + n + 1, limb{0});
  for (size_t i = bits; i-- > 0;) {
    limb in = a[i / 64] >> (i % 64) & 1;
    for (size_t j = 0; j <= n; j++) {
      limb out = rest[j] >> 63;
      rest[j] = rest[j] << 1 | in;
      in = out;
    }
    limb borrow = 0;
    for (size_t j = 0; j <= n; j++) {
      u128 d = u128{rest[j]} - (j < n ? M[j] : 0) - borrow;
      less[j] = limb(d);
      borrow = limb(d >> 64) & 1;
    }
    limb keep = mask_of(borrow);
    for (size_t j = 0; j <= n; j++) rest[j] = (rest[j] & keep) | (less[j] & ~keep);
  }
  std::copy(rest, rest + n, r);
}

// r (na + nb limbs) = a (na limbs) * b (nb limbs), by schoolbook.
void multiply(limb *r, const limb *a, size_t na, const limb *b, size_t nb) {
  std::fill(r, r + na + nb, limb{0});
  for (size_t i = 0; i < na; i++) {
    limb c = 0;
    for (size_t j = 0; j < nb; j++) {
      u128 s = u128{a[i]} * b[j] + r[i + j] + c;
      r[i + j] = limb(s);
      c = limb(s >> 64);
    }
    r[i + nb] = c;
  }
}

// x's trailing zero bits, for an x of n limbs (64 n when x is zero): each
// limb's by halving steps under masks, added while every lower limb is zero.
size_t trailing_zeros(const limb *x, size_t n) {
  size_t count = 0;
  limb lower_zero = ~limb{0};
  for (size_t j = 0; j < n; j++) {
    limb y = x[j];
    size_t zeros = 0;
    for (unsigned step = 32; step; step >>= 1) {
      limb z = is_zero_limb(y & ((limb{1} << step) - 1));
      zeros += size_t(z * step);
      y >>= z * step;  // a shift by a register count takes the same time for every count
    }
    zeros += size_t(is_zero_limb(y & 1));
    count += zeros & size_t(lower_zero);
    lower_zero &= mask_of(is_zero_limb(x[j]));
  }
  return count;
}

// x (n limbs) shifted right by `shift` bits, below 64 n, in place: whole
// limbs by a shifter of halving steps under masks, then the bits.
void shift_right(limb *x, size_t n, size_t shift) {
  for (unsigned bit = 0; (size_t{1} << bit) < n; bit++) {
    size_t step = size_t{1} << bit;
    limb take = mask_of((shift >> (6 + bit)) & 1);
    for (size_t j = 0; j < n; j++) {
      limb moved = j + step < n ? x[j + step] : 0;
      x[j] = (moved & take) | (x[j] & ~take);
    }
  }
  unsigned bits = unsigned(shift & 63);
  for (size_t j = 0; j < n; j++) {
    limb high = j + 1 < n ? x[j + 1] : 0;
    x[j] = x[j] >> bits | (high << 1) << (63 - bits);
  }
}

// A public number's bytes past its leading zeros (a view, not a copy).
corvane_bignum without_leading_zeros(const corvane_bignum *x) {
  size_t skip = 0;
  while (skip < x->length && x->data[skip] == 0) skip++;
  return {x->data + skip, x->length - skip};
}

// The power's window widens by a bit for an exponent longer than each of
// these (in bits): where the products a wider window saves, one per window,
// outnumber the table entries it adds (bits / (w (w + 1)) > 2^w).
constexpr size_t kWidenAbove[] = {4, 24, 96, 320};

// r = a + b mod N for a, b < N. t and d are scratch of n + 1 and n limbs;
// r may be a or b.
void add_mod(limb *r, const limb *a, const limb *b, const limb *N, size_t n, limb *t, limb *d) {
  limb carry = 0;
  for (size_t j = 0; j < n; j++) {
    u128 s = u128{a[j]} + b[j] + carry;
    t[j] = limb(s);
    carry = limb(s >> 64);
  }
  t[n] = carry;
  subtract_if_not_below(r, t, N, n, d);
}

// The `count` bits of E (ne limbs) from bit `at` up, zero past its end. The
// places are public, the bits secret: shifts by public counts only.
limb exponent_bits(const limb *E, size_t ne, size_t at, size_t count) {
  size_t j = at / 64, shift = at % 64;
  limb bits = E[j] >> shift;
  if (shift + count > 64 && j + 1 < ne) bits |= E[j + 1] << (64 - shift);
  return bits & ((limb{1} << count) - 1);
}

// out = table[index] (entries of n limbs), every entry read under a mask.
void select_entry(limb *out, const limb *table, size_t entries, size_t n, limb index) {
  std::fill(out, out + n, limb{0});
  for (size_t i = 0; i < entries; i++) {
    limb take = mask_of(is_zero_limb(i ^ index));
    for (size_t j = 0; j < n; j++) out[j] |= table[i * n + j] & take;
  }
}

}  // namespace

int corvane_bignum_ct_mul(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *b) {
  size_t na = std::max<size_t>(limbs_for(a->length), 1),
         nb = std::max<size_t>(limbs_for(b->length), 1);
  scratch w(2 * (na + nb));
  if (!w.p) return 0;
  limb *x = w.p, *y = x + na, *product = y + nb;
  from_bytes(x, na, a);
  from_bytes(y, nb, b);
  multiply(product, x, na, y, nb);
  return store(r, product, a->length + b->length);
}

int corvane_bignum_ct_mod(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *m) {
  if (m->length == 0) return 0;
  size_t n = limbs_for(m->length), na = std::max<size_t>(limbs_for(a->length), 1);
  scratch w(n + na + n + 2 * (n + 1));
  if (!w.p) return 0;
  limb *M = w.p, *x = M + n, *rest = x + na, *work = rest + n;
  from_bytes(M, n, m);
  from_bytes(x, na, a);
  reduce(rest, x, 8 * a->length, M, n, work);
  return store(r, rest, m->length);
}

int corvane_bignum_ct_sub(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *b) {
  size_t length = std::max<size_t>(a->length, 1);
  uint8_t *out = static_cast<uint8_t *>(malloc(length));
  if (!out) return 0;
  uint32_t borrow = 0;
  for (size_t k = 0; k < length; k++) {
    uint32_t v = byte_from_low(a, k) - byte_from_low(b, k) - borrow;
    out[length - 1 - k] = uint8_t(v);
    borrow = (v >> 8) & 1;
  }
  replace(r, out, length);
  return 1;
}

int corvane_bignum_ct_divides(int *result, const corvane_bignum *m, const corvane_bignum *y) {
  size_t n = std::max<size_t>(limbs_for(m->length), 1),
         L = std::max<size_t>(limbs_for(y->length), 1);
  // The quotient is below 2^(8 (y's length - m's significant bytes + 1)):
  // only that many limbs of it are computed. The byte length of a key
  // number is public (its container shows it).
  size_t m_bytes = corvane_declassify((corvane_bignum_ct_bits(m) + 7) / 8);
  size_t q_bytes = y->length + 1 > m_bytes ? y->length + 1 - m_bytes : 1;
  size_t Lk = std::min(std::max<size_t>(limbs_for(q_bytes), 1), L);
  size_t P = std::max(L, Lk + n);
  // m, its odd part, y, y shifted, the quotient, and the product.
  scratch w(n + n + L + L + Lk + P);
  if (!w.p) return 0;
  limb *M = w.p, *odd = M + n, *Y = odd + n, *rest = Y + L, *k = rest + L, *product = k + Lk;
  from_bytes(M, n, m);
  from_bytes(Y, L, y);
  std::copy(M, M + n, odd);
  std::copy(Y, Y + L, rest);
  size_t shift = trailing_zeros(M, n);
  shift_right(odd, n, shift);
  // A shift past y's length is held to it: y is then below m, and only
  // zero, with a quotient of zero, can pass the test below.
  size_t past = 0 - ((64 * L - 1 - shift) >> (8 * sizeof(size_t) - 1));
  shift_right(rest, L, (shift & ~past) | ((64 * L - 1) & past));
  // k = rest / odd modulo 2^(64 Lk), one limb at a time from the bottom.
  limb inverse = 0 - montgomery_factor(odd[0]);
  for (size_t i = 0; i < Lk; i++) {
    k[i] = rest[i] * inverse;
    limb carry = 0, borrow = 0;
    for (size_t j = 0; i + j < Lk; j++) {
      u128 p = u128{k[i]} * (j < n ? odd[j] : 0) + carry;
      carry = limb(p >> 64);
      u128 d = u128{rest[i + j]} - limb(p) - borrow;
      rest[i + j] = limb(d);
      borrow = limb(d >> 64) & 1;
    }
  }
  // m divides y exactly when k m = y.
  std::fill(product, product + P, limb{0});
  multiply(product, k, Lk, M, n);
  limb diff = 0;
  for (size_t j = 0; j < P; j++) diff |= product[j] ^ (j < L ? Y[j] : 0);
  *result = int(is_zero_limb(diff));
  return 1;
}

int corvane_bignum_ct_sub_one(corvane_bignum *r, const corvane_bignum *a) {
  size_t length = std::max<size_t>(a->length, 1);
  uint8_t *out = static_cast<uint8_t *>(malloc(length));
  if (!out) return 0;
  uint32_t borrow = 1;
  for (size_t k = 0; k < length; k++) {
    uint32_t v = byte_from_low(a, k) - borrow;
    out[length - 1 - k] = uint8_t(v);
    borrow = (v >> 8) & 1;
  }
  replace(r, out, length);
  return 1;
}

int corvane_bignum_ct_less(const corvane_bignum *a, const corvane_bignum *b) {
  // The borrow out of a - b.
  uint32_t borrow = 0;
  for (size_t k = 0; k < std::max(a->length, b->length); k++)
    borrow = ((byte_from_low(a, k) - byte_from_low(b, k) - borrow) >> 8) & 1;
  return int(borrow);
}

int corvane_bignum_ct_equal(const corvane_bignum *a, const corvane_bignum *b) {
  uint32_t diff = 0;
  for (size_t k = 0; k < std::max(a->length, b->length); k++)
    diff |= byte_from_low(a, k) ^ byte_from_low(b, k);
  return int(is_zero_limb(diff));
}

int corvane_bignum_ct_is_zero(const corvane_bignum *a) {
  uint32_t any = 0;
  for (size_t k = 0; k < a->length; k++) any |= a->data[k];
  return int(is_zero_limb(any));
}

int corvane_bignum_ct_is_one(const corvane_bignum *a) {
  uint32_t diff = byte_from_low(a, 0) ^ 1;
  for (size_t k = 1; k < a->length; k++) diff |= byte_from_low(a, k);
  return int(is_zero_limb(diff));
}

size_t corvane_bignum_ct_bits(const corvane_bignum *a) {
  // The most significant nonzero byte decides; later (higher) bytes win.
  size_t bits = 0;
  for (size_t k = 0; k < a->length; k++) {
    uint32_t byte = byte_from_low(a, k);
    size_t nonzero = 0 - size_t(1 ^ is_zero_limb(byte));
    bits = (bits & ~nonzero) | ((8 * k + byte_bits(byte)) & nonzero);
  }
  return bits;
}

size_t corvane_ct_minimal_bytes(uint8_t *out, const uint8_t *data, size_t length) {
  // The leading zero bytes, all but the last byte at most, and the top bit
  // of the first byte after them.
  uint32_t still_zero = 1, sign = 0;
  size_t skip = 0;
  for (size_t k = 0; k < length; k++) {
    uint32_t zero = uint32_t(is_zero_limb(data[k]));
    sign |= still_zero & (1 ^ zero) & (data[k] >> 7);
    if (k + 1 < length) skip += still_zero & zero;
    still_zero &= zero;
  }
  // The length of a number is public once it is written out.
  size_t minimal = corvane_declassify(length - skip + sign);
  if (length == 0) minimal = 1;
  for (size_t k = 0; k < minimal; k++) out[minimal - 1 - k] = k < length ? data[length - 1 - k] : 0;
  return minimal;
}

int corvane_bignum_ct_minimal(corvane_bignum *x) {
  uint8_t *out = static_cast<uint8_t *>(malloc(x->length + 1));
  if (!out) return 0;
  size_t length = corvane_ct_minimal_bytes(out, x->data, x->length);
  replace(x, out, length);
  return 1;
}

int corvane_bignum_ct_powm(corvane_bignum *r, const corvane_bignum *base,
                           const corvane_bignum *exponent, const corvane_bignum *modulus) {
  // The modulus is public (DSA's p, RSA's n): its significant length sets
  // the arithmetic's, and R^2 mod N comes from the variable-time reduction.
  const corvane_bignum significant = without_leading_zeros(modulus);
  if (significant.length == 0 || !(modulus->data[modulus->length - 1] & 1)) return 0;
  size_t n = limbs_for(significant.length);
  corvane_bignum_scoped rr;
  {
    // 2^(128 n): a one and 16 n zero bytes.
    corvane_bignum_scoped power_of_two;
    power_of_two.data = static_cast<uint8_t *>(calloc(16 * n + 1, 1));
    if (!power_of_two.data) return 0;
    power_of_two.length = 16 * n + 1;
    power_of_two.data[0] = 1;
    if (!corvane_bignum_mod(&rr, &power_of_two, &significant)) return 0;
  }
  // The window width by the exponent's stored length (public): a wider
  // window saves a product per window and doubles the table.
  size_t bits = 8 * exponent->length, width = 1;
  for (size_t above : kWidenAbove) width += bits > above;
  size_t table_size = size_t{1} << width, ne = std::max<size_t>(limbs_for(exponent->length), 1),
         nb = std::max<size_t>(limbs_for(base->length), 1);
  size_t chunks = 1;  // counted: this file holds no division instruction
  while (chunks * n < nb) chunks++;
  corvane_bignum_scoped power;
  // The modulus, R^2, the base in Montgomery form, the table, the power, a
  // selected entry, a one, the exponent, the base as read (whole chunks),
  // and the products' scratch.
  scratch w(n * (table_size + 7) + ne + chunks * n + 2 * n + 1);
  if (!w.p) return 0;
  limb *N = w.p, *RR = N + n, *g = RR + n, *table = g + n, *acc = table + table_size * n,
       *pick = acc + n, *one = pick + n, *part = one + n, *E = part + n, *raw = E + ne,
       *q = raw + chunks * n, *work = q + n;
  from_bytes(N, n, &significant);
  const corvane_bignum rr_bytes = without_leading_zeros(&rr);  // below N: n limbs
  from_bytes(RR, n, &rr_bytes);
  limb n0 = montgomery_factor(N[0]);
  std::fill(one, one + n, limb{0});
  one[0] = 1;
  // The base in Montgomery form, a chunk of n limbs at a time from the top
  // (a chunk may exceed N: the product reduces it): g = g R + chunk R, each
  // term a product with R^2.
  from_bytes(raw, chunks * n, base);
  std::fill(g, g + n, limb{0});
  for (size_t c = chunks; c-- > 0;) {
    montgomery_multiply(g, g, RR, N, n, n0, q, work);
    montgomery_multiply(part, raw + c * n, RR, N, n, n0, q, work);
    add_mod(g, g, part, N, n, work, q);
  }
  // table[i] = base^i R mod N.
  montgomery_multiply(table, one, RR, N, n, n0, q, work);
  for (size_t i = 1; i < table_size; i++)
    montgomery_multiply(table + i * n, table + (i - 1) * n, g, N, n, n0, q, work);
  // From the top: the first window's entry (the window holds what is left
  // over, up to `width` bits), then for each further window of `width` bits
  // that many squarings and a product with its entry.
  from_bytes(E, ne, exponent);
  size_t at = bits, first = bits;
  while (first > width) first -= width;
  at -= first;
  select_entry(acc, table, table_size, n, exponent_bits(E, ne, at, first));
  while (at > 0) {
    at -= width;
    for (size_t s = 0; s < width; s++) montgomery_square(acc, acc, N, n, n0, q, work);
    select_entry(pick, table, table_size, n, exponent_bits(E, ne, at, width));
    montgomery_multiply(acc, acc, pick, N, n, n0, q, work);
  }
  // Out of Montgomery form: acc R^-1.
  montgomery_multiply(acc, acc, one, N, n, n0, q, work);
  if (!store(&power, acc, 8 * n) || !corvane_bignum_ct_minimal(&power)) return 0;
  replace(r, power.data, power.length);
  corvane_bignum_init(&power);
  return 1;
}
