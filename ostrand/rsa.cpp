// SPDX-License-Identifier: MIT
#include "ostrand/rsa.h"

#include <initializer_list>

void corvane_rsa_public_key_init(corvane_rsa_public_key *key) {
  corvane_bignum_init(&key->n);
  corvane_bignum_init(&key->e);
}

void corvane_rsa_public_key_clear(corvane_rsa_public_key *key) {
  corvane_bignum_clear(&key->n);
  corvane_bignum_clear(&key->e);
}

void corvane_rsa_private_key_init(corvane_rsa_private_key *key) {
  for (corvane_bignum *x : {&key->d, &key->p, &key->q, &key->a, &key->b, &key->c})
    corvane_bignum_init(x);
}

void corvane_rsa_private_key_clear(corvane_rsa_private_key *key) {
  for (corvane_bignum *x : {&key->d, &key->p, &key->q, &key->a, &key->b, &key->c})
    corvane_bignum_clear(x);
}

int corvane_rsa_public_key_from_der(corvane_rsa_public_key *pub, unsigned limit,
                                    corvane_der_cursor bytes) {
  corvane_bignum *const numbers[] = {&pub->n, &pub->e};
  return corvane_bignum_sequence_from_der(numbers, 2, limit, 0, bytes);
}

int corvane_rsa_private_key_from_der(corvane_rsa_public_key *pub, corvane_rsa_private_key *priv,
                                     unsigned limit, corvane_der_cursor bytes) {
  corvane_bignum *const numbers[] = {&pub->n,  &pub->e,  &priv->d, &priv->p,
                                     &priv->q, &priv->a, &priv->b, &priv->c};
  // Version 0 has two primes; version 1 adds more, which this record cannot hold.
  return corvane_bignum_sequence_from_der(numbers, 8, limit, 1, bytes);
}

int corvane_rsa_keypair_to_sexp(corvane_buffer *buffer, const char *algorithm,
                                const corvane_rsa_public_key *pub,
                                const corvane_rsa_private_key *priv) {
  if (!algorithm) algorithm = "rsa-pkcs1";
  if (!priv) {
    const corvane_sexp_field fields[] = {{"n", pub->n.length, pub->n.data},
                                         {"e", pub->e.length, pub->e.data}};
    return corvane_sexp_put_key(buffer, "public-key", algorithm, 2, fields);
  }
  const corvane_sexp_field fields[] = {
      {"n", pub->n.length, pub->n.data},   {"e", pub->e.length, pub->e.data},
      {"d", priv->d.length, priv->d.data}, {"p", priv->p.length, priv->p.data},
      {"q", priv->q.length, priv->q.data}, {"a", priv->a.length, priv->a.data},
      {"b", priv->b.length, priv->b.data}, {"c", priv->c.length, priv->c.data}};
  return corvane_sexp_put_key(buffer, "private-key", algorithm, 8, fields);
}
