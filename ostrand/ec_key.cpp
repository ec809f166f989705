// SPDX-License-Identifier: MIT
#include "ostrand/ec_key.h"

#include <cstring>

#include "corvane/declassify.h"
#include "corvane/wipe.h"
#include "ostrand/asn1_der.h"
#include "ostrand/bignum_ct.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/curve/x25519.h"
#include "ostrand/key.h"
#include "ostrand/sexp_writer.h"

namespace {

// A public key in its stored form, as the key keeps it: checked and, for EC,
// decompressed. `out` holds CORVANE_ECC_MAX_POINT bytes.
int decode_public(const corvane_key *key, size_t length, const uint8_t *data, uint8_t *out,
                  size_t *out_length) {
  switch (key->type) {
    case CORVANE_KEY_EC:
      if (!corvane_ecc_point_decode(key->ecc.curve, out, data, length))
        return CORVANE_KEY_INVALID_POINT;
      *out_length = corvane_ecc_point_bytes(key->ecc.curve);
      return CORVANE_KEY_OK;
    case CORVANE_KEY_ED25519:
    case CORVANE_KEY_X25519:
      if (length != CORVANE_ED25519_KEY_SIZE) return CORVANE_KEY_INVALID_KEY;
      if (key->type == CORVANE_KEY_ED25519 ? !corvane_ed25519_public_check(data)
                                           : !corvane_x25519_public_check(data))
        return CORVANE_KEY_INVALID_POINT;
      memcpy(out, data, length);
      *out_length = length;
      return CORVANE_KEY_OK;
    default:
      return CORVANE_KEY_INVALID_KEY;
  }
}

}  // namespace

int corvane_ecc_key_set_public(corvane_key *key, size_t length, const uint8_t *data) {
  return decode_public(key, length, data, key->ecc.q, &key->ecc.q_length);
}

int corvane_ecc_key_check_public(const corvane_key *key, size_t length, const uint8_t *stored) {
  uint8_t q[CORVANE_ECC_MAX_POINT];
  size_t q_length;
  int status = decode_public(key, length, stored, q, &q_length);
  if (status != CORVANE_KEY_OK) return status;
  return q_length == key->ecc.q_length && memcmp(q, key->ecc.q, q_length) == 0
             ? CORVANE_KEY_OK
             : CORVANE_KEY_MISMATCH;
}

int corvane_ecc_key_set_private(corvane_key *key, size_t length, const uint8_t *d,
                                size_t stored_length, const uint8_t *stored) {
  corvane_ecc_key *ecc = &key->ecc;
  if (key->type == CORVANE_KEY_EC) {
    size_t width = corvane_ecc_field_bytes(ecc->curve);
    if (length == 0 || length > width) return CORVANE_KEY_INVALID_KEY;
    // Whether the scalar is valid is public.
    if (!corvane_declassify(corvane_ecc_scalar_check(ecc->curve, d, length)))
      return CORVANE_KEY_INVALID_SCALAR;
    // Kept at the curve's width, as the containers store it.
    memset(ecc->d, 0, width - length);
    memcpy(ecc->d + width - length, d, length);
    ecc->d_length = width;
    // Whether the scalar is valid is public.
    if (!corvane_declassify(corvane_ecc_public_from_private(ecc->curve, ecc->q, ecc->d, width)))
      return CORVANE_KEY_INVALID_SCALAR;
    ecc->q_length = corvane_ecc_point_bytes(ecc->curve);
  } else {
    if (length != CORVANE_ED25519_KEY_SIZE) return CORVANE_KEY_INVALID_KEY;
    memcpy(ecc->d, d, length);
    ecc->d_length = length;
    if (key->type == CORVANE_KEY_ED25519)
      corvane_ed25519_public_from_seed(ecc->q, ecc->d);
    else
      corvane_x25519_public_from_private(ecc->q, ecc->d);
    ecc->q_length = CORVANE_X25519_KEY_SIZE;
  }
  // The public key is public.
  CORVANE_DECLASSIFY(ecc->q, ecc->q_length);
  key->has_private = 1;
  return stored ? corvane_ecc_key_check_public(key, stored_length, stored) : CORVANE_KEY_OK;
}

int corvane_ec_parameters_from_der(corvane_der_cursor params, const corvane_ecc_curve **curve) {
  corvane_der_cursor oid, other;
  unsigned type;
  if (corvane_der_get(&params, CORVANE_ASN1_IDENTIFIER, &oid)) {
    *curve = corvane_ecc_curve_by_oid(oid.data, oid.length);
    if (!*curve) return CORVANE_KEY_UNSUPPORTED_CURVE;
    return corvane_der_end(&params) ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_OBJECT;
  }
  // Explicit parameters (constructed) and the inherited curve (NULL) name
  // no curve that we know.
  if (corvane_der_get_any(&params, &type, &other) &&
      (type & CORVANE_ASN1_CONSTRUCTED || type == CORVANE_ASN1_NULL))
    return CORVANE_KEY_UNSUPPORTED_CURVE;
  return CORVANE_KEY_INVALID_OBJECT;
}

namespace {

// [0] and [1] of ECPrivateKey: explicitly tagged, so constructed.
constexpr unsigned kParametersTag = CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 0;
constexpr unsigned kPublicKeyTag = CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 1;

}  // namespace

int corvane_ec_private_key_from_der(corvane_key *key, const corvane_ecc_curve *curve, size_t length,
                                    const uint8_t *data) {
  corvane_der_cursor input = {data, length}, k, d, field, bits, stored = {nullptr, 0};
  uint32_t version;
  // The key is an EC key from here on, so that a refusal can name it.
  key->type = CORVANE_KEY_EC;
  // SEQUENCE { INTEGER 1, OCTET STRING d, ... }, and no bytes after it.
  if (!corvane_der_get(&input, CORVANE_ASN1_SEQUENCE, &k) || !corvane_der_end(&input) ||
      !corvane_der_get_uint32(&k, &version) || version != 1 ||
      !corvane_der_get(&k, CORVANE_ASN1_OCTETSTRING, &d))
    return CORVANE_KEY_INVALID_OBJECT;
  // [0] ECParameters OPTIONAL: a named curve.
  const corvane_ecc_curve *named = nullptr;
  if (corvane_der_get(&k, kParametersTag, &field)) {
    int status = corvane_ec_parameters_from_der(field, &named);
    if (status != CORVANE_KEY_OK) return status;
  }
  // [1] BIT STRING OPTIONAL: the public key, in whole bytes.
  bool has_public = corvane_der_get(&k, kPublicKeyTag, &field);
  if (has_public) {
    if (!corvane_der_get(&field, CORVANE_ASN1_BITSTRING, &bits) || !corvane_der_end(&field))
      return CORVANE_KEY_INVALID_OBJECT;
    if (!corvane_der_bit_string_bytes(&bits, &stored)) return CORVANE_KEY_INVALID_KEY;
  }
  if (!corvane_der_end(&k)) return CORVANE_KEY_INVALID_OBJECT;
  if (curve && named && curve != named) return CORVANE_KEY_INVALID_KEY;
  if (!curve) curve = named;
  if (!curve) return CORVANE_KEY_NO_CURVE;
  key->ecc.curve = curve;
  return corvane_ecc_key_set_private(key, d.length, d.data, stored.length,
                                     has_public ? stored.data : nullptr);
}

int corvane_ecc_key_to_sexp(corvane_buffer *buffer, const corvane_key *key, int with_private) {
  const corvane_ecc_key *ecc = &key->ecc;
  // Ed25519 and X25519 points carry the prefix 0x40 that marks their own
  // encoding; an EC point is already 04 || X || Y.
  uint8_t q[1 + CORVANE_ECC_MAX_POINT];
  size_t q_length = 0;
  if (key->type != CORVANE_KEY_EC) q[q_length++] = 0x40;
  memcpy(q + q_length, ecc->q, ecc->q_length);
  q_length += ecc->q_length;

  const char *curve = key->type == CORVANE_KEY_EC        ? corvane_ecc_curve_name(ecc->curve)
                      : key->type == CORVANE_KEY_ED25519 ? "Ed25519"
                                                         : "Curve25519";
  const char *flags = key->type == CORVANE_KEY_ED25519 ? "eddsa" : "djb-tweak";
  corvane_sexp_field fields[4];
  size_t count = 0;
  fields[count++] = {"curve", strlen(curve), reinterpret_cast<const uint8_t *>(curve)};
  if (key->type != CORVANE_KEY_EC)
    fields[count++] = {"flags", strlen(flags), reinterpret_cast<const uint8_t *>(flags)};
  fields[count++] = {"q", q_length, q};

  // An EC scalar is written as the RSA and DSA numbers are: its minimal
  // two's-complement bytes. The curves of RFC 7748 and 8032 keep their bytes.
  uint8_t d[1 + CORVANE_ECC_MAX_SCALAR];
  if (with_private) {
    size_t d_length = ecc->d_length;
    if (key->type == CORVANE_KEY_EC)
      d_length = corvane_ct_minimal_bytes(d, ecc->d, ecc->d_length);
    else
      memcpy(d, ecc->d, d_length);
    fields[count++] = {"d", d_length, d};
  }
  int result = corvane_sexp_put_key(buffer, with_private ? "private-key" : "public-key", "ecc",
                                    count, fields);
  corvane_wipe(d, sizeof d);
  return result;
}
