// SPDX-License-Identifier: MIT
// One record for a key of any type the containers hold, the containers of
// one algorithm alone (PKCS#1, DSA in the OpenSSL layout), and the key's
// S-expression.
#ifndef OSTRAND_KEY_H
#define OSTRAND_KEY_H

#include <cstddef>
#include <cstdint>

#include "corvane/buffer.h"
#include "corvane/scoped.h"
#include "ostrand/dsa.h"
#include "ostrand/ec_key.h"
#include "ostrand/key_status.h"
#include "ostrand/rsa.h"

enum corvane_key_type : int {
  CORVANE_KEY_NONE = 0,  // not known yet
  CORVANE_KEY_RSA,
  CORVANE_KEY_DSA,
  CORVANE_KEY_EC,  // a named Weierstrass curve
  CORVANE_KEY_ED25519,
  CORVANE_KEY_X25519,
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
using corvane_key_scoped = corvane_scoped<corvane_key, corvane_key_init, corvane_key_clear>;

// Whether two keys have the same type and public half.
bool corvane_key_same_public(const corvane_key *a, const corvane_key *b);

// The containers that hold one algorithm's key and nothing else, each
// exactly the `length` bytes at `data`, filling a key initialised by the
// caller: PKCS#1 RSAPrivateKey and RSAPublicKey, and a DSA private key in
// the OpenSSL layout. A corvane_key_status: OK, INVALID_KEY or NO_MEMORY.
int corvane_pkcs1_private_key_from_der(corvane_key *key, size_t length, const uint8_t *data);
int corvane_pkcs1_public_key_from_der(corvane_key *key, size_t length, const uint8_t *data);
int corvane_openssl_dsa_key_from_der(corvane_key *key, size_t length, const uint8_t *data);

// Appends the key's S-expression: the private key when it has one, else the
// public key. 1 on success, 0 when memory is exhausted.
int corvane_key_to_sexp(corvane_buffer *buffer, const corvane_key *key);
// The public half alone.
int corvane_key_public_to_sexp(corvane_buffer *buffer, const corvane_key *key);

#endif
