// SPDX-License-Identifier: MIT
#include "tools/keyport.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "crypto/asn1_der.h"
#include "crypto/base64.h"
#include "crypto/dsa.h"
#include "crypto/rsa.h"
#include "crypto/wipe.h"
#include "tools/misc.h"

// --- The buffer ------------------------------------------------------------

// The buffer's reallocation: its context is the buffer itself, whose
// capacity is still the old one during the call, so that the bytes left
// behind (decoded DER and S-expressions of private keys) are wiped before
// their storage is released. Exhausted memory ends the run with status 1.
static void *wiping_realloc(void *context, void *p, size_t length) {
  const corvane_buffer *buffer = static_cast<const corvane_buffer *>(context);
  void *q = nullptr;
  if (length) {
    q = malloc(length);
    if (!q) die("Virtual memory exhausted.\n");
    if (p) memcpy(q, p, std::min(length, buffer->size));
  }
  if (p) {
    corvane_wipe(p, buffer->alloc);
    free(p);
  }
  return q;
}

void key_buffer_init(corvane_buffer *buffer) {
  corvane_buffer_init_realloc(buffer, buffer, wiping_realloc);
}

// --- PEM reading ------------------------------------------------------------

const uint8_t pem_start_pattern[11] = {'-', '-', '-', '-', '-', 'B', 'E', 'G', 'I', 'N', ' '};
const uint8_t pem_end_pattern[9] = {'-', '-', '-', '-', '-', 'E', 'N', 'D', ' '};
const uint8_t pem_trailer_pattern[5] = {'-', '-', '-', '-', '-'};
// clang-format off
const uint8_t pem_ws[33] = {
  0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0,  // tab, LF, VT, FF, CR
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  1,                                               // space
};
// clang-format on

// Appends the stream's bytes up to the end of input, or up to and including
// a line feed when `one_line`.
static int read_bytes(corvane_buffer *buffer, FILE *stream, bool one_line) {
  int c;
  while ((c = getc(stream)) != EOF) {
    // Positions in the buffer travel as 32-bit offsets, so it grows no further.
    if (buffer->size >= UINT32_MAX) {
      werror(one_line ? "Input line too large: keyport reads lines below 4 GiB.\n"
                      : "Input too large: keyport reads objects below 4 GiB.\n");
      return 0;
    }
    if (buffer->size == buffer->alloc && !corvane_buffer_grow(buffer, 1)) return 0;
    buffer->contents[buffer->size++] = static_cast<uint8_t>(c);
    if (one_line && c == '\n') return 1;
  }
  if (ferror(stream)) {
    werror("Read failed: %s\n", strerror(errno));
    return 0;
  }
  return one_line ? -1 : 1;
}

int read_line(corvane_buffer *buffer, FILE *stream) {
  return read_bytes(buffer, stream, true);
}

int read_file(corvane_buffer *buffer, FILE *stream) {
  return read_bytes(buffer, stream, false);
}

// The line's length without its trailing white space (the line end included).
static uint32_t trimmed_length(uint32_t length, const uint8_t *line) {
  while (length > 0 && line[length - 1] < sizeof pem_ws && pem_ws[line[length - 1]]) length--;
  return length;
}

// Whether the line starts with `head` and ends with the five closing hyphens.
static bool is_framed(uint32_t length, const uint8_t *line, std::span<const uint8_t> head) {
  return memcmp(line, head.data(), head.size()) == 0 &&
         memcmp(line + length - sizeof pem_trailer_pattern, pem_trailer_pattern,
                sizeof pem_trailer_pattern) == 0;
}

int match_pem_start(uint32_t length, const uint8_t *line, uint32_t *label_offset,
                    uint32_t *label_length) {
  length = trimmed_length(length, line);
  // The shortest BEGIN line has a one-byte label.
  if (length <= sizeof pem_start_pattern + sizeof pem_trailer_pattern ||
      !is_framed(length, line, pem_start_pattern))
    return 0;
  *label_offset = sizeof pem_start_pattern;
  *label_length = length - sizeof pem_start_pattern - sizeof pem_trailer_pattern;
  return 1;
}

int match_pem_end(uint32_t length, const uint8_t *line, uint32_t label_length,
                  const uint8_t *label) {
  length = trimmed_length(length, line);
  // An END line with an empty label is none: it stays body.
  if (length <= sizeof pem_end_pattern + sizeof pem_trailer_pattern ||
      !is_framed(length, line, pem_end_pattern))
    return 0;
  if (length - sizeof pem_end_pattern - sizeof pem_trailer_pattern != label_length ||
      memcmp(line + sizeof pem_end_pattern, label, label_length) != 0)
    return -1;
  return 1;
}

int read_pem(corvane_buffer *buffer, FILE *stream, pem_frame *frame) {
  for (;;) {
    corvane_buffer_reset(buffer);
    int result = read_line(buffer, stream);
    if (result != 1) return result;
    if (match_pem_start(static_cast<uint32_t>(buffer->size), buffer->contents, &frame->label_offset,
                        &frame->label_length))
      break;
  }
  buffer->contents[frame->label_offset + frame->label_length] = 0;
  frame->body_offset = static_cast<uint32_t>(buffer->size);
  for (;;) {
    uint32_t start = static_cast<uint32_t>(buffer->size);
    int result = read_line(buffer, stream);
    if (result == 0) return 0;
    // A last line without a line feed is still looked at: an END line there
    // closes the block.
    switch (match_pem_end(static_cast<uint32_t>(buffer->size) - start, buffer->contents + start,
                          frame->label_length, buffer->contents + frame->label_offset)) {
      case 1:
        frame->body_length = start - frame->body_offset;
        return 1;
      case -1:
        werror("PEM END line doesn't match BEGIN.\n");
        return 0;
    }
    if (result == -1) {
      werror("PEM END line missing.\n");
      return 0;
    }
  }
}

int decode_base64(corvane_buffer *buffer, uint32_t offset, uint32_t *length) {
  corvane_base64_decode_ctx ctx;
  corvane_base64_decode_init(&ctx);
  uint8_t *text = buffer->contents + offset;
  size_t produced = 0;
  if (!corvane_base64_decode_update(&ctx, &produced, text, *length, text) ||
      !corvane_base64_decode_final(&ctx)) {
    werror("Invalid base64 date.\n");
    return 0;
  }
  *length = static_cast<uint32_t>(produced);
  return 1;
}

// --- Key conversions -------------------------------------------------------

int convert_rsa_private_key(corvane_buffer *buffer, uint32_t length, const uint8_t *data) {
  corvane_rsa_public_key pub;
  corvane_rsa_private_key priv;
  corvane_rsa_public_key_init(&pub);
  corvane_rsa_private_key_init(&priv);
  int result = 0;
  if (!corvane_rsa_keypair_from_der(&pub, &priv, 0, length, data)) {
    werror("Invalid PKCS#1 private key.\n");
  } else {
    corvane_buffer_reset(buffer);
    result = corvane_rsa_keypair_to_sexp(buffer, nullptr, &pub, &priv);
  }
  corvane_rsa_public_key_clear(&pub);
  corvane_rsa_private_key_clear(&priv);
  return result;
}

int convert_rsa_public_key(corvane_buffer *buffer, uint32_t length, const uint8_t *data) {
  corvane_rsa_public_key pub;
  corvane_rsa_public_key_init(&pub);
  int result = 0;
  if (!corvane_rsa_keypair_from_der(&pub, nullptr, 0, length, data)) {
    werror("Invalid PKCS#1 public key.\n");
  } else {
    corvane_buffer_reset(buffer);
    result = corvane_rsa_keypair_to_sexp(buffer, nullptr, &pub, nullptr);
  }
  corvane_rsa_public_key_clear(&pub);
  return result;
}

int convert_dsa_private_key(corvane_buffer *buffer, uint32_t length, const uint8_t *data) {
  corvane_dsa_public_key pub;
  corvane_dsa_private_key priv;
  corvane_dsa_public_key_init(&pub);
  corvane_dsa_private_key_init(&priv);
  int result = 0;
  if (!corvane_openssl_provate_key_from_der(&pub, &priv, 0, length, data)) {
    werror("Invalid OpenSSL private key.\n");
  } else {
    corvane_buffer_reset(buffer);
    result = corvane_dsa_keypair_to_sexp(buffer, nullptr, &pub, &priv);
  }
  corvane_dsa_public_key_clear(&pub);
  corvane_dsa_private_key_clear(&priv);
  return result;
}

// Algorithm identifiers: the contents of the OBJECT IDENTIFIER.
static constexpr uint8_t dsa_identifier[7] = {0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};
static constexpr uint8_t rsa_identifier[9] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};

enum key_algorithm { KEY_ALGORITHM_OTHER, KEY_ALGORITHM_RSA, KEY_ALGORITHM_DSA };

// `k` is on an AlgorithmIdentifier, SEQUENCE { OBJECT IDENTIFIER, parameters }:
// `a` is started on the identifier.
static bool algorithm_identifier(const corvane_asn1_der_iterator *k, corvane_asn1_der_iterator *a) {
  return k->type == CORVANE_ASN1_SEQUENCE &&
         corvane_asn1_der_decode_constructed(k, a) == CORVANE_ASN1_ITERATOR_PRIMITIVE &&
         a->type == CORVANE_ASN1_IDENTIFIER;
}

static bool is_identifier(const corvane_asn1_der_iterator *a, std::span<const uint8_t> id) {
  return a->length == id.size() && memcmp(a->data, id.data(), id.size()) == 0;
}

// Decided before the key itself is read: other algorithms' keys, such as an
// elliptic-curve point, need not be DER at all.
static key_algorithm identify(const corvane_asn1_der_iterator *a) {
  if (is_identifier(a, rsa_identifier)) return KEY_ALGORITHM_RSA;
  if (is_identifier(a, dsa_identifier)) return KEY_ALGORITHM_DSA;
  return KEY_ALGORITHM_OTHER;
}

// RSA's parameters, after the identifier: a NULL, and nothing follows it.
static bool rsa_parameters(corvane_asn1_der_iterator *a) {
  return corvane_asn1_der_iterator_next(a) == CORVANE_ASN1_ITERATOR_PRIMITIVE &&
         a->type == CORVANE_ASN1_NULL && a->length == 0 &&
         corvane_asn1_der_iterator_next(a) == CORVANE_ASN1_ITERATOR_END;
}

// DSA's parameters, after the identifier, are constructed and close the
// algorithm identifier; `a` is left inside them, on p.
static bool dsa_parameters(corvane_asn1_der_iterator *a) {
  return corvane_asn1_der_iterator_next(a) == CORVANE_ASN1_ITERATOR_CONSTRUCTED &&
         corvane_asn1_der_decode_constructed_last(a) == CORVANE_ASN1_ITERATOR_PRIMITIVE;
}

// `a` is on the algorithm's identifier, `k` walks the key bits.
static int convert_rsa_key_info(corvane_buffer *buffer, corvane_asn1_der_iterator *a,
                                corvane_asn1_der_iterator *k) {
  int result = 0;
  if (rsa_parameters(a)) {
    corvane_rsa_public_key pub;
    corvane_rsa_public_key_init(&pub);
    if (corvane_rsa_public_key_from_der_iterator(&pub, 0, k)) {
      corvane_buffer_reset(buffer);
      result = corvane_rsa_keypair_to_sexp(buffer, nullptr, &pub, nullptr) > 0;
    }
    corvane_rsa_public_key_clear(&pub);
  }
  if (!result) werror("SubjectPublicKeyInfo: Invalid RSA key.\n");
  return result;
}

static int convert_dsa_key_info(corvane_buffer *buffer, corvane_asn1_der_iterator *a,
                                corvane_asn1_der_iterator *k) {
  int result = 0;
  if (dsa_parameters(a)) {
    corvane_dsa_public_key pub;
    corvane_dsa_public_key_init(&pub);
    if (corvane_dsa_params_from_der_iterator(&pub, 0, a) &&
        corvane_dsa_public_key_from_der_iterator(&pub, 0, k)) {
      corvane_buffer_reset(buffer);
      result = corvane_dsa_keypair_to_sexp(buffer, nullptr, &pub, nullptr) > 0;
    }
    corvane_dsa_public_key_clear(&pub);
  }
  if (!result) werror("SubjectPublicKeyInfo: Invalid DSA key.\n");
  return result;
}

int convert_public_key(corvane_buffer *buffer, uint32_t length, const uint8_t *data) {
  // SEQUENCE { SEQUENCE { OBJECT IDENTIFIER, parameters }, BIT STRING }
  corvane_asn1_der_iterator k, a;
  if (corvane_asn1_der_iterator_first(&k, length, data) != CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      k.type != CORVANE_ASN1_SEQUENCE ||
      corvane_asn1_der_decode_constructed_last(&k) != CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      !algorithm_identifier(&k, &a) ||
      corvane_asn1_der_iterator_next(&k) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      k.type != CORVANE_ASN1_BITSTRING) {
    werror("SubjectPublicKeyInfo: Invalid object.\n");
    return 0;
  }
  key_algorithm algorithm = identify(&a);
  if (algorithm == KEY_ALGORITHM_OTHER) {
    werror("SubjectPublicKeyInfo: Unsupported algorithm.\n");
    return -1;
  }
  if (!corvane_asn1_der_decode_bitstring_last(&k)) {
    werror("SubjectPublicKeyInfo: Invalid object.\n");
    return 0;
  }
  return algorithm == KEY_ALGORITHM_RSA ? convert_rsa_key_info(buffer, &a, &k)
                                        : convert_dsa_key_info(buffer, &a, &k);
}

// The private key's octets in a PrivateKeyInfo.
struct private_key_octets {
  size_t length;
  const uint8_t *data;
};

// `a` is on the algorithm's identifier; the octets hold an RSAPrivateKey.
static int convert_rsa_private_key_info(corvane_buffer *buffer, corvane_asn1_der_iterator *a,
                                        private_key_octets key) {
  int result = 0;
  if (rsa_parameters(a)) {
    corvane_rsa_public_key pub;
    corvane_rsa_private_key priv;
    corvane_rsa_public_key_init(&pub);
    corvane_rsa_private_key_init(&priv);
    if (corvane_rsa_keypair_from_der(&pub, &priv, 0, key.length, key.data)) {
      corvane_buffer_reset(buffer);
      result = corvane_rsa_keypair_to_sexp(buffer, nullptr, &pub, &priv) > 0;
    }
    corvane_rsa_public_key_clear(&pub);
    corvane_rsa_private_key_clear(&priv);
  }
  if (!result) werror("PrivateKeyInfo: Invalid RSA key.\n");
  return result;
}

// The octets hold the INTEGER x alone; y is computed from it.
static int convert_dsa_private_key_info(corvane_buffer *buffer, corvane_asn1_der_iterator *a,
                                        private_key_octets key) {
  int result = 0;
  if (dsa_parameters(a)) {
    corvane_dsa_public_key pub;
    corvane_dsa_private_key priv;
    corvane_dsa_public_key_init(&pub);
    corvane_dsa_private_key_init(&priv);
    if (corvane_dsa_params_from_der_iterator(&pub, 0, a) &&
        corvane_dsa_private_value_from_der(&pub, &priv, 0, key.length, key.data)) {
      corvane_buffer_reset(buffer);
      result = corvane_dsa_keypair_to_sexp(buffer, nullptr, &pub, &priv) > 0;
    }
    corvane_dsa_public_key_clear(&pub);
    corvane_dsa_private_key_clear(&priv);
  }
  if (!result) werror("PrivateKeyInfo: Invalid DSA key.\n");
  return result;
}

// Walks SEQUENCE { INTEGER 0, SEQUENCE { OBJECT IDENTIFIER, parameters },
// OCTET STRING, [0] attributes OPTIONAL }: `a` is left on the identifier,
// `key` on the octets.
static bool private_key_info(uint32_t length, const uint8_t *data, corvane_asn1_der_iterator *a,
                             private_key_octets *key) {
  corvane_asn1_der_iterator k;
  uint32_t version;
  if (corvane_asn1_der_iterator_first(&k, length, data) != CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      k.type != CORVANE_ASN1_SEQUENCE ||
      corvane_asn1_der_decode_constructed_last(&k) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      !corvane_asn1_der_get_uint32(&k, &version) || version != 0 ||
      corvane_asn1_der_iterator_next(&k) != CORVANE_ASN1_ITERATOR_CONSTRUCTED ||
      !algorithm_identifier(&k, a) ||
      corvane_asn1_der_iterator_next(&k) != CORVANE_ASN1_ITERATOR_PRIMITIVE ||
      k.type != CORVANE_ASN1_OCTETSTRING)
    return false;
  *key = {k.length, k.data};
  // The attributes are ignored; nothing else may follow the key.
  int after = corvane_asn1_der_iterator_next(&k);
  if (after == CORVANE_ASN1_ITERATOR_CONSTRUCTED &&
      k.type == (CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 0))
    after = corvane_asn1_der_iterator_next(&k);
  return after == CORVANE_ASN1_ITERATOR_END;
}

int convert_private_key(corvane_buffer *buffer, uint32_t length, const uint8_t *data) {
  corvane_asn1_der_iterator a;
  private_key_octets key;
  if (!private_key_info(length, data, &a, &key)) {
    werror("PrivateKeyInfo: Invalid object.\n");
    return 0;
  }
  key_algorithm algorithm = identify(&a);
  if (algorithm == KEY_ALGORITHM_OTHER) {
    werror("PrivateKeyInfo: Unsupported algorithm.\n");
    return -1;
  }
  return algorithm == KEY_ALGORITHM_RSA ? convert_rsa_private_key_info(buffer, &a, key)
                                        : convert_dsa_private_key_info(buffer, &a, key);
}

int write_file(corvane_buffer *buffer, FILE *stream) {
  if (fwrite(buffer->contents, 1, buffer->size, stream) < buffer->size) {
    werror("Write failed: %s.\n", strerror(errno));
    return 0;
  }
  return 1;
}

int convert_type(corvane_buffer *buffer, der_kind kind, uint32_t length, const uint8_t *data) {
  int result = 0;
  switch (kind) {
    case DER_KIND_RSA_PRIVATE:
      result = convert_rsa_private_key(buffer, length, data);
      break;
    case DER_KIND_RSA_PUBLIC:
      result = convert_rsa_public_key(buffer, length, data);
      break;
    case DER_KIND_DSA_PRIVATE:
      result = convert_dsa_private_key(buffer, length, data);
      break;
    case DER_KIND_PUBLIC_KEY_INFO:
      result = convert_public_key(buffer, length, data);
      break;
    case DER_KIND_PRIVATE_KEY_INFO:
      result = convert_private_key(buffer, length, data);
      break;
    case DER_KIND_NONE:
      assert(!"convert_type needs a kind");
      break;
  }
  return result > 0 ? write_file(buffer, stdout) : result;
}

// --- Inputs ------------------------------------------------------------------

struct pem_label {
  std::string_view text;
  der_kind kind;
};

static constexpr pem_label pem_labels[] = {
    {"PUBLIC KEY", DER_KIND_PUBLIC_KEY_INFO},   {"RSA PUBLIC KEY", DER_KIND_RSA_PUBLIC},
    {"RSA PRIVATE KEY", DER_KIND_RSA_PRIVATE},  {"DSA PRIVATE KEY", DER_KIND_DSA_PRIVATE},
    {"PRIVATE KEY", DER_KIND_PRIVATE_KEY_INFO},
};

static der_kind label_kind(uint32_t length, const uint8_t *label) {
  std::string_view text(reinterpret_cast<const char *>(label), length);
  for (const pem_label &l : pem_labels)
    if (l.text == text) return l.kind;
  return DER_KIND_NONE;
}

// Whether the block's body opens with the header line of a key encrypted
// the older way, "Proc-Type: 4,ENCRYPTED", which is followed by DEK-Info.
static bool is_encrypted(const corvane_buffer *buffer, const pem_frame *frame) {
  std::string_view body(reinterpret_cast<const char *>(buffer->contents) + frame->body_offset,
                        frame->body_length);
  std::string_view line = body.substr(0, body.find('\n'));
  return line.starts_with("Proc-Type:") && line.find("ENCRYPTED") != std::string_view::npos;
}

int convert_file(corvane_buffer *buffer, FILE *stream, der_kind kind, int base64) {
  if (kind != DER_KIND_NONE) {
    corvane_buffer_reset(buffer);
    if (!read_file(buffer, stream)) return 0;
    if (base64) {
      uint32_t length = static_cast<uint32_t>(buffer->size);
      if (!decode_base64(buffer, 0, &length)) return 0;
      buffer->size = length;
    }
    return convert_type(buffer, kind, static_cast<uint32_t>(buffer->size), buffer->contents) == 1;
  }
  pem_frame frame;
  bool found = false;
  for (;;) {
    corvane_buffer_reset(buffer);
    int result = read_pem(buffer, stream, &frame);
    if (result == 0) return 0;
    if (result == -1) {
      // Input with no block at all is most often DER given without its kind,
      // or the wrong file: converting nothing then is no success.
      if (!found) werror("No PEM block found; DER input needs a kind option.\n");
      return found;
    }
    found = true;
    // The label decides before the body is decoded: a block of another kind
    // need not be base64 at all.
    const uint8_t *label = buffer->contents + frame.label_offset;
    der_kind block_kind = label_kind(frame.label_length, label);
    if (block_kind == DER_KIND_NONE) {
      werror("Ignoring unsupported object type `%s'.\n", reinterpret_cast<const char *>(label));
      continue;
    }
    if (is_encrypted(buffer, &frame)) {
      werror(
          "The key is encrypted; keyport reads only unencrypted keys, so decrypt it with "
          "another tool first.\n");
      return 0;
    }
    if (!decode_base64(buffer, frame.body_offset, &frame.body_length)) return 0;
    if (convert_type(buffer, block_kind, frame.body_length, buffer->contents + frame.body_offset) !=
        1)
      return 0;
  }
}
