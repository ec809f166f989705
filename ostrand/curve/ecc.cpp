// SPDX-License-Identifier: MIT
// The named short Weierstrass curves: the checks and d * G. d * G adds one
// point of the fixed-base table per signed window of d (ecc_curves.h), with
// the complete law of ecc_point.h and no doubling at all.
#include "ostrand/curve/ecc.h"

#include <cstring>

#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"
#include "ostrand/curve/ecc_curves.h"
#include "ostrand/curve/ecc_field.h"
#include "ostrand/curve/ecc_point.h"

using namespace ecc_field;
using namespace ecc_point;

namespace {

const corvane_ecc_curve (&curves)[4] = ecc_curves;

// The generated tables, in the order of the curve ids (here, not in the
// header, whose table generator defines none of them).
constexpr const uint64_t *ecc_base_tables[] = {ecc_base_table_p256, ecc_base_table_p384,
                                               ecc_base_table_p521, ecc_base_table_secp256k1};

// 1 when the big-endian bytes are below m; leading bytes beyond `width`
// must be zero. Constant-time in the bytes' values.
template <int N>
uint64_t below(const elem<N> &m, const uint8_t *d, size_t length, size_t width, elem<N> *limbs) {
  uint64_t high = 0;
  size_t skip = length > width ? length - width : 0;
  for (size_t i = 0; i < skip; i++) high |= d[i];
  limbs_from_bytes<N>(limbs->v, d + skip, length - skip);
  uint64_t t[N];
  uint64_t lt = sub_n<N>(t, limbs->v, m.v);
  corvane_wipe(t, sizeof t);
  return lt & (((high | (0 - high)) >> 63) ^ 1);
}

template <class C>
uint64_t scalar_valid(const uint8_t *d, size_t length, elem<C::N> *k) {
  uint64_t ok = below<C::N>(C::n, d, length, C::curve.bytes, k);
  uint64_t any = 0;
  for (int i = 0; i < C::N; i++) any |= k->v[i];
  return ok & ((any | (0 - any)) >> 63);
}

// x^3 + a x + b, the curve's y^2 at x (in the field's form).
template <class C>
void curve_rhs(elem<C::N> *rhs, const elem<C::N> *x) {
  elem<C::N> t;
  fp_sqr<C>(rhs, x);
  fp_mul<C>(rhs, rhs, x);
  mul_a<C>(&t, x);
  fp_add<C>(rhs, rhs, &t);
  fp_add<C>(rhs, rhs, &C::b);
}

// r = the entry `magnitude` (1 .. ENTRIES) of the row, negated when
// negative is 1; entry 1 when magnitude is 0. Every entry is read.
template <class C>
void table_select(affine<C::N> *r, const uint64_t *row, uint64_t magnitude, uint64_t negative) {
  constexpr int N = C::N;
  memcpy(r, row, sizeof *r);
  for (uint64_t j = 2; j <= C::ENTRIES; j++) {
    const uint64_t *entry = row + 2 * N * (j - 1);
    uint64_t mask = opaque(0 - (((magnitude ^ j) - 1) >> 63));
    cmov_n<N>(r->x.v, entry, mask);
    cmov_n<N>(r->y.v, entry + N, mask);
  }
  elem<N> minus_y;
  fp_neg<C>(&minus_y, &r->y);
  cmov_n<N>(r->y.v, minus_y.v, opaque(0 - negative));
}

// W bits of k from bit `at` (public), zero beyond the top.
template <int N, int W>
uint64_t window_bits(const elem<N> &k, int at) {
  int limb = at / 64, shift = at % 64;
  if (limb >= N) return 0;
  uint64_t w = k.v[limb] >> shift;
  if (shift > 64 - W && limb + 1 < N) w |= k.v[limb + 1] << (64 - shift);
  return w & ((uint64_t(1) << W) - 1);
}

// 04 || x || y of affine coordinates in the field's form.
template <class C>
void affine_encode(uint8_t *out, const affine<C::N> *a) {
  elem<C::N> x, y;
  fp_from_form<C>(&x, &a->x);
  fp_from_form<C>(&y, &a->y);
  constexpr size_t bytes = C::curve.bytes;
  out[0] = 4;
  limbs_to_bytes<C::N>(out + 1, bytes, x.v);
  limbs_to_bytes<C::N>(out + 1 + bytes, bytes, y.v);
  corvane_wipe(&x, sizeof x);
  corvane_wipe(&y, sizeof y);
}

// Not inlined, so that every temporary of the computation lies in frames
// below the caller's, where corvane_wipe_stack reaches them.
template <class C>
__attribute__((noinline)) int public_from_private(uint8_t *q, const uint8_t *d, size_t d_length) {
  constexpr int N = C::N, W = C::W;
  elem<N> k;
  uint64_t ok = scalar_valid<C>(d, d_length, &k);
  uint8_t out[1 + 2 * C::curve.bytes];
  point<N> acc, sum;
  affine<N> entry;
  point_infinity<C>(&acc);
  uint64_t carry = 0;
  const uint64_t *row = ecc_base_tables[C::curve.id];
  for (int i = 0; i < C::ROWS; i++, row += 2 * N * C::ENTRIES) {
    // w in 0 .. 2^W; above ENTRIES it stands for w - 2^W and a carry into
    // the next window.
    uint64_t w = window_bits<N, W>(k, W * i) + carry;
    carry = (uint64_t(C::ENTRIES) - w) >> 63;
    uint64_t negative_w = (uint64_t(1) << W) - w;  // |w - 2^W| when carry
    uint64_t magnitude = w ^ ((w ^ negative_w) & (0 - carry));
    table_select<C>(&entry, row, magnitude, carry);
    point_add_affine<C>(&sum, &acc, &entry);
    // A zero window adds nothing: the sum is made all the same and dropped.
    uint64_t keep = opaque(0 - ((0 - magnitude) >> 63));
    cmov_n<N>(acc.X.v, sum.X.v, keep);
    cmov_n<N>(acc.Y.v, sum.Y.v, keep);
    cmov_n<N>(acc.Z.v, sum.Z.v, keep);
  }
  // An invalid d (0 in particular) may leave infinity here; its encoding
  // is then nonsense, and it is not copied out.
  point_to_affine<C>(&entry, &acc);
  affine_encode<C>(out, &entry);
  uint64_t mask = opaque(0 - ok);
  for (size_t i = 0; i < sizeof out; i++) q[i] ^= (q[i] ^ out[i]) & uint8_t(mask);
  corvane_wipe(&k, sizeof k);
  corvane_wipe(&carry, sizeof carry);
  corvane_wipe(out, sizeof out);
  corvane_wipe(&acc, sizeof acc);
  corvane_wipe(&sum, sizeof sum);
  corvane_wipe(&entry, sizeof entry);
  return int(ok);
}

template <class C>
__attribute__((noinline)) int scalar_check(const uint8_t *d, size_t d_length) {
  elem<C::N> k;
  uint64_t ok = scalar_valid<C>(d, d_length, &k);
  corvane_wipe(&k, sizeof k);
  return int(ok);
}

template <class C>
int point_decode(uint8_t *out, const uint8_t *in, size_t in_length) {
  constexpr int N = C::N;
  constexpr size_t bytes = C::curve.bytes;
  if (in_length == 0) return 0;
  int compressed = in[0] == 2 || in[0] == 3;
  if (compressed ? in_length != 1 + bytes : in[0] != 4 || in_length != 1 + 2 * bytes) return 0;
  affine<N> a;
  elem<N> t, rhs;
  if (!below<N>(C::f.p, in + 1, bytes, bytes, &a.x)) return 0;
  fp_to_form<C>(&a.x, &a.x);
  curve_rhs<C>(&rhs, &a.x);
  if (compressed) {
    // y = (y^2)^((p+1)/4) when y^2 is a square: every p here is 3 mod 4.
    static constexpr elem<N> sqrt_exponent = [] {
      elem<N> e = C::f.p;
      // p >> 2, then + 1: (p + 1) / 4 for p = 3 mod 4.
      for (int i = 0; i < N; i++) e.v[i] = (e.v[i] >> 2) | (i + 1 < N ? e.v[i + 1] << 62 : 0);
      uint64_t carry = 1;
      for (int i = 0; i < N; i++) {
        e.v[i] += carry;
        carry = e.v[i] < carry;
      }
      return e;
    }();
    fp_pow<C>(&a.y, &rhs, sqrt_exponent);
    fp_from_form<C>(&t, &a.y);
    if ((t.v[0] & 1) != (in[0] & 1u)) fp_neg<C>(&a.y, &a.y);
  } else {
    if (!below<N>(C::f.p, in + 1 + bytes, bytes, bytes, &a.y)) return 0;
    fp_to_form<C>(&a.y, &a.y);
  }
  fp_sqr<C>(&t, &a.y);
  if (!fp_equal<N>(&t, &rhs)) return 0;
  affine_encode<C>(out, &a);
  return 1;
}

// Every entry point once per curve, chosen by the curve's id.
struct curve_ops {
  int (*decode)(uint8_t *, const uint8_t *, size_t);
  int (*check)(const uint8_t *, size_t);
  int (*mul)(uint8_t *, const uint8_t *, size_t);
};

template <corvane_ecc_curve_id ID>
constexpr curve_ops ops_for() {
  using C = curve_traits<ID>;
  return {point_decode<C>, scalar_check<C>, public_from_private<C>};
}

constexpr curve_ops ops[] = {ops_for<CORVANE_ECC_P256>(), ops_for<CORVANE_ECC_P384>(),
                             ops_for<CORVANE_ECC_P521>(), ops_for<CORVANE_ECC_SECP256K1>()};

}  // namespace

const corvane_ecc_curve *corvane_ecc_curve_get(corvane_ecc_curve_id id) {
  for (const corvane_ecc_curve &c : curves)
    if (c.id == id) return &c;
  return nullptr;
}

const corvane_ecc_curve *corvane_ecc_curve_by_oid(const uint8_t *oid, size_t oid_len) {
  for (const corvane_ecc_curve &c : curves)
    if (oid_len == c.oid_length && memcmp(oid, c.oid, oid_len) == 0) return &c;
  return nullptr;
}

const corvane_ecc_curve *corvane_ecc_curve_by_ssh_name(const char *name, size_t length) {
  for (const corvane_ecc_curve &c : curves)
    if (c.ssh_name && strlen(c.ssh_name) == length && memcmp(name, c.ssh_name, length) == 0)
      return &c;
  return nullptr;
}

corvane_ecc_curve_id corvane_ecc_curve_id_of(const corvane_ecc_curve *curve) {
  return curve->id;
}

const char *corvane_ecc_curve_name(const corvane_ecc_curve *curve) {
  return curve->name;
}

size_t corvane_ecc_field_bytes(const corvane_ecc_curve *curve) {
  return curve->bytes;
}

size_t corvane_ecc_point_bytes(const corvane_ecc_curve *curve) {
  return 1 + 2 * curve->bytes;
}

int corvane_ecc_point_decode(const corvane_ecc_curve *curve, uint8_t *out, const uint8_t *in,
                             size_t in_length) {
  return ops[curve->id].decode(out, in, in_length);
}

int corvane_ecc_scalar_check(const corvane_ecc_curve *curve, const uint8_t *d, size_t d_length) {
  int ok = ops[curve->id].check(d, d_length);
  corvane_wipe_stack();
  return ok;
}

int corvane_ecc_public_from_private(const corvane_ecc_curve *curve, uint8_t *q, const uint8_t *d,
                                    size_t d_length) {
  int ok = ops[curve->id].mul(q, d, d_length);
  corvane_wipe_stack();
  return ok;
}
