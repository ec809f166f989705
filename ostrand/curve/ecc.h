// SPDX-License-Identifier: MIT
// Named short Weierstrass curves y^2 = x^3 + ax + b over prime fields: the
// checks and the one derivation that converting keys needs. Points travel
// as SEC1 octet strings, scalars as big-endian bytes.
#ifndef OSTRAND_CURVE_ECC_H
#define OSTRAND_CURVE_ECC_H

#include <cstddef>
#include <cstdint>

enum corvane_ecc_curve_id : int {
  CORVANE_ECC_P256 = 0,
  CORVANE_ECC_P384 = 1,
  CORVANE_ECC_P521 = 2,
  CORVANE_ECC_SECP256K1 = 3,
};

struct corvane_ecc_curve;  // constant descriptor, one per curve

const corvane_ecc_curve *corvane_ecc_curve_get(corvane_ecc_curve_id id);
// The curve named by the content octets of a DER OBJECT IDENTIFIER; null for
// any other.
const corvane_ecc_curve *corvane_ecc_curve_by_oid(const uint8_t *oid, size_t oid_len);
// The curve of an SSH key type's curve part ("nistp256", "nistp384",
// "nistp521"); null for any other.
const corvane_ecc_curve *corvane_ecc_curve_by_ssh_name(const char *name, size_t length);

corvane_ecc_curve_id corvane_ecc_curve_id_of(const corvane_ecc_curve *curve);
// "NIST P-256", "NIST P-384", "NIST P-521", "secp256k1".
const char *corvane_ecc_curve_name(const corvane_ecc_curve *curve);
// Bytes of a field element and of a scalar: 32, 48, 66, 32.
size_t corvane_ecc_field_bytes(const corvane_ecc_curve *curve);
// Bytes of an uncompressed point 04 || X || Y: 1 + 2 * field bytes.
size_t corvane_ecc_point_bytes(const corvane_ecc_curve *curve);

// Decodes a SEC1 point, uncompressed (04 || X || Y) or compressed (02 or 03
// || X), into its uncompressed form in `out` (point bytes long). 1 when the
// encoding has the curve's width, both coordinates are below the field
// prime, the point lies on the curve and is not the point at infinity (and,
// when compressed, X has a square root); 0 otherwise. `out` may be `in`
// when it has room for the uncompressed form. Public data only: not
// constant-time.
int corvane_ecc_point_decode(const corvane_ecc_curve *curve, uint8_t *out, const uint8_t *in,
                             size_t in_length);

// 1 when the big-endian scalar (leading zero bytes allowed, any length)
// lies in 1 .. n-1, n the group order; 0 otherwise. Constant-time in the
// scalar's value for a given length.
int corvane_ecc_scalar_check(const corvane_ecc_curve *curve, const uint8_t *d, size_t d_length);

// q = d * G, uncompressed (point bytes long). 0, with q untouched, when d
// fails corvane_ecc_scalar_check. Constant-time in d: no branch and no memory
// index depends on its bits.
int corvane_ecc_public_from_private(const corvane_ecc_curve *curve, uint8_t *q, const uint8_t *d,
                                    size_t d_length);

#endif
