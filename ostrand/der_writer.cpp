// SPDX-License-Identifier: MIT
#include "ostrand/der_writer.h"

#include <cstring>

#include "ostrand/asn1_der.h"
#include "ostrand/curve/ecc.h"

// Appends DER key containers to a growing buffer, without working out any length in advance.
// Opening an element only notes the buffer's current size; its contents are then appended, and
// closing measures them and slides them up to make room for the header. Elements nest by being
// closed innermost first, since an outer start offset lies before everything inserted later and so
// stays valid. The static helpers build the pieces, and the exported functions at the end combine
// them into whole containers. A failure part way stops the writing but leaves the bytes already
// appended in the buffer.
size_t corvane_der_open(const corvane_buffer *buffer) {
  return buffer->size;
}

// The identifier octets of a type below tag 31, as the reader numbers them.
static uint8_t identifier_octet(unsigned type) {
  // The low five bits carry the tag number, bit 0x20 marks a constructed element and the top two
  // bits hold the class, so context tag 1, constructed, becomes 0xa1.
  uint8_t octet = static_cast<uint8_t>(type & 0x1f);
  if (type & CORVANE_ASN1_CONSTRUCTED) octet |= 0x20;
  octet |= static_cast<uint8_t>((type >> CORVANE_ASN1_CLASS_SHIFT) << 6);
  return octet;
}

int corvane_der_close(corvane_buffer *buffer, size_t start, unsigned type) {
  // Everything appended since `start` counts as contents, so nothing unrelated may be written
  // between opening and closing.
  size_t length = buffer->size - start;
  // Room for the identifier, the first length octet and as many further octets as a size_t has.
  uint8_t header[2 + sizeof(size_t)];
  size_t n = 0;
  header[n++] = identifier_octet(type);
  // DER demands the shortest length form: one octet below 0x80, otherwise a count of octets
  // followed by the length in big-endian order. A length of 300 (0x12c) needs two octets and is
  // written 82 01 2c.
  if (length < 0x80) {
    header[n++] = static_cast<uint8_t>(length);
  } else {
    size_t bytes = 0;
    for (size_t rest = length; rest; rest >>= 8) bytes++;
    header[n++] = static_cast<uint8_t>(0x80 | bytes);
    for (size_t k = bytes; k-- > 0;) header[n++] = static_cast<uint8_t>(length >> (8 * k));
  }
  // Growing comes before `contents` is used, in case the storage moves; `start` is an offset and
  // survives that.
  if (!corvane_buffer_grow(buffer, n)) return 0;
  // The old and new places overlap whenever the contents are longer than the header, hence
  // memmove.
  memmove(buffer->contents + start + n, buffer->contents + start, length);
  memcpy(buffer->contents + start, header, n);
  buffer->size += n;
  return 1;
}

int corvane_der_put(corvane_buffer *buffer, unsigned type, size_t length, const uint8_t *data) {
  size_t start = corvane_der_open(buffer);
  return corvane_buffer_write(buffer, length, data) && corvane_der_close(buffer, start, type);
}

namespace {

// These tables hold only the contents of each OBJECT IDENTIFIER; put_oid adds the tag and length.
constexpr uint8_t rsa_identifier[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
constexpr uint8_t dsa_identifier[] = {0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};
constexpr uint8_t ec_identifier[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
constexpr uint8_t x25519_identifier[] = {0x2b, 0x65, 0x6e};
constexpr uint8_t ed25519_identifier[] = {0x2b, 0x65, 0x70};

struct identifier {
  const uint8_t *data;
  size_t length;
};

// The named curves' identifiers, by corvane_ecc_curve_id.
constexpr uint8_t p256_identifier[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
constexpr uint8_t p384_identifier[] = {0x2b, 0x81, 0x04, 0x00, 0x22};
constexpr uint8_t p521_identifier[] = {0x2b, 0x81, 0x04, 0x00, 0x23};
constexpr uint8_t secp256k1_identifier[] = {0x2b, 0x81, 0x04, 0x00, 0x0a};
// Indexed directly by curve id, so the order must follow that enumeration and a new curve needs
// its entry at its own id.
constexpr identifier curve_identifiers[] = {
    {p256_identifier, sizeof p256_identifier},
    {p384_identifier, sizeof p384_identifier},
    {p521_identifier, sizeof p521_identifier},
    {secp256k1_identifier, sizeof secp256k1_identifier},
};

int put_oid(corvane_buffer *b, identifier id) {
  return corvane_der_put(b, CORVANE_ASN1_IDENTIFIER, id.length, id.data);
}

int put_curve(corvane_buffer *b, const corvane_key *key) {
  return put_oid(b, curve_identifiers[corvane_ecc_curve_id_of(key->ecc.curve)]);
}

// No sign octet is added here: a number whose top bit is set must already carry its leading zero
// byte, or it would read as negative.
int put_integer(corvane_buffer *b, const corvane_bignum *x) {
  return corvane_der_put(b, CORVANE_ASN1_INTEGER, x->length, x->data);
}

// `value` must stay below 0x80 to read as positive; the callers pass only the versions 0 and 1.
int put_small(corvane_buffer *b, uint8_t value) {
  return corvane_der_put(b, CORVANE_ASN1_INTEGER, 1, &value);
}

int put_integers(corvane_buffer *b, const corvane_bignum *const *xs, size_t count) {
  for (size_t k = 0; k < count; k++)
    if (!put_integer(b, xs[k])) return 0;
  return 1;
}

// A BIT STRING of whole bytes.
int put_bits(corvane_buffer *b, size_t length, const uint8_t *data) {
  // The zero octet put before the data is the count of unused bits in the last byte.
  size_t start = corvane_der_open(b);
  return corvane_buffer_putc(b, 0) && corvane_buffer_write(b, length, data) &&
         corvane_der_close(b, start, CORVANE_ASN1_BITSTRING);
}

int put_dsa_params(corvane_buffer *b, const corvane_dsa_public_key *dsa) {
  size_t start = corvane_der_open(b);
  const corvane_bignum *const pqg[] = {&dsa->p, &dsa->q, &dsa->g};
  return put_integers(b, pqg, 3) && corvane_der_close(b, start, CORVANE_ASN1_SEQUENCE);
}

// AlgorithmIdentifier { algorithm, parameters }.
int put_algorithm(corvane_buffer *b, const corvane_key *key) {
  size_t start = corvane_der_open(b);
  int ok = 0;
  // The parameters depend on the type: NULL for RSA, the p, q, g sequence for DSA, the curve for
  // EC, and nothing at all for Ed25519 and X25519. A key without a type leaves `ok` at 0.
  switch (key->type) {
    case CORVANE_KEY_RSA:
      ok = put_oid(b, {rsa_identifier, sizeof rsa_identifier}) &&
           corvane_der_put(b, CORVANE_ASN1_NULL, 0, nullptr);
      break;
    case CORVANE_KEY_DSA:
      ok = put_oid(b, {dsa_identifier, sizeof dsa_identifier}) && put_dsa_params(b, &key->dsa);
      break;
    case CORVANE_KEY_EC:
      ok = put_oid(b, {ec_identifier, sizeof ec_identifier}) && put_curve(b, key);
      break;
    case CORVANE_KEY_ED25519:
      ok = put_oid(b, {ed25519_identifier, sizeof ed25519_identifier});
      break;
    case CORVANE_KEY_X25519:
      ok = put_oid(b, {x25519_identifier, sizeof x25519_identifier});
      break;
    case CORVANE_KEY_NONE:
      break;
  }
  return ok && corvane_der_close(b, start, CORVANE_ASN1_SEQUENCE);
}

// SEC1 ECPrivateKey, with the curve named inside when `named`.
int put_ec_private(corvane_buffer *b, const corvane_key *key, bool named) {
  constexpr unsigned parameters_tag = CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 0;
  constexpr unsigned public_key_tag = CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 1;
  size_t start = corvane_der_open(b);
  // d goes out at its full stored width, leading zeros included, because it is an OCTET STRING and
  // not an INTEGER.
  if (!put_small(b, 1) ||
      !corvane_der_put(b, CORVANE_ASN1_OCTETSTRING, key->ecc.d_length, key->ecc.d))
    return 0;
  if (named) {
    size_t tagged = corvane_der_open(b);
    if (!put_curve(b, key) || !corvane_der_close(b, tagged, parameters_tag)) return 0;
  }
  // The [1] tag is explicit, so it wraps a complete BIT STRING, which put_bits closes first.
  size_t tagged = corvane_der_open(b);
  return put_bits(b, key->ecc.q_length, key->ecc.q) &&
         corvane_der_close(b, tagged, public_key_tag) &&
         corvane_der_close(b, start, CORVANE_ASN1_SEQUENCE);
}

int put_rsa_private(corvane_buffer *b, const corvane_key *key) {
  const corvane_rsa_private_key *priv = &key->rsa_private;
  // Position alone tells a reader which number is which, so this order is part of the format.
  const corvane_bignum *const numbers[] = {&key->rsa.n, &key->rsa.e, &priv->d, &priv->p,
                                           &priv->q,    &priv->a,    &priv->b, &priv->c};
  size_t start = corvane_der_open(b);
  return put_small(b, 0) && put_integers(b, numbers, 8) &&
         corvane_der_close(b, start, CORVANE_ASN1_SEQUENCE);
}

int put_rsa_public(corvane_buffer *b, const corvane_key *key) {
  const corvane_bignum *const numbers[] = {&key->rsa.n, &key->rsa.e};
  size_t start = corvane_der_open(b);
  return put_integers(b, numbers, 2) && corvane_der_close(b, start, CORVANE_ASN1_SEQUENCE);
}

// The private key as PKCS#8 carries it inside its OCTET STRING.
int put_private_inner(corvane_buffer *b, const corvane_key *key) {
  switch (key->type) {
    case CORVANE_KEY_RSA:
      return put_rsa_private(b, key);
    case CORVANE_KEY_DSA:
      return put_integer(b, &key->dsa_private.x);
    case CORVANE_KEY_EC:
      // The curve is the algorithm's parameter already.
      return put_ec_private(b, key, false);
    case CORVANE_KEY_ED25519:
    case CORVANE_KEY_X25519:
      // This OCTET STRING ends up inside the container's own, so a 32-byte d appears as 04 22 04
      // 20 and then the bytes.
      return corvane_der_put(b, CORVANE_ASN1_OCTETSTRING, key->ecc.d_length, key->ecc.d);
    case CORVANE_KEY_NONE:
      break;
  }
  return 0;
}

// The public key as SubjectPublicKeyInfo carries it inside its BIT STRING.
int put_public_inner(corvane_buffer *b, const corvane_key *key) {
  switch (key->type) {
    case CORVANE_KEY_RSA:
      return put_rsa_public(b, key);
    case CORVANE_KEY_DSA:
      return put_integer(b, &key->dsa.y);
    case CORVANE_KEY_EC:
    case CORVANE_KEY_ED25519:
    case CORVANE_KEY_X25519:
      // The stored point is copied raw, with no element of its own around it.
      return corvane_buffer_write(b, key->ecc.q_length, key->ecc.q);
    case CORVANE_KEY_NONE:
      break;
  }
  return 0;
}

}  // namespace

int corvane_private_key_info_to_der(corvane_buffer *buffer, const corvane_key *key) {
  size_t start = corvane_der_open(buffer);
  if (!put_small(buffer, 0) || !put_algorithm(buffer, key)) return 0;
  // The inner element is built in place and wrapped afterwards, so the key needs no second buffer.
  size_t inner = corvane_der_open(buffer);
  return put_private_inner(buffer, key) &&
         corvane_der_close(buffer, inner, CORVANE_ASN1_OCTETSTRING) &&
         corvane_der_close(buffer, start, CORVANE_ASN1_SEQUENCE);
}

int corvane_public_key_info_to_der(corvane_buffer *buffer, const corvane_key *key) {
  size_t start = corvane_der_open(buffer);
  if (!put_algorithm(buffer, key)) return 0;
  size_t bits = corvane_der_open(buffer);
  // The unused-bits octet must come after `bits` is noted, as it belongs to the BIT STRING's
  // contents.
  return corvane_buffer_putc(buffer, 0) && put_public_inner(buffer, key) &&
         corvane_der_close(buffer, bits, CORVANE_ASN1_BITSTRING) &&
         corvane_der_close(buffer, start, CORVANE_ASN1_SEQUENCE);
}

int corvane_pkcs1_private_key_to_der(corvane_buffer *buffer, const corvane_key *key) {
  // The type is tested first, so a key of another type is refused before anything is appended.
  return key->type == CORVANE_KEY_RSA && put_rsa_private(buffer, key);
}

int corvane_pkcs1_public_key_to_der(corvane_buffer *buffer, const corvane_key *key) {
  return key->type == CORVANE_KEY_RSA && put_rsa_public(buffer, key);
}

int corvane_ec_private_key_to_der(corvane_buffer *buffer, const corvane_key *key) {
  // No AlgorithmIdentifier surrounds this form, so the curve has to be named inside.
  return key->type == CORVANE_KEY_EC && put_ec_private(buffer, key, true);
}

int corvane_openssl_dsa_key_to_der(corvane_buffer *buffer, const corvane_key *key) {
  if (key->type != CORVANE_KEY_DSA) return 0;
  const corvane_dsa_public_key *dsa = &key->dsa;
  // The same order in which corvane_dsa_openssl_private_key_from_der reads them back, after the
  // version 0.
  const corvane_bignum *const numbers[] = {&dsa->p, &dsa->q, &dsa->g, &dsa->y, &key->dsa_private.x};
  size_t start = corvane_der_open(buffer);
  return put_small(buffer, 0) && put_integers(buffer, numbers, 5) &&
         corvane_der_close(buffer, start, CORVANE_ASN1_SEQUENCE);
}
