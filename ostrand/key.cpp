// SPDX-License-Identifier: MIT
#include "ostrand/key.h"

#include <cstring>

#include "corvane/wipe.h"

// Manages the life of one key record, which has room for the numbers of each algorithm while
// `type` says which part counts. A caller initialises the record, lets a reader fill it, then
// compares it, writes it as an S-expression or clears it. The DER readers here set `type` before
// they parse, so a record whose reading failed still tells what kind of key was expected.
void corvane_key_init(corvane_key *key) {
  key->type = CORVANE_KEY_NONE;
  key->has_private = 0;
  corvane_rsa_public_key_init(&key->rsa);
  corvane_rsa_private_key_init(&key->rsa_private);
  corvane_dsa_public_key_init(&key->dsa);
  corvane_dsa_private_key_init(&key->dsa_private);
  key->ecc.curve = nullptr;
  key->ecc.q_length = 0;
  key->ecc.d_length = 0;
}

// Clears the parts of all algorithms whatever `type` says, so a record left half filled by a
// failed reader is covered too. The whole `d` array is wiped, not just its first d_length bytes;
// `type` keeps its value.
void corvane_key_clear(corvane_key *key) {
  corvane_rsa_public_key_clear(&key->rsa);
  corvane_rsa_private_key_clear(&key->rsa_private);
  corvane_dsa_public_key_clear(&key->dsa);
  corvane_dsa_private_key_clear(&key->dsa_private);
  corvane_wipe(key->ecc.d, sizeof key->ecc.d);
  key->ecc.q_length = 0;
  key->ecc.d_length = 0;
}

// Private halves and has_private play no part, so a private key matches its own public key. Two
// records of type CORVANE_KEY_NONE count as different.
bool corvane_key_same_public(const corvane_key *a, const corvane_key *b) {
  if (a->type != b->type) return false;
  auto same = [](const corvane_bignum &x, const corvane_bignum &y) {
    return corvane_bignum_cmp(&x, &y) == 0;
  };
  switch (a->type) {
    case CORVANE_KEY_RSA:
      return same(a->rsa.n, b->rsa.n) && same(a->rsa.e, b->rsa.e);
    case CORVANE_KEY_DSA:
      return same(a->dsa.p, b->dsa.p) && same(a->dsa.q, b->dsa.q) && same(a->dsa.g, b->dsa.g) &&
             same(a->dsa.y, b->dsa.y);
    case CORVANE_KEY_EC:
    case CORVANE_KEY_ED25519:
    // Curves are compared by address. The length test must come before memcmp, which reads a's
    // q_length bytes from both arrays.
    case CORVANE_KEY_X25519:
      // Points are kept in one form, decompressed at the curve's width.
      return a->ecc.curve == b->ecc.curve && a->ecc.q_length == b->ecc.q_length &&
             memcmp(a->ecc.q, b->ecc.q, a->ecc.q_length) == 0;
    case CORVANE_KEY_NONE:
      break;
  }
  return false;
}

int corvane_pkcs1_private_key_from_der(corvane_key *key, size_t length, const uint8_t *data) {
  key->type = CORVANE_KEY_RSA;
  key->has_private = 1;
  int status = corvane_rsa_private_key_from_der(&key->rsa, &key->rsa_private, 0, {data, length});
  // The pair check needs all the numbers, so it runs after a successful parse; a parse error is
  // returned unchanged.
  return status == CORVANE_KEY_OK ? corvane_rsa_keypair_check(&key->rsa, &key->rsa_private)
                                  : status;
}

int corvane_pkcs1_public_key_from_der(corvane_key *key, size_t length, const uint8_t *data) {
  key->type = CORVANE_KEY_RSA;
  return corvane_rsa_public_key_from_der(&key->rsa, 0, {data, length});
}

int corvane_openssl_dsa_key_from_der(corvane_key *key, size_t length, const uint8_t *data) {
  key->type = CORVANE_KEY_DSA;
  key->has_private = 1;
  int status =
      corvane_dsa_openssl_private_key_from_der(&key->dsa, &key->dsa_private, 0, {data, length});
  // This layout stores y beside x: they must be one key pair.
  return status == CORVANE_KEY_OK ? corvane_dsa_keypair_check(&key->dsa, &key->dsa_private)
                                  : status;
}

// A type of CORVANE_KEY_NONE gives 0, the same result as exhausted memory.
static int key_to_sexp(corvane_buffer *buffer, const corvane_key *key, int with_private) {
  switch (key->type) {
    case CORVANE_KEY_RSA:
      return corvane_rsa_keypair_to_sexp(buffer, nullptr, &key->rsa,
                                         with_private ? &key->rsa_private : nullptr);
    case CORVANE_KEY_DSA:
      return corvane_dsa_keypair_to_sexp(buffer, nullptr, &key->dsa,
                                         with_private ? &key->dsa_private : nullptr);
    case CORVANE_KEY_EC:
    case CORVANE_KEY_ED25519:
    case CORVANE_KEY_X25519:
      return corvane_ecc_key_to_sexp(buffer, key, with_private);
    case CORVANE_KEY_NONE:
      break;
  }
  return 0;
}

int corvane_key_to_sexp(corvane_buffer *buffer, const corvane_key *key) {
  return key_to_sexp(buffer, key, key->has_private);
}

int corvane_key_public_to_sexp(corvane_buffer *buffer, const corvane_key *key) {
  return key_to_sexp(buffer, key, 0);
}
