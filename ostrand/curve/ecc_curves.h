// SPDX-License-Identifier: MIT
// The named short Weierstrass curves y^2 = x^3 + ax + b: their constants,
// each curve's field and constants in the field's form as a type
// (curve_traits), and the layout of the fixed-base table of G that the
// build makes (ecc_table_gen.cpp) and d * G reads.
#ifndef OSTRAND_CURVE_ECC_CURVES_H
#define OSTRAND_CURVE_ECC_CURVES_H

#include <cstddef>
#include <cstdint>

#include "ostrand/curve/ecc.h"
#include "ostrand/curve/ecc_field.h"

struct corvane_ecc_curve {
  corvane_ecc_curve_id id;
  const char *name;
  const char *ssh_name;  // null when SSH names no such curve
  uint8_t oid[8];
  size_t oid_length;
  size_t bytes;  // of a field element and of a scalar
  // Big-endian hexadecimal, lower case.
  const char *p, *b, *gx, *gy, *n;
  int a_is_zero;  // a = 0; otherwise a = -3
  // Bits per window of the fixed-base table: each row holds 2^(window-1)
  // points, and d * G adds one per row.
  int window;
};

constexpr corvane_ecc_curve ecc_curves[] = {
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
     0,
     6},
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
     0,
     6},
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
     0,
     5},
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
     1,
     6},
};

// The fixed-base tables, one per curve in the order of the ids: row i, entry
// j holds the affine point (j + 1) 2^(window i) G as x then y, each N limbs
// in the field's form (curve_traits<ID>::table_limbs limbs in all).
extern const uint64_t ecc_base_table_p256[];
extern const uint64_t ecc_base_table_p384[];
extern const uint64_t ecc_base_table_p521[];
extern const uint64_t ecc_base_table_secp256k1[];
constexpr const char *ecc_base_table_names[] = {"ecc_base_table_p256", "ecc_base_table_p384",
                                                "ecc_base_table_p521", "ecc_base_table_secp256k1"};

// A plain constant into the field's form, when compiling.
template <int N>
constexpr ecc_field::elem<N> ecc_constant(const ecc_field::field<N> &f, const char *hex) {
  ecc_field::elem<N> r = ecc_field::elem_from_hex<N>(hex);
  if (!f.mersenne) ecc_field::mont_mul<N>(f, &r, &r, &f.rr);
  return r;
}

template <int N>
constexpr int bit_length(const ecc_field::elem<N> &x) {
  for (int i = 64 * N - 1; i >= 0; i--)
    if ((x.v[i / 64] >> (i % 64)) & 1) return i + 1;
  return 0;
}

// A curve as a type: its field (N and f, as ecc_field wants them), its
// constants and its table's layout.
template <corvane_ecc_curve_id ID>
struct curve_traits {
  static constexpr const corvane_ecc_curve &curve = ecc_curves[ID];
  static constexpr int N = int((curve.bytes + 7) / 8);
  static constexpr ecc_field::field<N> f = ecc_field::make_field<N>(curve.p);
  static constexpr bool A0 = curve.a_is_zero;
  static constexpr ecc_field::elem<N> n = ecc_field::elem_from_hex<N>(curve.n);
  static constexpr ecc_field::elem<N> b = ecc_constant<N>(f, curve.b);
  static constexpr ecc_field::elem<N> b3 = [] {
    ecc_field::elem<N> r = b;
    ecc_field::add_mod<N>(f.p, &r, &r, &b);
    ecc_field::add_mod<N>(f.p, &r, &r, &b);
    return r;
  }();
  static constexpr ecc_field::elem<N> gx = ecc_constant<N>(f, curve.gx);
  static constexpr ecc_field::elem<N> gy = ecc_constant<N>(f, curve.gy);
  // Signed windows: d = sum of e_i 2^(window i), -2^(window-1) <= e_i <=
  // 2^(window-1); one more window than the order's bits fill takes the
  // carry out of the top one.
  static constexpr int W = curve.window;
  static constexpr int ENTRIES = 1 << (W - 1);
  static constexpr int ROWS = bit_length<N>(n) / W + 1;
  static constexpr size_t table_limbs = size_t(ROWS) * ENTRIES * 2 * N;
};

#endif
