// SPDX-License-Identifier: MIT
#include "ostrand/pkcs8.h"

#include <cstring>
#include <span>

#include "ostrand/asn1_der.h"
#include "ostrand/ec_key.h"

namespace {

// Algorithm identifiers: the contents of the OBJECT IDENTIFIER.
constexpr uint8_t dsa_identifier[7] = {0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};
constexpr uint8_t rsa_identifier[9] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
constexpr uint8_t ec_identifier[7] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};  // id-ecPublicKey
constexpr uint8_t x25519_identifier[3] = {0x2b, 0x65, 0x6e};                      // 1.3.101.110
constexpr uint8_t ed25519_identifier[3] = {0x2b, 0x65, 0x70};                     // 1.3.101.112

// `k` is on an AlgorithmIdentifier, SEQUENCE { OBJECT IDENTIFIER, parameters }:
// `a` is started on the identifier.
bool algorithm_identifier(const corvane_asn1_der_iterator *k, corvane_asn1_der_iterator *a) {
  return k->type == CORVANE_ASN1_SEQUENCE &&
         corvane_asn1_der_decode_constructed(k, a) == CORVANE_ASN1_ITERATOR_PRIMITIVE &&
         a->type == CORVANE_ASN1_IDENTIFIER;
}

bool is_identifier(const corvane_asn1_der_iterator *a, std::span<const uint8_t> id) {
  return a->length == id.size() && memcmp(a->data, id.data(), id.size()) == 0;
}

corvane_key_type identify(const corvane_asn1_der_iterator *a) {
  if (is_identifier(a, rsa_identifier)) return CORVANE_KEY_RSA;
  if (is_identifier(a, dsa_identifier)) return CORVANE_KEY_DSA;
  if (is_identifier(a, ec_identifier)) return CORVANE_KEY_EC;
  if (is_identifier(a, ed25519_identifier)) return CORVANE_KEY_ED25519;
  if (is_identifier(a, x25519_identifier)) return CORVANE_KEY_X25519;
  return CORVANE_KEY_NONE;
}

// RSA's parameters, after the identifier: a NULL, and nothing follows it.
bool rsa_parameters(corvane_asn1_der_iterator *a) {
  return corvane_asn1_der_iterator_next(a) == CORVANE_ASN1_ITERATOR_PRIMITIVE &&
         a->type == CORVANE_ASN1_NULL && a->length == 0 &&
         corvane_asn1_der_iterator_next(a) == CORVANE_ASN1_ITERATOR_END;
}

// DSA's parameters, after the identifier, are constructed and close the
// algorithm identifier; `a` is left inside them, on p.
bool dsa_parameters(corvane_asn1_der_iterator *a) {
  return corvane_asn1_der_iterator_next(a) == CORVANE_ASN1_ITERATOR_CONSTRUCTED &&
         corvane_asn1_der_decode_constructed_last(a) == CORVANE_ASN1_ITERATOR_PRIMITIVE;
}

// RFC 8410: the identifier stands alone, without parameters.
bool no_parameters(corvane_asn1_der_iterator *a) {
  return corvane_asn1_der_iterator_next(a) == CORVANE_ASN1_ITERATOR_END;
}

// An EC key's parameters, after the identifier: the named curve's OBJECT
// IDENTIFIER and nothing after it. Explicit parameters (a SEQUENCE) and the
// inherited curve (NULL) name no curve that we know.
int ec_parameters(corvane_asn1_der_iterator *a, const corvane_ecc_curve **curve) {
  int r = corvane_asn1_der_iterator_next(a);
  if (r == CORVANE_ASN1_ITERATOR_PRIMITIVE && a->type == CORVANE_ASN1_IDENTIFIER) {
    *curve = corvane_ecc_curve_by_oid(a->data, a->length);
    if (!*curve) return CORVANE_KEY_UNSUPPORTED_CURVE;
    return corvane_asn1_der_iterator_next(a) == CORVANE_ASN1_ITERATOR_END ? CORVANE_KEY_OK
                                                                          : CORVANE_KEY_INVALID_KEY;
  }
  if (r == CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      (r == CORVANE_ASN1_ITERATOR_PRIMITIVE && a->type == CORVANE_ASN1_NULL))
    return CORVANE_KEY_UNSUPPORTED_CURVE;
  return CORVANE_KEY_INVALID_KEY;
}

// The bytes of a BIT STRING's contents that has no unused bits.
struct octets {
  size_t length;
  const uint8_t *data;
};

bool whole_bits(size_t length, const uint8_t *data, octets *bits) {
  if (length == 0 || data[0] != 0) return false;
  *bits = {length - 1, data + 1};
  return true;
}

// The parameters of an elliptic-curve algorithm, and for EC its curve.
int curve_parameters(corvane_key *key, corvane_asn1_der_iterator *a) {
  if (key->type == CORVANE_KEY_EC) return ec_parameters(a, &key->ecc.curve);
  return no_parameters(a) ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
}

}  // namespace

int corvane_public_key_info_from_der(corvane_key *key, size_t length, const uint8_t *data) {
  // SEQUENCE { SEQUENCE { OBJECT IDENTIFIER, parameters }, BIT STRING }
  corvane_asn1_der_iterator k, a;
  if (corvane_asn1_der_iterator_first(&k, length, data) != CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      k.type != CORVANE_ASN1_SEQUENCE ||
      corvane_asn1_der_decode_constructed_last(&k) != CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      !algorithm_identifier(&k, &a) ||
      corvane_asn1_der_iterator_next(&k) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      k.type != CORVANE_ASN1_BITSTRING)
    return CORVANE_KEY_INVALID_OBJECT;
  key->type = identify(&a);
  switch (key->type) {
    case CORVANE_KEY_NONE:
      return CORVANE_KEY_UNSUPPORTED_ALGORITHM;
    case CORVANE_KEY_RSA:
      if (!corvane_asn1_der_decode_bitstring_last(&k)) return CORVANE_KEY_INVALID_OBJECT;
      return rsa_parameters(&a) && corvane_rsa_public_key_from_der_iterator(&key->rsa, 0, &k)
                 ? CORVANE_KEY_OK
                 : CORVANE_KEY_INVALID_KEY;
    case CORVANE_KEY_DSA:
      if (!corvane_asn1_der_decode_bitstring_last(&k)) return CORVANE_KEY_INVALID_OBJECT;
      return dsa_parameters(&a) && corvane_dsa_params_from_der_iterator(&key->dsa, 0, &a) &&
                     corvane_dsa_public_key_from_der_iterator(&key->dsa, 0, &k)
                 ? CORVANE_KEY_OK
                 : CORVANE_KEY_INVALID_KEY;
    case CORVANE_KEY_EC:
    case CORVANE_KEY_ED25519:
    case CORVANE_KEY_X25519:
      break;
  }
  // The curves' keys are bytes, not DER: the bit string must be the last
  // element and hold whole bytes.
  size_t bits_length = k.length;
  const uint8_t *bits_data = k.data;
  if (corvane_asn1_der_iterator_next(&k) != CORVANE_ASN1_ITERATOR_END)
    return CORVANE_KEY_INVALID_OBJECT;
  octets point;
  int status = curve_parameters(key, &a);
  if (status != CORVANE_KEY_OK) return status;
  if (!whole_bits(bits_length, bits_data, &point)) return CORVANE_KEY_INVALID_KEY;
  return corvane_ecc_key_set_public(key, point.length, point.data);
}

namespace {

// The parts of a PrivateKeyInfo, SEQUENCE { INTEGER version,
// SEQUENCE { OBJECT IDENTIFIER, parameters }, OCTET STRING key,
// [0] attributes OPTIONAL, [1] IMPLICIT BIT STRING public key OPTIONAL },
// the public key in version 1 only.
struct private_key_parts {
  octets key;
  bool has_public;
  size_t public_length;  // of the bit string's contents
  const uint8_t *public_data;
};

bool private_key_info(size_t length, const uint8_t *data, corvane_asn1_der_iterator *a,
                      private_key_parts *parts) {
  corvane_asn1_der_iterator k;
  uint32_t version;
  if (corvane_asn1_der_iterator_first(&k, length, data) != CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      k.type != CORVANE_ASN1_SEQUENCE ||
      corvane_asn1_der_decode_constructed_last(&k) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      !corvane_asn1_der_get_uint32(&k, &version) || version > 1 ||
      corvane_asn1_der_iterator_next(&k) != CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      !algorithm_identifier(&k, a) ||
      corvane_asn1_der_iterator_next(&k) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      k.type != CORVANE_ASN1_OCTETSTRING)
    return false;
  parts->key = {k.length, k.data};
  parts->has_public = false;
  // The attributes are ignored; after them only version 1's public key.
  int after = corvane_asn1_der_iterator_next(&k);
  if (after == CORVANE_ASN1_ITERATOR_CONSTRUCTED &&
      k.type == (CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 0))
    after = corvane_asn1_der_iterator_next(&k);
  if (version == 1 && after == CORVANE_ASN1_ITERATOR_PRIMITIVE &&
      k.type == (CORVANE_ASN1_CONTEXT | 1)) {
    parts->has_public = true;
    parts->public_length = k.length;
    parts->public_data = k.data;
    after = corvane_asn1_der_iterator_next(&k);
  }
  return after == CORVANE_ASN1_ITERATOR_END;
}

// The public key a version 1 RSA or DSA key carries, SEQUENCE { n, e } or
// INTEGER y, must be the key's own.
int check_public_numbers(corvane_key *key, const private_key_parts *parts) {
  if (!parts->has_public) return CORVANE_KEY_OK;
  corvane_asn1_der_iterator i;
  if (parts->public_length == 0 || parts->public_data[0] != 0 ||
      corvane_asn1_der_iterator_first(&i, parts->public_length - 1, parts->public_data + 1) ==
          CORVANE_ASN1_ITERATOR_ERROR)
    return CORVANE_KEY_INVALID_KEY;
  int same;
  if (key->type == CORVANE_KEY_RSA) {
    corvane_rsa_public_key stored;
    corvane_rsa_public_key_init(&stored);
    if (!corvane_rsa_public_key_from_der_iterator(&stored, 0, &i)) {
      corvane_rsa_public_key_clear(&stored);
      return CORVANE_KEY_INVALID_KEY;
    }
    same = corvane_bignum_cmp(&stored.n, &key->rsa.n) == 0 &&
           corvane_bignum_cmp(&stored.e, &key->rsa.e) == 0;
    corvane_rsa_public_key_clear(&stored);
  } else {
    corvane_bignum y;
    corvane_bignum_init(&y);
    if (!corvane_bignum_from_der_iterator(&y, 0, &i) ||
        corvane_asn1_der_iterator_next(&i) != CORVANE_ASN1_ITERATOR_END) {
      corvane_bignum_clear(&y);
      return CORVANE_KEY_INVALID_KEY;
    }
    same = corvane_bignum_cmp(&y, &key->dsa.y) == 0;
    corvane_bignum_clear(&y);
  }
  return same ? CORVANE_KEY_OK : CORVANE_KEY_MISMATCH;
}

// The key octets of Ed25519 and X25519 hold CurvePrivateKey, an OCTET
// STRING of the 32 bytes.
bool curve_private_key(octets key, octets *d) {
  corvane_asn1_der_iterator i;
  if (corvane_asn1_der_iterator_first(&i, key.length, key.data) !=
          CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      i.type != CORVANE_ASN1_OCTETSTRING)
    return false;
  *d = {i.length, i.data};
  return corvane_asn1_der_iterator_next(&i) == CORVANE_ASN1_ITERATOR_END;
}

}  // namespace

int corvane_private_key_info_from_der(corvane_key *key, size_t length, const uint8_t *data) {
  corvane_asn1_der_iterator a;
  private_key_parts parts;
  if (!private_key_info(length, data, &a, &parts)) return CORVANE_KEY_INVALID_OBJECT;
  key->type = identify(&a);
  key->has_private = 1;
  octets stored = {0, nullptr};
  switch (key->type) {
    case CORVANE_KEY_NONE:
      return CORVANE_KEY_UNSUPPORTED_ALGORITHM;
    case CORVANE_KEY_RSA:
      if (!rsa_parameters(&a) || !corvane_rsa_keypair_from_der(&key->rsa, &key->rsa_private, 0,
                                                               parts.key.length, parts.key.data))
        return CORVANE_KEY_INVALID_KEY;
      return check_public_numbers(key, &parts);
    case CORVANE_KEY_DSA:
      // The octets hold the INTEGER x alone; y is computed from it.
      if (!dsa_parameters(&a) || !corvane_dsa_params_from_der_iterator(&key->dsa, 0, &a) ||
          !corvane_dsa_private_value_from_der(&key->dsa, &key->dsa_private, 0, parts.key.length,
                                              parts.key.data))
        return CORVANE_KEY_INVALID_KEY;
      return check_public_numbers(key, &parts);
    case CORVANE_KEY_EC:
    case CORVANE_KEY_ED25519:
    case CORVANE_KEY_X25519:
      break;
  }
  int status = curve_parameters(key, &a);
  if (status != CORVANE_KEY_OK) return status;
  if (parts.has_public && !whole_bits(parts.public_length, parts.public_data, &stored))
    return CORVANE_KEY_INVALID_KEY;
  if (key->type == CORVANE_KEY_EC) {
    status = corvane_ec_private_key_from_der(key, key->ecc.curve, parts.key.length, parts.key.data);
    if (status != CORVANE_KEY_OK || !parts.has_public) return status;
    return corvane_ecc_key_check_public(key, stored.length, stored.data);
  }
  octets d;
  if (!curve_private_key(parts.key, &d)) return CORVANE_KEY_INVALID_KEY;
  return corvane_ecc_key_set_private(key, d.length, d.data, stored.length,
                                     parts.has_public ? stored.data : nullptr);
}
