// SPDX-License-Identifier: MIT
// Elliptic-curve, Ed25519 and X25519 keys: the checks every public key
// passes, the public key derived from a private one and compared with a
// stored one, SEC1 ECPrivateKey, and the S-expressions.
#ifndef OSTRAND_EC_KEY_H
#define OSTRAND_EC_KEY_H

#include <cstddef>
#include <cstdint>

#include "corvane/buffer.h"
#include "ostrand/asn1_der.h"
#include "ostrand/curve/ecc.h"
#include "ostrand/key_status.h"

// The elliptic-curve part of a key record: sizes fit the widest curve, P-521.
constexpr size_t CORVANE_ECC_MAX_POINT = 1 + 2 * 66, CORVANE_ECC_MAX_SCALAR = 66;
struct corvane_ecc_key {
  const corvane_ecc_curve *curve;  // EC keys only
  // EC: 04 || X || Y at the curve's width; Ed25519 and X25519: the 32 bytes.
  // q_length 0: none.
  uint8_t q[CORVANE_ECC_MAX_POINT];
  size_t q_length;
  // EC: the scalar at the curve's width, big-endian; Ed25519: the seed;
  // X25519: the private key as stored. d_length 0: none.
  uint8_t d[CORVANE_ECC_MAX_SCALAR];
  size_t d_length;
};

// The key record of any type (ostrand/key.h), whose `ecc` part the calls
// below fill.
struct corvane_key;

// In the first three calls the key's type (and for EC its curve) is set
// already; every result is a corvane_key_status.

// Stores a public key: a SEC1 point for EC (a compressed one is
// decompressed), the 32 bytes for Ed25519 and X25519. Refused unless it is
// a point of the curve (EC, Ed25519) or a canonical u-coordinate (X25519).
int corvane_ecc_key_set_public(corvane_key *key, size_t length, const uint8_t *data);

// Stores a private key, d big-endian for EC (at most the curve's width, in
// 1 .. n-1), 32 bytes for Ed25519 and X25519, and derives its public key.
// When `stored` is not null it is the public key the container holds too,
// which must pass corvane_ecc_key_set_public and equal the derived one.
int corvane_ecc_key_set_private(corvane_key *key, size_t length, const uint8_t *d,
                                size_t stored_length, const uint8_t *stored);

// Whether `stored`, a public key in the form corvane_ecc_key_set_public
// takes, is valid and equal to the key's public key: OK, INVALID_KEY (wrong
// size), INVALID_POINT or MISMATCH.
int corvane_ecc_key_check_public(const corvane_key *key, size_t length, const uint8_t *stored);

// ECParameters as a named curve's OBJECT IDENTIFIER and nothing after it:
// `params` holds them (SEC1's [0] field, or what follows the algorithm in
// PKCS#8's AlgorithmIdentifier). OK with *curve set; UNSUPPORTED_CURVE for
// explicit parameters, the inherited curve (NULL) and curves not known;
// INVALID_OBJECT for anything else, which each caller words for itself.
int corvane_ec_parameters_from_der(corvane_der_cursor params, const corvane_ecc_curve **curve);

// A SEC1 ECPrivateKey, SEQUENCE { 1, OCTET STRING d, [0] curve OPTIONAL,
// [1] public key OPTIONAL }, filling an EC key. `curve` is the curve the
// surrounding container names, or null for a key standing alone, which must
// then name its curve; when both name one they must agree.
int corvane_ec_private_key_from_der(corvane_key *key, const corvane_ecc_curve *curve, size_t length,
                                    const uint8_t *data);

// Appends the key's S-expression, with its private part when `with_private`:
//   (public-key(ecc(curve NAME)(q 04XY)))        (... (d D)) for the private key
//   (public-key(ecc(curve Ed25519)(flags eddsa)(q 40Q)))           (... (d SEED))
//   (public-key(ecc(curve Curve25519)(flags djb-tweak)(q 40Q)))    (... (d K))
// 1 on success, 0 when memory is exhausted.
int corvane_ecc_key_to_sexp(corvane_buffer *buffer, const corvane_key *key, int with_private);

#endif
