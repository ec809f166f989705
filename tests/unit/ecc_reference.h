// SPDX-License-Identifier: MIT
// A reference for d * G on the Weierstrass curves, for tests only: plain
// double-and-add in affine coordinates with the textbook chord and tangent
// rules and a branch for every special case, slow and not constant-time.
// It carries its own curve constants (a given as a number, not as a
// choice of formula) and takes from the library only the field arithmetic.
#ifndef TESTS_UNIT_ECC_REFERENCE_H
#define TESTS_UNIT_ECC_REFERENCE_H

#include <cstddef>
#include <cstdint>

#include "ostrand/curve/ecc.h"
#include "ostrand/curve/ecc_field.h"

namespace ecc_reference {

struct params {
  size_t bytes;
  const char *p, *a, *gx, *gy, *n;  // big-endian hexadecimal
};

// Indexed by corvane_ecc_curve_id.
constexpr params curves[] = {
    {32, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
     "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
     "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
     "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"},
    {48,
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000"
     "ffffffff",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000"
     "fffffffc",
     "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e38"
     "72760ab7",
     "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c"
     "90ea0e5f",
     "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196a"
     "ccc52973"},
    {66,
     "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffff",
     "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffffffffffffffffffffffffffffffffffffffc",
     "c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1d"
     "c127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66",
     "11839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550"
     "b9013fad0761353c7086a272c24088be94769fd16650",
     "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc"
     "0148f709a5d03bb5c9b8899c47aebb6fb71e91386409"},
    {32, "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f", "0",
     "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
     "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8",
     "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"},
};

template <corvane_ecc_curve_id ID>
struct field_of {
  static constexpr int N = int((curves[ID].bytes + 7) / 8);
  static constexpr ecc_field::field<N> f = ecc_field::make_field<N>(curves[ID].p);
};

template <int N>
struct affine {
  ecc_field::elem<N> x, y;
  bool infinity;
};

// p + q by the chord rule, 2p by the tangent rule.
template <class F>
affine<F::N> add(const affine<F::N> &p, const affine<F::N> &q, const ecc_field::elem<F::N> &a) {
  using namespace ecc_field;
  if (p.infinity) return q;
  if (q.infinity) return p;
  elem<F::N> num, den, t;
  if (fp_equal<F::N>(&p.x, &q.x)) {
    fp_add<F>(&t, &p.y, &q.y);
    elem<F::N> zero = {};
    if (fp_equal<F::N>(&t, &zero)) return {{}, {}, true};  // p = -q
    fp_sqr<F>(&num, &p.x);                                 // 3x^2 + a over 2y
    fp_add<F>(&t, &num, &num);
    fp_add<F>(&num, &t, &num);
    fp_add<F>(&num, &num, &a);
    fp_add<F>(&den, &p.y, &p.y);
  } else {
    fp_sub<F>(&num, &q.y, &p.y);
    fp_sub<F>(&den, &q.x, &p.x);
  }
  elem<F::N> lambda;
  fp_invert<F>(&t, &den);
  fp_mul<F>(&lambda, &num, &t);
  affine<F::N> r = {{}, {}, false};
  fp_sqr<F>(&t, &lambda);
  fp_sub<F>(&t, &t, &p.x);
  fp_sub<F>(&r.x, &t, &q.x);
  fp_sub<F>(&t, &p.x, &r.x);
  fp_mul<F>(&t, &lambda, &t);
  fp_sub<F>(&r.y, &t, &p.y);
  return r;
}

template <corvane_ecc_curve_id ID>
int mul(uint8_t *q, const uint8_t *d, size_t d_length) {
  using namespace ecc_field;
  using F = field_of<ID>;
  constexpr int N = F::N;
  constexpr size_t bytes = curves[ID].bytes;
  while (d_length > 0 && d[0] == 0) d++, d_length--;
  if (d_length == 0 || d_length > bytes) return 0;
  elem<N> k, n = elem_from_hex<N>(curves[ID].n), t;
  limbs_from_bytes<N>(k.v, d, d_length);
  if (!sub_n<N>(t.v, k.v, n.v)) return 0;  // k >= n
  elem<N> a = elem_from_hex<N>(curves[ID].a);
  affine<N> g = {elem_from_hex<N>(curves[ID].gx), elem_from_hex<N>(curves[ID].gy), false};
  fp_to_form<F>(&a, &a);
  fp_to_form<F>(&g.x, &g.x);
  fp_to_form<F>(&g.y, &g.y);
  affine<N> r = {{}, {}, true};
  for (int bit = 64 * N - 1; bit >= 0; bit--) {
    r = add<F>(r, r, a);
    if ((k.v[bit / 64] >> (bit % 64)) & 1) r = add<F>(r, g, a);
  }
  if (r.infinity) return -1;  // k < n: cannot happen
  fp_from_form<F>(&r.x, &r.x);
  fp_from_form<F>(&r.y, &r.y);
  q[0] = 4;
  limbs_to_bytes<N>(q + 1, bytes, r.x.v);
  limbs_to_bytes<N>(q + 1 + bytes, bytes, r.y.v);
  return 1;
}

// q = d * G, uncompressed; 1, or 0 when d is not in 1 .. n - 1.
inline int reference_mul(corvane_ecc_curve_id id, uint8_t *q, const uint8_t *d, size_t d_length) {
  switch (id) {
    case CORVANE_ECC_P256:
      return mul<CORVANE_ECC_P256>(q, d, d_length);
    case CORVANE_ECC_P384:
      return mul<CORVANE_ECC_P384>(q, d, d_length);
    case CORVANE_ECC_P521:
      return mul<CORVANE_ECC_P521>(q, d, d_length);
    case CORVANE_ECC_SECP256K1:
      return mul<CORVANE_ECC_SECP256K1>(q, d, d_length);
  }
  return 0;
}

}  // namespace ecc_reference

#endif
