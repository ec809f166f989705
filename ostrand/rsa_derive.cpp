// SPDX-License-Identifier: MIT
#include "ostrand/rsa_derive.h"

#include "corvane/declassify.h"
#include "ostrand/bignum_ct.h"
#include "ostrand/key_status.h"

static const uint8_t one_byte = 1;
static const corvane_bignum one_ = {const_cast<uint8_t *>(&one_byte), 1};

// d and the primes are secret: constant-time arithmetic throughout.
int corvane_rsa_derive(corvane_rsa_private_key *derived, const corvane_rsa_private_key *priv) {
  corvane_bignum_scoped p1, q1, p2;
  if (!corvane_bignum_ct_sub_one(&p1, &priv->p) || !corvane_bignum_ct_sub_one(&q1, &priv->q))
    return CORVANE_KEY_NO_MEMORY;
  // Primes below 3 leave no modulus for the exponents, nor p - 2 for the
  // inverse. Whether the key is valid is public.
  if (corvane_declassify(static_cast<int>(corvane_bignum_ct_bits(&p1) < 2) |
                         static_cast<int>(corvane_bignum_ct_bits(&q1) < 2)))
    return CORVANE_KEY_INVALID_KEY;
  // c = q^(p - 2) mod p, p being prime (and odd, above 2).
  if (!corvane_bignum_ct_sub_one(&p2, &p1) || !corvane_bignum_ct_mod(&derived->a, &priv->d, &p1) ||
      !corvane_bignum_ct_mod(&derived->b, &priv->d, &q1) ||
      !corvane_bignum_ct_minimal(&derived->a) || !corvane_bignum_ct_minimal(&derived->b))
    return CORVANE_KEY_NO_MEMORY;
  // An even p is no prime, and the power needs an odd modulus: c is then
  // left zero, which the key check refuses after the checks before it.
  // Whether p is odd is public, as it is for every prime of a valid key.
  if (!corvane_declassify(corvane_bignum_is_odd(&priv->p)))
    return corvane_bignum_ct_sub_one(&derived->c, &one_) ? CORVANE_KEY_OK : CORVANE_KEY_NO_MEMORY;
  if (!corvane_bignum_ct_powm(&derived->c, &priv->q, &p2, &priv->p)) return CORVANE_KEY_NO_MEMORY;
  return CORVANE_KEY_OK;
}
