// SPDX-License-Identifier: MIT
// One record for a key of any type the containers hold, with what went
// wrong when a container could not be read, and the key's S-expression.
#ifndef CRYPTO_KEY_H
#define CRYPTO_KEY_H

#include <cstddef>
#include <cstdint>

#include "corvane/buffer.h"
#include "ostrand/curve/ecc.h"
#include "ostrand/dsa.h"
#include "ostrand/rsa.h"

enum corvane_key_type : int {
  CORVANE_KEY_NONE = 0,  // not known yet
  CORVANE_KEY_RSA,
  CORVANE_KEY_DSA,
  CORVANE_KEY_EC,  // a named Weierstrass curve
  CORVANE_KEY_ED25519,
  CORVANE_KEY_X25519,
};

// Results of reading a container; the caller words the message.
enum corvane_key_status : int {
  CORVANE_KEY_OK = 0,
  CORVANE_KEY_INVALID_OBJECT,         // the container's own structure
  CORVANE_KEY_UNSUPPORTED_ALGORITHM,  // an algorithm identifier or key type we do not read
  CORVANE_KEY_INVALID_KEY,            // the key inside, for the type in `type`
  CORVANE_KEY_UNSUPPORTED_CURVE,      // explicit parameters or an unknown curve
  CORVANE_KEY_NO_CURVE,               // a SEC1 key standing alone without its curve
  CORVANE_KEY_INVALID_POINT,          // a public key that is no point of its curve
  CORVANE_KEY_INVALID_SCALAR,         // a private scalar outside 1 .. n-1
  CORVANE_KEY_MISMATCH,               // stored and derived public keys differ
  CORVANE_KEY_ENCRYPTED,              // a cipher other than "none"
  CORVANE_KEY_BAD_CHECK,              // OpenSSH check numbers differ
  CORVANE_KEY_BAD_PADDING,            // OpenSSH padding other than 1, 2, 3, ...
  CORVANE_KEY_TYPE_MISMATCH,          // an OpenSSH line's type is not its blob's
};

// The elliptic-curve part: sizes fit the widest curve, P-521.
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

struct corvane_key {
  corvane_key_type type;
  int has_private;
  corvane_rsa_public_key rsa;
  corvane_rsa_private_key rsa_private;
  corvane_dsa_public_key dsa;
  corvane_dsa_private_key dsa_private;
  corvane_ecc_key ecc;  // EC, Ed25519 and X25519
};

void corvane_key_init(corvane_key *key);
// Releases the numbers and wipes the private parts.
void corvane_key_clear(corvane_key *key);

// Appends the key's S-expression: the private key when it has one, else the
// public key. 1 on success, 0 when memory is exhausted.
int corvane_key_to_sexp(corvane_buffer *buffer, const corvane_key *key);
// The public half alone.
int corvane_key_public_to_sexp(corvane_buffer *buffer, const corvane_key *key);

#endif
