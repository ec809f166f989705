// SPDX-License-Identifier: MIT
#include "ostrand/rsa.h"

#include <initializer_list>
#include <utility>

#include "corvane/declassify.h"
#include "ostrand/bignum_ct.h"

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

// Every number but n and e is secret, so the arithmetic is the constant-time
// one, and each outcome is declassified only as the verdict on the key.
int corvane_rsa_keypair_check(const corvane_rsa_public_key *pub,
                              const corvane_rsa_private_key *priv) {
  static const uint8_t one_byte = 1;
  const corvane_bignum one = {const_cast<uint8_t *>(&one_byte), 1};
  // p, q > 1 (whether the key is valid is public); e odd and > 1.
  if (!corvane_declassify(corvane_bignum_ct_less(&one, &priv->p) &
                          corvane_bignum_ct_less(&one, &priv->q)) ||
      !corvane_bignum_is_odd(&pub->e) || corvane_bignum_is_one(&pub->e))
    return CORVANE_KEY_INVALID_KEY;
  // n = p q (whether the halves match is public).
  corvane_bignum_scoped t, p1, q1, ed;
  if (!corvane_bignum_ct_mul(&t, &priv->p, &priv->q)) return CORVANE_KEY_NO_MEMORY;
  if (!corvane_declassify(corvane_bignum_ct_equal(&t, &pub->n))) return CORVANE_KEY_MISMATCH;
  // The moduli below are at least 1, so only memory can fail them. The
  // residues are checked by exact division, not computed: x = d mod m
  // exactly when x < m, x <= d and m divides d - x.
  if (!corvane_bignum_ct_sub_one(&p1, &priv->p) || !corvane_bignum_ct_sub_one(&q1, &priv->q))
    return CORVANE_KEY_NO_MEMORY;
  // e d = 1 modulo p - 1 and modulo q - 1 (d and e positive, so e d - 1
  // is not negative).
  if (!corvane_bignum_ct_mul(&ed, &pub->e, &priv->d) || !corvane_bignum_ct_sub_one(&ed, &ed))
    return CORVANE_KEY_NO_MEMORY;
  int match = 1, divides;
  for (const corvane_bignum *m : {&p1, &q1}) {
    if (!corvane_bignum_ct_divides(&divides, m, &ed)) return CORVANE_KEY_NO_MEMORY;
    match &= divides;
  }
  // Whether the halves match is public.
  if (!corvane_declassify(match)) return CORVANE_KEY_MISMATCH;
  // a = d mod (p - 1), b = d mod (q - 1).
  int valid = 1;
  const std::pair<const corvane_bignum *, const corvane_bignum *> exponents[] = {{&priv->a, &p1},
                                                                                 {&priv->b, &q1}};
  for (const auto &[x, m] : exponents) {
    if (!corvane_bignum_ct_sub(&t, &priv->d, x) || !corvane_bignum_ct_divides(&divides, m, &t))
      return CORVANE_KEY_NO_MEMORY;
    valid &= corvane_bignum_ct_less(x, m) & (1 ^ corvane_bignum_ct_less(&priv->d, x)) & divides;
  }
  // c = q^-1 mod p: below p, and p divides c q - 1 (c and q positive).
  if (!corvane_bignum_ct_mul(&t, &priv->c, &priv->q) || !corvane_bignum_ct_sub_one(&t, &t) ||
      !corvane_bignum_ct_divides(&divides, &priv->p, &t))
    return CORVANE_KEY_NO_MEMORY;
  valid &= corvane_bignum_ct_less(&priv->c, &priv->p) & divides;
  // Whether the key is valid is public.
  return corvane_declassify(valid) ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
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
