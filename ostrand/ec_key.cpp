// SPDX-License-Identifier: MIT
#include "ostrand/ec_key.h"

#include <cstring>

#include "corvane/wipe.h"
#include "ostrand/asn1_der.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/curve/x25519.h"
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
    if (!corvane_ecc_scalar_check(ecc->curve, d, length)) return CORVANE_KEY_INVALID_SCALAR;
    // Kept at the curve's width, as the containers store it.
    memset(ecc->d, 0, width - length);
    memcpy(ecc->d + width - length, d, length);
    ecc->d_length = width;
    if (!corvane_ecc_public_from_private(ecc->curve, ecc->q, ecc->d, width))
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
  key->has_private = 1;
  return stored ? corvane_ecc_key_check_public(key, stored_length, stored) : CORVANE_KEY_OK;
}

namespace {

// [0] and [1] of ECPrivateKey: explicitly tagged, so constructed.
constexpr unsigned kParametersTag = CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 0;
constexpr unsigned kPublicKeyTag = CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 1;

// The curve of [0]: a named curve's OBJECT IDENTIFIER alone. Explicit
// parameters and the inherited curve (NULL) are no curve we know.
int named_curve(const corvane_asn1_der_iterator *i, const corvane_ecc_curve **curve) {
  corvane_asn1_der_iterator p;
  int r = corvane_asn1_der_decode_constructed(i, &p);
  if (r == CORVANE_ASN1_ITERATOR_PRIMITIVE && p.type == CORVANE_ASN1_IDENTIFIER) {
    *curve = corvane_ecc_curve_by_oid(p.data, p.length);
    if (!*curve) return CORVANE_KEY_UNSUPPORTED_CURVE;
    return corvane_asn1_der_iterator_next(&p) == CORVANE_ASN1_ITERATOR_END
               ? CORVANE_KEY_OK
               : CORVANE_KEY_INVALID_OBJECT;
  }
  if (r == CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      (r == CORVANE_ASN1_ITERATOR_PRIMITIVE && p.type == CORVANE_ASN1_NULL))
    return CORVANE_KEY_UNSUPPORTED_CURVE;
  return CORVANE_KEY_INVALID_OBJECT;
}

}  // namespace

int corvane_ec_private_key_from_der(corvane_key *key, const corvane_ecc_curve *curve, size_t length,
                                    const uint8_t *data) {
  corvane_asn1_der_iterator i;
  uint32_t version;
  // SEQUENCE { INTEGER 1, OCTET STRING d, ... }, and no bytes after it.
  if (corvane_asn1_der_iterator_first(&i, length, data) != CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      i.type != CORVANE_ASN1_SEQUENCE ||
      corvane_asn1_der_decode_constructed_last(&i) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      !corvane_asn1_der_get_uint32(&i, &version) || version != 1 ||
      corvane_asn1_der_iterator_next(&i) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      i.type != CORVANE_ASN1_OCTETSTRING)
    return CORVANE_KEY_INVALID_OBJECT;
  size_t d_length = i.length;
  const uint8_t *d = i.data;
  int r = corvane_asn1_der_iterator_next(&i);
  const corvane_ecc_curve *named = nullptr;
  if (r == CORVANE_ASN1_ITERATOR_CONSTRUCTED && i.type == kParametersTag) {
    int status = named_curve(&i, &named);
    if (status != CORVANE_KEY_OK) return status;
    r = corvane_asn1_der_iterator_next(&i);
  }
  size_t stored_length = 0;
  const uint8_t *stored = nullptr;
  if (r == CORVANE_ASN1_ITERATOR_CONSTRUCTED && i.type == kPublicKeyTag) {
    corvane_asn1_der_iterator p;
    if (corvane_asn1_der_decode_constructed(&i, &p) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
        p.type != CORVANE_ASN1_BITSTRING)
      return CORVANE_KEY_INVALID_OBJECT;
    size_t bits_length = p.length;
    const uint8_t *bits = p.data;
    if (corvane_asn1_der_iterator_next(&p) != CORVANE_ASN1_ITERATOR_END)
      return CORVANE_KEY_INVALID_OBJECT;
    if (bits_length == 0 || bits[0] != 0) return CORVANE_KEY_INVALID_KEY;  // unused bits
    stored_length = bits_length - 1;
    stored = bits + 1;
    r = corvane_asn1_der_iterator_next(&i);
  }
  if (r != CORVANE_ASN1_ITERATOR_END) return CORVANE_KEY_INVALID_OBJECT;
  key->type = CORVANE_KEY_EC;
  if (curve && named && curve != named) return CORVANE_KEY_INVALID_KEY;
  if (!curve) curve = named;
  if (!curve) return CORVANE_KEY_NO_CURVE;
  key->ecc.curve = curve;
  return corvane_ecc_key_set_private(key, d_length, d, stored_length, stored);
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
  size_t d_length = 0;
  if (with_private) {
    size_t skip = 0;
    if (key->type == CORVANE_KEY_EC) {
      while (skip + 1 < ecc->d_length && ecc->d[skip] == 0) skip++;
      if (ecc->d[skip] & 0x80) d[d_length++] = 0;
    }
    memcpy(d + d_length, ecc->d + skip, ecc->d_length - skip);
    d_length += ecc->d_length - skip;
    fields[count++] = {"d", d_length, d};
  }
  int result = corvane_sexp_put_key(buffer, with_private ? "private-key" : "public-key", "ecc",
                                    count, fields);
  corvane_wipe(d, sizeof d);
  return result;
}
