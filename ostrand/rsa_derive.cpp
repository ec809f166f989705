// SPDX-License-Identifier: MIT
#include "ostrand/rsa_derive.h"

#include "ostrand/key_status.h"

int corvane_rsa_derive(corvane_rsa_private_key *derived, const corvane_rsa_private_key *priv) {
  corvane_bignum_scoped p1, q1, p2;
  if (!corvane_bignum_sub_one(&p1, &priv->p) || !corvane_bignum_sub_one(&q1, &priv->q))
    return CORVANE_KEY_NO_MEMORY;
  // Primes below 3 leave no modulus for the exponents, nor p - 2 for the
  // inverse.
  if (corvane_bignum_bits(&p1) < 2 || corvane_bignum_bits(&q1) < 2) return CORVANE_KEY_INVALID_KEY;
  // c = q^(p - 2) mod p, p being prime.
  if (!corvane_bignum_sub_one(&p2, &p1) || !corvane_bignum_mod(&derived->a, &priv->d, &p1) ||
      !corvane_bignum_mod(&derived->b, &priv->d, &q1) ||
      !corvane_bignum_powm(&derived->c, &priv->q, &p2, &priv->p))
    return CORVANE_KEY_NO_MEMORY;
  return CORVANE_KEY_OK;
}
