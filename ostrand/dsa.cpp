// SPDX-License-Identifier: MIT
#include "ostrand/dsa.h"

#include <initializer_list>

void corvane_dsa_public_key_init(corvane_dsa_public_key *key) {
  for (corvane_bignum *x : {&key->p, &key->q, &key->g, &key->y}) corvane_bignum_init(x);
}

void corvane_dsa_public_key_clear(corvane_dsa_public_key *key) {
  for (corvane_bignum *x : {&key->p, &key->q, &key->g, &key->y}) corvane_bignum_clear(x);
}

void corvane_dsa_private_key_init(corvane_dsa_private_key *key) {
  corvane_bignum_init(&key->x);
}

void corvane_dsa_private_key_clear(corvane_dsa_private_key *key) {
  corvane_bignum_clear(&key->x);
}

int corvane_dsa_params_from_der_iterator(corvane_dsa_public_key *pub, unsigned limit,
                                         corvane_asn1_der_iterator *i) {
  corvane_bignum *const numbers[] = {&pub->p, &pub->q, &pub->g};
  return corvane_bignums_from_der_iterator(numbers, 3, limit, i) &&
         corvane_asn1_der_iterator_next(i) == CORVANE_ASN1_ITERATOR_END;
}

// The iterator's current element is a key integer and the last at its level.
static int last_integer_from_der_iterator(corvane_bignum *x, unsigned limit,
                                          corvane_asn1_der_iterator *i) {
  return corvane_bignum_from_der_iterator(x, limit, i) &&
         corvane_asn1_der_iterator_next(i) == CORVANE_ASN1_ITERATOR_END;
}

int corvane_dsa_public_key_from_der_iterator(corvane_dsa_public_key *pub, unsigned limit,
                                             corvane_asn1_der_iterator *i) {
  return last_integer_from_der_iterator(&pub->y, limit, i);
}

int corvane_openssl_provate_key_from_der(corvane_dsa_public_key *pub, corvane_dsa_private_key *priv,
                                         unsigned limit, size_t length, const uint8_t *data) {
  corvane_bignum *const numbers[] = {&pub->p, &pub->q, &pub->g, &pub->y, &priv->x};
  corvane_asn1_der_iterator i;
  // The key's SEQUENCE must be the last element, so no bytes follow the
  // object; the layout has only ever had version 0.
  return corvane_asn1_der_iterator_first(&i, length, data) == CORVANE_ASN1_ITERATOR_CONSTRUCTED &&
         corvane_bignum_sequence_from_der_iterator(numbers, 5, limit, 1, &i);
}

static constexpr size_t kMaxPBits = 16384, kMaxQBits = 512;

// y = g^x mod p for an x already read, with 0 < x < q.
static int compute_public_value(corvane_bignum *y, const corvane_dsa_public_key *pub,
                                const corvane_dsa_private_key *priv) {
  // x is a residue mod q, and not 0 (which the positive reading refuses).
  if (corvane_bignum_cmp(&priv->x, &pub->q) >= 0) return 0;
  // Computing y costs two products of p's size per bit of x, which grows
  // with the cube of the key's size: parameters beyond any DSA key in use
  // (FIPS 186 stops at 3072 and 256 bits) are refused, so that no key can
  // hold the program for hours.
  if (corvane_bignum_bits(&pub->p) > kMaxPBits || corvane_bignum_bits(&pub->q) > kMaxQBits)
    return 0;
  // y = 0 would mean g is a multiple of p: no key, and no positive number.
  return corvane_bignum_powm(y, &pub->g, &priv->x, &pub->p) && corvane_bignum_bits(y) != 0;
}

int corvane_dsa_private_value_from_der(corvane_dsa_public_key *pub, corvane_dsa_private_key *priv,
                                       unsigned limit, size_t length, const uint8_t *data) {
  corvane_asn1_der_iterator i;
  if (corvane_asn1_der_iterator_first(&i, length, data) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      !last_integer_from_der_iterator(&priv->x, limit, &i))
    return 0;
  return compute_public_value(&pub->y, pub, priv);
}

int corvane_dsa_keypair_check(const corvane_dsa_public_key *pub,
                              const corvane_dsa_private_key *priv) {
  corvane_bignum y;
  corvane_bignum_init(&y);
  int result = compute_public_value(&y, pub, priv) ? corvane_bignum_cmp(&y, &pub->y) == 0 : -1;
  corvane_bignum_clear(&y);
  return result;
}

int corvane_dsa_keypair_to_sexp(corvane_buffer *buffer, const char *algorithm,
                                const corvane_dsa_public_key *pub,
                                const corvane_dsa_private_key *priv) {
  if (!algorithm) algorithm = "dsa";
  const corvane_sexp_field fields[] = {
      {"p", pub->p.length, pub->p.data},
      {"q", pub->q.length, pub->q.data},
      {"g", pub->g.length, pub->g.data},
      {"y", pub->y.length, pub->y.data},
      priv ? corvane_sexp_field{"x", priv->x.length, priv->x.data} : corvane_sexp_field{}};
  return corvane_sexp_put_key(buffer, priv ? "private-key" : "public-key", algorithm, priv ? 5 : 4,
                              fields);
}
