// SPDX-License-Identifier: MIT
#include "ostrand/key.h"

#include "corvane/wipe.h"
#include "ostrand/ec_key.h"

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

void corvane_key_clear(corvane_key *key) {
  corvane_rsa_public_key_clear(&key->rsa);
  corvane_rsa_private_key_clear(&key->rsa_private);
  corvane_dsa_public_key_clear(&key->dsa);
  corvane_dsa_private_key_clear(&key->dsa_private);
  corvane_wipe(key->ecc.d, sizeof key->ecc.d);
  key->ecc.q_length = 0;
  key->ecc.d_length = 0;
}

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
