// SPDX-License-Identifier: MIT
#include "ostrand/dsa.h"

#include <initializer_list>

#include "corvane/declassify.h"
#include "ostrand/bignum_ct.h"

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

int corvane_dsa_params_from_der(corvane_dsa_public_key *pub, unsigned limit,
                                corvane_der_cursor params) {
  corvane_bignum *const numbers[] = {&pub->p, &pub->q, &pub->g};
  int status = corvane_bignums_from_der(numbers, 3, limit, &params);
  if (status != CORVANE_KEY_OK) return status;
  // Nothing after g.
  return corvane_der_end(&params) ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
}

// The bytes are exactly one key integer.
static int integer_alone(corvane_bignum *x, unsigned limit, corvane_der_cursor bytes) {
  int status = corvane_bignum_from_der(x, limit, &bytes);
  if (status != CORVANE_KEY_OK) return status;
  return corvane_der_end(&bytes) ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
}

int corvane_dsa_public_key_from_der(corvane_dsa_public_key *pub, unsigned limit,
                                    corvane_der_cursor bytes) {
  return integer_alone(&pub->y, limit, bytes);
}

int corvane_dsa_openssl_private_key_from_der(corvane_dsa_public_key *pub,
                                             corvane_dsa_private_key *priv, unsigned limit,
                                             corvane_der_cursor bytes) {
  corvane_bignum *const numbers[] = {&pub->p, &pub->q, &pub->g, &pub->y, &priv->x};
  // The layout has only ever had version 0.
  return corvane_bignum_sequence_from_der(numbers, 5, limit, 1, bytes);
}

static constexpr size_t kMaxPBits = 16384, kMaxQBits = 512;

// 1 < g < p, q divides p - 1, and p is odd (as a prime above 2 is, and as
// the constant-time power needs): a corvane_key_status. All public.
static int check_params(const corvane_dsa_public_key *pub) {
  static const uint8_t one_byte = 1;
  const corvane_bignum one = {const_cast<uint8_t *>(&one_byte), 1};
  if (corvane_bignum_cmp(&pub->g, &one) <= 0 || corvane_bignum_cmp(&pub->g, &pub->p) >= 0 ||
      !corvane_bignum_is_odd(&pub->p))
    return CORVANE_KEY_INVALID_KEY;
  // p and q were read as positive numbers, so only memory can fail these.
  corvane_bignum_scoped p1;
  if (!corvane_bignum_sub_one(&p1, &pub->p) || !corvane_bignum_mod(&p1, &p1, &pub->q))
    return CORVANE_KEY_NO_MEMORY;
  return corvane_bignum_bits(&p1) == 0 ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
}

// y = g^x mod p for an x already read, with 0 < x < q: a corvane_key_status.
static int compute_public_value(corvane_bignum *y, const corvane_dsa_public_key *pub,
                                const corvane_dsa_private_key *priv) {
  // x is a residue mod q, and not 0 (which the positive reading refuses).
  // Whether the key is valid is public.
  if (!corvane_declassify(corvane_bignum_ct_less(&priv->x, &pub->q)))
    return CORVANE_KEY_INVALID_KEY;
  // Computing y costs two products of p's size per bit of x, which grows
  // with the cube of the key's size: parameters beyond any DSA key in use
  // (FIPS 186 stops at 3072 and 256 bits) are refused, so that no key can
  // hold the program for hours.
  if (corvane_bignum_bits(&pub->p) > kMaxPBits || corvane_bignum_bits(&pub->q) > kMaxQBits)
    return CORVANE_KEY_INVALID_KEY;
  int status = check_params(pub);
  if (status != CORVANE_KEY_OK) return status;
  // x < q, so x's stored bytes past q's length are zero: the power runs
  // over q's length, which is public, not over x's, which may be longer.
  size_t q_bytes = (corvane_bignum_bits(&pub->q) + 7) / 8;
  corvane_bignum x = priv->x;
  if (x.length > q_bytes) {
    x.data += x.length - q_bytes;
    x.length = q_bytes;
  }
  // p was read as a positive number and is odd, so only memory can fail
  // the power.
  if (!corvane_bignum_ct_powm(y, &pub->g, &x, &pub->p)) return CORVANE_KEY_NO_MEMORY;
  // The public value is public.
  CORVANE_DECLASSIFY(y->data, y->length);
  // y = 0 would mean g is a multiple of p: no key, and no positive number.
  return corvane_bignum_bits(y) != 0 ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
}

int corvane_dsa_private_value_from_der(corvane_dsa_public_key *pub, corvane_dsa_private_key *priv,
                                       unsigned limit, corvane_der_cursor bytes) {
  int status = integer_alone(&priv->x, limit, bytes);
  if (status != CORVANE_KEY_OK) return status;
  return compute_public_value(&pub->y, pub, priv);
}

int corvane_dsa_private_check(const corvane_dsa_public_key *pub,
                              const corvane_dsa_private_key *priv) {
  // Whether the key is valid is public.
  if (!corvane_declassify(corvane_bignum_ct_less(&priv->x, &pub->q)))
    return CORVANE_KEY_INVALID_KEY;
  return check_params(pub);
}

int corvane_dsa_keypair_check(const corvane_dsa_public_key *pub,
                              const corvane_dsa_private_key *priv) {
  corvane_bignum_scoped y;
  int status = compute_public_value(&y, pub, priv);
  if (status != CORVANE_KEY_OK) return status;
  return corvane_bignum_cmp(&y, &pub->y) == 0 ? CORVANE_KEY_OK : CORVANE_KEY_MISMATCH;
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
