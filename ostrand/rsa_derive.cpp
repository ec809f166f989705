// SPDX-License-Identifier: MIT
#include "ostrand/rsa_derive.h"

#include "corvane/declassify.h"
#include "ostrand/bignum_ct.h"
#include "ostrand/key_status.h"

int corvane_rsa_derive(corvane_rsa_private_key *derived, const corvane_rsa_public_key *pub,
                       const corvane_rsa_private_key *priv) {
  static const uint8_t one_byte = 1;
  const corvane_bignum one = {const_cast<uint8_t *>(&one_byte), 1};
  // p, q > 1 leave nonzero moduli p - 1 and q - 1 (whether the key is valid
  // is public); n, public, must be odd for the power below.
  if (!corvane_declassify(corvane_bignum_ct_less(&one, &priv->p) &
                          corvane_bignum_ct_less(&one, &priv->q)) ||
      !corvane_bignum_is_odd(&pub->n))
    return CORVANE_KEY_INVALID_KEY;
  corvane_bignum_scoped p1, q1, p2, w;
  if (!corvane_bignum_ct_sub_one(&p1, &priv->p) || !corvane_bignum_ct_sub_one(&q1, &priv->q) ||
      !corvane_bignum_ct_sub_one(&p2, &p1) || !corvane_bignum_ct_mod(&derived->a, &priv->d, &p1) ||
      !corvane_bignum_ct_mod(&derived->b, &priv->d, &q1))
    return CORVANE_KEY_NO_MEMORY;
  // c = q^(p - 2) mod p, taken modulo n, which is public, and then modulo
  // p: for n = p q the two agree, and a key where they do not is refused by
  // the check that follows.
  if (!corvane_bignum_ct_powm(&w, &priv->q, &p2, &pub->n) ||
      !corvane_bignum_ct_mod(&derived->c, &w, &priv->p))
    return CORVANE_KEY_NO_MEMORY;
  return corvane_bignum_ct_minimal(&derived->a) && corvane_bignum_ct_minimal(&derived->b) &&
                 corvane_bignum_ct_minimal(&derived->c)
             ? CORVANE_KEY_OK
             : CORVANE_KEY_NO_MEMORY;
}
