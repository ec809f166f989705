// SPDX-License-Identifier: MIT
// The named short Weierstrass curves. Points are projective (X:Y:Z),
// x = X/Z, y = Y/Z, the point at infinity (0:1:0). The group law is the
// complete addition of Renes, Costello and Batina ("Complete addition
// formulas for prime order elliptic curves", 2015, algorithm 1 with a
// specialised to -3 or 0): one formula for every pair of points, doubling
// and infinity included, so a scalar multiplication never has to branch.
#include "ostrand/curve/ecc.h"

#include <cstring>

#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"
#include "ostrand/curve/ecc_field.h"
#include "ostrand/curve/ecc_internal.h"

using namespace ecc_field;

struct corvane_ecc_curve {
  corvane_ecc_curve_id id;
  const char *name;
  const char *ssh_name;  // null when SSH names no such curve
  uint8_t oid[8];
  size_t oid_length;
  size_t bytes;  // of a field element and of a scalar
  // Big-endian, `bytes` long each.
  const char *p, *b, *gx, *gy, *n;
  int a_is_zero;  // a = 0; otherwise a = -3
};

namespace {

constexpr corvane_ecc_curve curves[] = {
    {CORVANE_ECC_P256,
     "NIST P-256",
     "nistp256",
     {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07},  // 1.2.840.10045.3.1.7
     8,
     32,
     "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
     "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
     "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
     "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
     0},
    {CORVANE_ECC_P384,
     "NIST P-384",
     "nistp384",
     {0x2b, 0x81, 0x04, 0x00, 0x22},  // 1.3.132.0.34
     5,
     48,
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000"
     "ffffffff",
     "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8ed"
     "d3ec2aef",
     "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e38"
     "72760ab7",
     "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c"
     "90ea0e5f",
     "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196a"
     "ccc52973",
     0},
    {CORVANE_ECC_P521,
     "NIST P-521",
     "nistp521",
     {0x2b, 0x81, 0x04, 0x00, 0x23},  // 1.3.132.0.35
     5,
     66,
     "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffff",
     "0051953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652"
     "c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00",
     "00c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1d"
     "c127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66",
     "011839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550"
     "b9013fad0761353c7086a272c24088be94769fd16650",
     "01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc"
     "0148f709a5d03bb5c9b8899c47aebb6fb71e91386409",
     0},
    {CORVANE_ECC_SECP256K1,
     "secp256k1",
     nullptr,
     {0x2b, 0x81, 0x04, 0x00, 0x0a},  // 1.3.132.0.10
     5,
     32,
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f",
     "0000000000000000000000000000000000000000000000000000000000000007",
     "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
     "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8",
     "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
     1},
};

constexpr int limbs_for(size_t bytes) {
  return int((bytes + 7) / 8);
}

// Hexadecimal constant (big-endian) into limbs.
template <int N>
void limbs_from_hex(uint64_t *r, const char *hex) {
  uint8_t bytes[8 * N];
  size_t length = strlen(hex) / 2;
  for (size_t i = 0; i < length; i++) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    bytes[i] = uint8_t(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  }
  limbs_from_bytes<N>(r, bytes, length);
}

template <int N>
struct point {
  elem<N> X, Y, Z;
};

// Signed windows of WINDOW bits: d = sum of e_i 32^i with -16 <= e_i <= 16.
// Row i of the table of G holds j * 32^i * G for j = 0 .. 16, so d * G is
// one entry per window, negated for a negative e_i, added up with no
// doubling; each lookup reads the whole row.
constexpr int WINDOW = 5;
constexpr int ENTRIES = (1 << (WINDOW - 1)) + 1;

// Windows for a scalar of `bytes` bytes: one more than fit in its bits, to
// take the carry out of the top window.
constexpr int rows_for(size_t bytes) {
  return int(8 * bytes / WINDOW) + 1;
}
template <int N>
struct curve_state {
  const corvane_ecc_curve *curve;
  field<N> f;
  uint64_t n[N];
  uint64_t p_minus_2[N], sqrt_exponent[N];  // p - 2, (p + 1) / 4
  elem<N> b, b3;                            // Montgomery form
  point<N> g;
  int rows;
  point<N> (*table)[ENTRIES];
};

template <int N, bool A0>
void mul_a(const field<N> &f, elem<N> *r, const elem<N> *x) {
  if constexpr (A0) {
    *r = elem<N>{};
  } else {
    elem<N> t;
    fp_add<N>(f, &t, x, x);
    fp_add<N>(f, &t, &t, x);
    elem<N> zero = {};
    fp_sub<N>(f, r, &zero, &t);
  }
}

// r = p + q, complete: any two points, equal or not, infinity included.
template <int N, bool A0>
void point_add(const curve_state<N> &c, point<N> *r, const point<N> *p, const point<N> *q) {
  const field<N> &f = c.f;
  elem<N> t0, t1, t2, t3, t4, t5, x3, y3, z3;
  fp_mul<N>(f, &t0, &p->X, &q->X);
  fp_mul<N>(f, &t1, &p->Y, &q->Y);
  fp_mul<N>(f, &t2, &p->Z, &q->Z);
  fp_add<N>(f, &t3, &p->X, &p->Y);
  fp_add<N>(f, &t4, &q->X, &q->Y);
  fp_mul<N>(f, &t3, &t3, &t4);
  fp_add<N>(f, &t4, &t0, &t1);
  fp_sub<N>(f, &t3, &t3, &t4);  // X1 Y2 + X2 Y1
  fp_add<N>(f, &t4, &p->X, &p->Z);
  fp_add<N>(f, &t5, &q->X, &q->Z);
  fp_mul<N>(f, &t4, &t4, &t5);
  fp_add<N>(f, &t5, &t0, &t2);
  fp_sub<N>(f, &t4, &t4, &t5);  // X1 Z2 + X2 Z1
  fp_add<N>(f, &t5, &p->Y, &p->Z);
  fp_add<N>(f, &x3, &q->Y, &q->Z);
  fp_mul<N>(f, &t5, &t5, &x3);
  fp_add<N>(f, &x3, &t1, &t2);
  fp_sub<N>(f, &t5, &t5, &x3);  // Y1 Z2 + Y2 Z1
  mul_a<N, A0>(f, &z3, &t4);
  fp_mul<N>(f, &x3, &c.b3, &t2);
  fp_add<N>(f, &z3, &x3, &z3);
  fp_sub<N>(f, &x3, &t1, &z3);
  fp_add<N>(f, &z3, &t1, &z3);
  fp_mul<N>(f, &y3, &x3, &z3);
  fp_add<N>(f, &t1, &t0, &t0);
  fp_add<N>(f, &t1, &t1, &t0);
  mul_a<N, A0>(f, &t2, &t2);
  fp_mul<N>(f, &t4, &c.b3, &t4);
  fp_add<N>(f, &t1, &t1, &t2);
  fp_sub<N>(f, &t2, &t0, &t2);
  mul_a<N, A0>(f, &t2, &t2);
  fp_add<N>(f, &t4, &t4, &t2);
  fp_mul<N>(f, &t0, &t1, &t4);
  fp_add<N>(f, &y3, &y3, &t0);
  fp_mul<N>(f, &t0, &t5, &t4);
  fp_mul<N>(f, &x3, &t3, &x3);
  fp_sub<N>(f, &x3, &x3, &t0);
  fp_mul<N>(f, &t0, &t3, &t1);
  fp_mul<N>(f, &z3, &t5, &z3);
  fp_add<N>(f, &z3, &z3, &t0);
  r->X = x3;
  r->Y = y3;
  r->Z = z3;
}

template <int N>
void point_infinity(const curve_state<N> &c, point<N> *r) {
  r->X = elem<N>{};
  for (int i = 0; i < N; i++) r->Y.v[i] = c.f.one[i];
  r->Z = elem<N>{};
}

// x^3 + a x + b, the curve's y^2 at Montgomery-form x.
template <int N, bool A0>
void curve_rhs(const curve_state<N> &c, elem<N> *rhs, const elem<N> *x) {
  elem<N> t;
  fp_sqr<N>(c.f, rhs, x);
  fp_mul<N>(c.f, rhs, rhs, x);
  mul_a<N, A0>(c.f, &t, x);
  fp_add<N>(c.f, rhs, rhs, &t);
  fp_add<N>(c.f, rhs, rhs, &c.b);
}

// y^2 = x^3 + a x + b for Montgomery-form affine x and y.
template <int N, bool A0>
uint64_t on_curve(const curve_state<N> &c, const elem<N> *x, const elem<N> *y) {
  elem<N> lhs, rhs;
  fp_sqr<N>(c.f, &lhs, y);
  curve_rhs<N, A0>(c, &rhs, x);
  return fp_equal<N>(&lhs, &rhs);
}

template <int N, bool A0>
void state_init(curve_state<N> *s, const corvane_ecc_curve *curve) {
  s->curve = curve;
  uint64_t p[N];
  limbs_from_hex<N>(p, curve->p);
  field_init<N>(&s->f, p);
  limbs_from_hex<N>(s->n, curve->n);
  // p - 2 and (p + 1) / 4 (every p here is 3 mod 4, so its square roots are
  // powers).
  uint64_t two[N] = {2};
  sub_n<N>(s->p_minus_2, p, two);
  uint64_t q[N], carry = 1;
  for (int i = 0; i < N; i++) {
    q[i] = p[i] + carry;
    carry = q[i] < carry;
  }
  for (int i = 0; i < N; i++) s->sqrt_exponent[i] = (q[i] >> 2) | (i + 1 < N ? q[i + 1] << 62 : 0);
  elem<N> t;
  limbs_from_hex<N>(t.v, curve->b);
  fp_to_mont<N>(s->f, &s->b, &t);
  fp_add<N>(s->f, &s->b3, &s->b, &s->b);
  fp_add<N>(s->f, &s->b3, &s->b3, &s->b);
  limbs_from_hex<N>(t.v, curve->gx);
  fp_to_mont<N>(s->f, &s->g.X, &t);
  limbs_from_hex<N>(t.v, curve->gy);
  fp_to_mont<N>(s->f, &s->g.Y, &t);
  for (int i = 0; i < N; i++) s->g.Z.v[i] = s->f.one[i];
}

template <int N, bool A0>
void table_init(curve_state<N> *s) {
  point<N> step = s->g, acc;
  for (int i = 0; i < s->rows; i++) {
    point_infinity<N>(*s, &acc);
    for (int j = 0; j < ENTRIES; j++) {
      s->table[i][j] = acc;
      point_add<N, A0>(*s, &acc, &acc, &step);
    }
    for (int k = 0; k < WINDOW; k++) point_add<N, A0>(*s, &step, &step, &step);
  }
}

// The state of each curve, made on first use.
template <int N, bool A0, corvane_ecc_curve_id ID>
const curve_state<N> &state() {
  static const curve_state<N> *s = [] {
    static curve_state<N> st;
    constexpr size_t bytes = curves[ID].bytes;
    static point<N> tab[rows_for(bytes)][ENTRIES];
    state_init<N, A0>(&st, &curves[ID]);
    st.rows = rows_for(bytes);
    st.table = tab;
    table_init<N, A0>(&st);
    return &st;
  }();
  return *s;
}

// 1 when the big-endian bytes are below the limbs m; leading bytes beyond
// `width` must be zero. Constant-time in the bytes' values.
template <int N>
uint64_t below(const uint64_t *m, const uint8_t *d, size_t length, size_t width, uint64_t *limbs) {
  uint64_t high = 0;
  size_t skip = length > width ? length - width : 0;
  for (size_t i = 0; i < skip; i++) high |= d[i];
  limbs_from_bytes<N>(limbs, d + skip, length - skip);
  uint64_t t[N];
  uint64_t lt = sub_n<N>(t, limbs, m);
  corvane_wipe(t, sizeof t);
  return lt & (((high | (0 - high)) >> 63) ^ 1);
}

template <int N>
uint64_t scalar_valid(const curve_state<N> &s, const uint8_t *d, size_t length, uint64_t *limbs) {
  uint64_t ok = below<N>(s.n, d, length, s.curve->bytes, limbs);
  uint64_t any = 0;
  for (int i = 0; i < N; i++) any |= limbs[i];
  return ok & ((any | (0 - any)) >> 63);
}

// r = the entry |e| of the row, negated when negative is 1.
template <int N>
void table_select(const curve_state<N> &s, point<N> *r, const point<N> row[ENTRIES],
                  uint64_t magnitude, uint64_t negative) {
  *r = row[0];
  for (uint64_t j = 1; j < ENTRIES; j++) {
    uint64_t mask = opaque(0 - (((magnitude ^ j) - 1) >> 63));
    cmov_n<N>(r->X.v, row[j].X.v, mask);
    cmov_n<N>(r->Y.v, row[j].Y.v, mask);
    cmov_n<N>(r->Z.v, row[j].Z.v, mask);
  }
  elem<N> zero = {}, minus_y;
  fp_sub<N>(s.f, &minus_y, &zero, &r->Y);
  cmov_n<N>(r->Y.v, minus_y.v, opaque(0 - negative));
}

// WINDOW bits of the limbs from bit `at` (public), zero beyond the top.
template <int N>
uint64_t window_bits(const uint64_t *k, int at) {
  int limb = at / 64, shift = at % 64;
  if (limb >= N) return 0;
  uint64_t w = k[limb] >> shift;
  if (shift > 64 - WINDOW && limb + 1 < N) w |= k[limb + 1] << (64 - shift);
  return w & ((1u << WINDOW) - 1);
}

// 04 || x || y of a point other than infinity.
template <int N>
void point_encode(const curve_state<N> &s, uint8_t *out, const point<N> *p) {
  elem<N> zi, x, y;
  fp_pow<N>(s.f, &zi, &p->Z, s.p_minus_2);
  fp_mul<N>(s.f, &x, &p->X, &zi);
  fp_mul<N>(s.f, &y, &p->Y, &zi);
  fp_from_mont<N>(s.f, &x, &x);
  fp_from_mont<N>(s.f, &y, &y);
  size_t bytes = s.curve->bytes;
  out[0] = 4;
  limbs_to_bytes<N>(out + 1, bytes, x.v);
  limbs_to_bytes<N>(out + 1 + bytes, bytes, y.v);
  corvane_wipe(&zi, sizeof zi);
  corvane_wipe(&x, sizeof x);
  corvane_wipe(&y, sizeof y);
}

// Not inlined, so that every temporary of the computation lies in frames
// below the caller's, where corvane_wipe_stack reaches them.
template <int N, bool A0, corvane_ecc_curve_id ID>
__attribute__((noinline)) int public_from_private(uint8_t *q, const uint8_t *d, size_t d_length) {
  const curve_state<N> &s = state<N, A0, ID>();
  constexpr size_t bytes = curves[ID].bytes;
  uint64_t k[N];
  uint64_t ok = scalar_valid<N>(s, d, d_length, k);
  uint8_t out[1 + 2 * bytes];
  point<N> acc, entry;
  point_infinity<N>(s, &acc);
  uint64_t carry = 0;
  for (int i = 0; i < s.rows; i++) {
    // w in 0 .. 32; above 16 it stands for w - 32 and a carry into the
    // next window.
    uint64_t w = window_bits<N>(k, WINDOW * i) + carry;
    carry = (uint64_t(ENTRIES - 1) - w) >> 63;
    uint64_t negative_w = (uint64_t(1) << WINDOW) - w;  // |w - 32| when carry
    uint64_t magnitude = w ^ ((w ^ negative_w) & (0 - carry));
    table_select<N>(s, &entry, s.table[i], magnitude, carry);
    point_add<N, A0>(s, &acc, &acc, &entry);
  }
  // An invalid d (0 in particular) may leave infinity here; its encoding
  // is then nonsense, and it is not copied out.
  point_encode<N>(s, out, &acc);
  uint64_t mask = opaque(0 - ok);
  for (size_t i = 0; i < sizeof out; i++) q[i] ^= (q[i] ^ out[i]) & uint8_t(mask);
  corvane_wipe(k, sizeof k);
  corvane_wipe(&carry, sizeof carry);
  corvane_wipe(out, sizeof out);
  corvane_wipe(&acc, sizeof acc);
  corvane_wipe(&entry, sizeof entry);
  return int(ok);
}

template <int N, bool A0, corvane_ecc_curve_id ID>
__attribute__((noinline)) int scalar_check(const uint8_t *d, size_t d_length) {
  uint64_t k[N];
  uint64_t ok = scalar_valid<N>(state<N, A0, ID>(), d, d_length, k);
  corvane_wipe(k, sizeof k);
  return int(ok);
}

template <int N, bool A0, corvane_ecc_curve_id ID>
int point_decode(uint8_t *out, const uint8_t *in, size_t in_length) {
  const curve_state<N> &s = state<N, A0, ID>();
  constexpr size_t bytes = curves[ID].bytes;
  if (in_length == 0) return 0;
  int compressed = in[0] == 2 || in[0] == 3;
  if (compressed ? in_length != 1 + bytes : in[0] != 4 || in_length != 1 + 2 * bytes) return 0;
  elem<N> x, y, t;
  if (!below<N>(s.f.p, in + 1, bytes, bytes, x.v)) return 0;
  fp_to_mont<N>(s.f, &x, &x);
  if (compressed) {
    // y^2 = x^3 + a x + b, y = (y^2)^((p+1)/4) when it is a square.
    elem<N> rhs;
    curve_rhs<N, A0>(s, &rhs, &x);
    fp_pow<N>(s.f, &y, &rhs, s.sqrt_exponent);
    fp_sqr<N>(s.f, &t, &y);
    if (!fp_equal<N>(&t, &rhs)) return 0;
    fp_from_mont<N>(s.f, &t, &y);
    if ((t.v[0] & 1) != (in[0] & 1u)) {
      elem<N> zero = {};
      fp_sub<N>(s.f, &y, &zero, &y);
    }
  } else {
    if (!below<N>(s.f.p, in + 1 + bytes, bytes, bytes, y.v)) return 0;
    fp_to_mont<N>(s.f, &y, &y);
    if (!on_curve<N, A0>(s, &x, &y)) return 0;
  }
  fp_from_mont<N>(s.f, &x, &x);
  fp_from_mont<N>(s.f, &y, &y);
  out[0] = 4;
  limbs_to_bytes<N>(out + 1, bytes, x.v);
  limbs_to_bytes<N>(out + 1 + bytes, bytes, y.v);
  return 1;
}

// Plain double-and-add in affine coordinates, with the textbook chord and
// tangent rules and a branch for every special case.
template <int N, bool A0, corvane_ecc_curve_id ID>
int reference_mul(uint8_t *q, const uint8_t *d, size_t d_length) {
  const curve_state<N> &s = state<N, A0, ID>();
  const field<N> &f = s.f;
  uint64_t k[N];
  if (!scalar_valid<N>(s, d, d_length, k)) return 0;
  elem<N> gx, gy, x, y, lambda, t, u;
  fp_pow<N>(f, &t, &s.g.Z, s.p_minus_2);  // Z = 1, but do not rely on it
  fp_mul<N>(f, &gx, &s.g.X, &t);
  fp_mul<N>(f, &gy, &s.g.Y, &t);
  bool infinity = true;
  elem<N> a;
  elem<N> one;
  for (int i = 0; i < N; i++) one.v[i] = f.one[i];
  mul_a<N, A0>(f, &a, &one);
  for (int bit = 64 * N - 1; bit >= 0; bit--) {
    if (!infinity) {
      // double: lambda = (3x^2 + a) / 2y; y = 0 cannot occur in a group of
      // prime order.
      fp_sqr<N>(f, &t, &x);
      fp_add<N>(f, &u, &t, &t);
      fp_add<N>(f, &t, &u, &t);
      fp_add<N>(f, &t, &t, &a);
      fp_add<N>(f, &u, &y, &y);
      fp_pow<N>(f, &u, &u, s.p_minus_2);
      fp_mul<N>(f, &lambda, &t, &u);
      fp_sqr<N>(f, &t, &lambda);
      fp_sub<N>(f, &t, &t, &x);
      fp_sub<N>(f, &t, &t, &x);  // x3
      fp_sub<N>(f, &u, &x, &t);
      fp_mul<N>(f, &u, &lambda, &u);
      fp_sub<N>(f, &y, &u, &y);
      x = t;
    }
    if (!((k[bit / 64] >> (bit % 64)) & 1)) continue;
    if (infinity) {
      x = gx, y = gy, infinity = false;
      continue;
    }
    if (fp_equal<N>(&x, &gx)) {
      if (!fp_equal<N>(&y, &gy)) {
        infinity = true;  // P + (-P)
        continue;
      }
      // P + P only happens from 1*G; k < n keeps it from the loop, and
      // doubling here would need the tangent again.
      return -1;
    }
    fp_sub<N>(f, &t, &gy, &y);
    fp_sub<N>(f, &u, &gx, &x);
    fp_pow<N>(f, &u, &u, s.p_minus_2);
    fp_mul<N>(f, &lambda, &t, &u);
    fp_sqr<N>(f, &t, &lambda);
    fp_sub<N>(f, &t, &t, &x);
    fp_sub<N>(f, &t, &t, &gx);
    fp_sub<N>(f, &u, &x, &t);
    fp_mul<N>(f, &u, &lambda, &u);
    fp_sub<N>(f, &y, &u, &y);
    x = t;
  }
  if (infinity) return -1;
  point<N> p = {x, y, one};
  point_encode<N>(s, q, &p);
  return 1;
}

// Every entry point once per curve, chosen by the curve's id.
struct curve_ops {
  int (*decode)(uint8_t *, const uint8_t *, size_t);
  int (*check)(const uint8_t *, size_t);
  int (*mul)(uint8_t *, const uint8_t *, size_t);
  int (*reference)(uint8_t *, const uint8_t *, size_t);
};

template <corvane_ecc_curve_id ID>
constexpr curve_ops ops_for() {
  constexpr int N = limbs_for(curves[ID].bytes);
  constexpr bool A0 = curves[ID].a_is_zero;
  return {point_decode<N, A0, ID>, scalar_check<N, A0, ID>, public_from_private<N, A0, ID>,
          reference_mul<N, A0, ID>};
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

int corvane_ecc_reference_mul(const corvane_ecc_curve *curve, uint8_t *q, const uint8_t *d,
                              size_t d_length) {
  return ops[curve->id].reference(q, d, d_length);
}
