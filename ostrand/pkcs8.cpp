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

bool is_identifier(const corvane_der_cursor *oid, std::span<const uint8_t> id) {
  return oid->length == id.size() && memcmp(oid->data, id.data(), id.size()) == 0;
}

corvane_key_type identify(const corvane_der_cursor *oid) {
  if (is_identifier(oid, rsa_identifier)) return CORVANE_KEY_RSA;
  if (is_identifier(oid, dsa_identifier)) return CORVANE_KEY_DSA;
  if (is_identifier(oid, ec_identifier)) return CORVANE_KEY_EC;
  if (is_identifier(oid, ed25519_identifier)) return CORVANE_KEY_ED25519;
  if (is_identifier(oid, x25519_identifier)) return CORVANE_KEY_X25519;
  return CORVANE_KEY_NONE;
}

// An AlgorithmIdentifier, SEQUENCE { OBJECT IDENTIFIER, parameters }: the
// key's type from the identifier, and `params` left on what follows it.
bool algorithm_identifier(corvane_der_cursor *c, corvane_key *key, corvane_der_cursor *params) {
  corvane_der_cursor oid;
  if (!corvane_der_get(c, CORVANE_ASN1_SEQUENCE, params) ||
      !corvane_der_get(params, CORVANE_ASN1_IDENTIFIER, &oid))
    return false;
  key->type = identify(&oid);
  return true;
}

// The parameters after the identifier, a corvane_key_status. A fault in
// them is the key's (INVALID_KEY), as the parameters are part of the key.
int parameters(corvane_key *key, corvane_der_cursor params) {
  corvane_der_cursor null;
  switch (key->type) {
    case CORVANE_KEY_RSA:
      // RSA: a NULL, and nothing follows it.
      return corvane_der_get(&params, CORVANE_ASN1_NULL, &null) && corvane_der_end(&null) &&
                     corvane_der_end(&params)
                 ? CORVANE_KEY_OK
                 : CORVANE_KEY_INVALID_KEY;
    case CORVANE_KEY_DSA: {
      // DSA: SEQUENCE { p, q, g }, and nothing follows it.
      corvane_der_cursor pqg;
      if (!corvane_der_get(&params, CORVANE_ASN1_SEQUENCE, &pqg) || !corvane_der_end(&params))
        return CORVANE_KEY_INVALID_KEY;
      return corvane_dsa_params_from_der(&key->dsa, 0, pqg);
    }
    case CORVANE_KEY_EC: {
      // EC: the named curve. SEC1 calls a fault inside its [0] field the
      // container's own (INVALID_OBJECT); here the same bytes are the
      // algorithm's parameters, so the fault is the key's.
      int status = corvane_ec_parameters_from_der(params, &key->ecc.curve);
      return status == CORVANE_KEY_INVALID_OBJECT ? CORVANE_KEY_INVALID_KEY : status;
    }
    case CORVANE_KEY_ED25519:
    case CORVANE_KEY_X25519:
      // RFC 8410: the identifier stands alone, without parameters.
      return corvane_der_end(&params) ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
    case CORVANE_KEY_NONE:
      break;
  }
  return CORVANE_KEY_UNSUPPORTED_ALGORITHM;
}

}  // namespace

int corvane_public_key_info_from_der(corvane_key *key, size_t length, const uint8_t *data) {
  corvane_der_cursor input = {data, length}, k, params, bits, bytes;
  // SEQUENCE { SEQUENCE { OBJECT IDENTIFIER, parameters }, BIT STRING },
  // and no bytes after it.
  if (!corvane_der_get(&input, CORVANE_ASN1_SEQUENCE, &k) || !corvane_der_end(&input) ||
      !algorithm_identifier(&k, key, &params) ||
      !corvane_der_get(&k, CORVANE_ASN1_BITSTRING, &bits))
    return CORVANE_KEY_INVALID_OBJECT;
  if (key->type == CORVANE_KEY_NONE) return CORVANE_KEY_UNSUPPORTED_ALGORITHM;
  // The bit string is the last element.
  if (!corvane_der_end(&k)) return CORVANE_KEY_INVALID_OBJECT;
  if (key->type == CORVANE_KEY_RSA || key->type == CORVANE_KEY_DSA) {
    // RSA's and DSA's keys are DER carried in the bit string's whole bytes.
    if (!corvane_der_bit_string_bytes(&bits, &bytes) || !corvane_der_starts_element(&bytes))
      return CORVANE_KEY_INVALID_OBJECT;
    int status = parameters(key, params);
    if (status != CORVANE_KEY_OK) return status;
    return key->type == CORVANE_KEY_RSA ? corvane_rsa_public_key_from_der(&key->rsa, 0, bytes)
                                        : corvane_dsa_public_key_from_der(&key->dsa, 0, bytes);
  }
  // The curves' keys are the bit string's whole bytes themselves.
  int status = parameters(key, params);
  if (status != CORVANE_KEY_OK) return status;
  if (!corvane_der_bit_string_bytes(&bits, &bytes)) return CORVANE_KEY_INVALID_KEY;
  return corvane_ecc_key_set_public(key, bytes.length, bytes.data);
}

namespace {

// The parts of a PrivateKeyInfo, SEQUENCE { INTEGER version,
// SEQUENCE { OBJECT IDENTIFIER, parameters }, OCTET STRING key,
// [0] attributes OPTIONAL, [1] IMPLICIT BIT STRING public key OPTIONAL },
// the public key in version 1 only.
struct private_key_parts {
  corvane_der_cursor params;
  corvane_der_cursor key;
  bool has_public;
  corvane_der_cursor public_bits;  // the bit string's contents
};

constexpr unsigned kAttributesTag = CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 0;
constexpr unsigned kPublicKeyTag = CORVANE_ASN1_CONTEXT | 1;

bool private_key_info(corvane_key *key, corvane_der_cursor input, private_key_parts *parts) {
  corvane_der_cursor k, attributes;
  uint32_t version;
  // The SEQUENCE, and no bytes after it; version 0 or 1.
  if (!corvane_der_get(&input, CORVANE_ASN1_SEQUENCE, &k) || !corvane_der_end(&input) ||
      !corvane_der_get_uint32(&k, &version) || version > 1 ||
      !algorithm_identifier(&k, key, &parts->params) ||
      !corvane_der_get(&k, CORVANE_ASN1_OCTETSTRING, &parts->key))
    return false;
  // The attributes are ignored; after them only version 1's public key.
  corvane_der_get(&k, kAttributesTag, &attributes);
  parts->has_public = version == 1 && corvane_der_get(&k, kPublicKeyTag, &parts->public_bits);
  return corvane_der_end(&k);
}

bool same(const corvane_bignum &a, const corvane_bignum &b) {
  return corvane_bignum_cmp(&a, &b) == 0;
}

// The public key a version 1 RSA or DSA key carries, RSAPublicKey or
// INTEGER y in the bit string's whole bytes, must be the key's own; it is
// read as SubjectPublicKeyInfo's is.
int check_public_numbers(const corvane_key *key, const private_key_parts *parts) {
  if (!parts->has_public) return CORVANE_KEY_OK;
  corvane_der_cursor bytes;
  if (!corvane_der_bit_string_bytes(&parts->public_bits, &bytes)) return CORVANE_KEY_INVALID_KEY;
  if (key->type == CORVANE_KEY_RSA) {
    corvane_rsa_public_key_scoped stored;
    int status = corvane_rsa_public_key_from_der(&stored, 0, bytes);
    if (status != CORVANE_KEY_OK) return status;
    return same(stored.n, key->rsa.n) && same(stored.e, key->rsa.e) ? CORVANE_KEY_OK
                                                                    : CORVANE_KEY_MISMATCH;
  }
  corvane_dsa_public_key_scoped stored;
  int status = corvane_dsa_public_key_from_der(&stored, 0, bytes);
  if (status != CORVANE_KEY_OK) return status;
  return same(stored.y, key->dsa.y) ? CORVANE_KEY_OK : CORVANE_KEY_MISMATCH;
}

}  // namespace

int corvane_private_key_info_from_der(corvane_key *key, size_t length, const uint8_t *data) {
  private_key_parts parts;
  if (!private_key_info(key, {data, length}, &parts)) return CORVANE_KEY_INVALID_OBJECT;
  key->has_private = 1;
  if (key->type == CORVANE_KEY_NONE) return CORVANE_KEY_UNSUPPORTED_ALGORITHM;
  int status = parameters(key, parts.params);
  switch (key->type) {
    case CORVANE_KEY_RSA:
      if (status == CORVANE_KEY_OK)
        status = corvane_rsa_private_key_from_der(&key->rsa, &key->rsa_private, 0, parts.key);
      if (status == CORVANE_KEY_OK)
        status = corvane_rsa_keypair_check(&key->rsa, &key->rsa_private);
      return status == CORVANE_KEY_OK ? check_public_numbers(key, &parts) : status;
    case CORVANE_KEY_DSA:
      // The octets hold the INTEGER x alone; y is computed from it.
      if (status == CORVANE_KEY_OK)
        status = corvane_dsa_private_value_from_der(&key->dsa, &key->dsa_private, 0, parts.key);
      return status == CORVANE_KEY_OK ? check_public_numbers(key, &parts) : status;
    default:
      break;
  }
  if (status != CORVANE_KEY_OK) return status;
  // The curves' public keys are the bit string's whole bytes.
  corvane_der_cursor stored = {nullptr, 0};
  if (parts.has_public && !corvane_der_bit_string_bytes(&parts.public_bits, &stored))
    return CORVANE_KEY_INVALID_KEY;
  if (key->type == CORVANE_KEY_EC) {
    status = corvane_ec_private_key_from_der(key, key->ecc.curve, parts.key.length, parts.key.data);
    if (status != CORVANE_KEY_OK || !parts.has_public) return status;
    return corvane_ecc_key_check_public(key, stored.length, stored.data);
  }
  // Ed25519's and X25519's key octets hold CurvePrivateKey, an OCTET
  // STRING of the 32 bytes, and nothing after it.
  corvane_der_cursor d;
  if (!corvane_der_get(&parts.key, CORVANE_ASN1_OCTETSTRING, &d) || !corvane_der_end(&parts.key))
    return CORVANE_KEY_INVALID_KEY;
  return corvane_ecc_key_set_private(key, d.length, d.data, stored.length,
                                     parts.has_public ? stored.data : nullptr);
}
