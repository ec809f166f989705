// SPDX-License-Identifier: MIT
#include "ostrand/openssh_writer.h"

#include <cstring>

#include "corvane/cipher/aes.h"
#include "corvane/cipher/aes_modes.h"
#include "corvane/kdf/bcrypt_pbkdf.h"
#include "corvane/wipe.h"
#include "ostrand/bignum_ct.h"
#include "ostrand/curve/ecc.h"

namespace {

// Serialises one key in OpenSSH's binary formats: the public blob, and the private key file with
// that blob inside it. The type name is looked up first, and a key without one is refused before
// its fields are written. Lengths not known in advance are reserved as zeros and filled in near
// the end; encryption comes last, in place. The first failed write ends the work with 0, and what
// was already appended stays in the buffer.
constexpr const char *ecdsa_types[] = {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                       "ecdsa-sha2-nistp521", nullptr};
// Both tables are indexed by corvane_ecc_curve_id_of, so their order must follow its ids; nullptr
// marks a curve without an OpenSSH name.
constexpr const char *curve_names[] = {"nistp256", "nistp384", "nistp521", nullptr};

int put_uint32(corvane_buffer *b, uint32_t x) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(x >> 16),
                            static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)};
  return corvane_buffer_write(b, 4, bytes);
}

int put_string(corvane_buffer *b, size_t length, const uint8_t *data) {
  return put_uint32(b, static_cast<uint32_t>(length)) && corvane_buffer_write(b, length, data);
}

int put_name(corvane_buffer *b, const char *name) {
  return put_string(b, strlen(name), reinterpret_cast<const uint8_t *>(name));
}

// An mpint is a key integer's minimal two's-complement bytes as they stand.
int put_mpints(corvane_buffer *b, const corvane_bignum *const *xs, size_t count) {
  for (size_t k = 0; k < count; k++)
    if (!put_string(b, xs[k]->length, xs[k]->data)) return 0;
  return 1;
}

// Can give nullptr, which put_name's strlen cannot take; corvane_openssh_key_type has turned such
// a key away before this runs.
const char *curve_name(const corvane_key *key) {
  return curve_names[corvane_ecc_curve_id_of(key->ecc.curve)];
}

// The fields after the type string, public or private.
int put_fields(corvane_buffer *b, const corvane_key *key, bool with_private) {
  switch (key->type) {
    case CORVANE_KEY_RSA: {
      const corvane_rsa_private_key *priv = &key->rsa_private;
      if (!with_private) {
        // The public blob has e before n, the private section n before e; read_public and
        // read_private in openssh.cpp rely on these orders.
        const corvane_bignum *const numbers[] = {&key->rsa.e, &key->rsa.n};
        return put_mpints(b, numbers, 2);
      }
      const corvane_bignum *const numbers[] = {&key->rsa.n, &key->rsa.e, &priv->d,
                                               &priv->c,    &priv->p,    &priv->q};
      return put_mpints(b, numbers, 6);
    }
    case CORVANE_KEY_DSA: {
      const corvane_bignum *const numbers[] = {&key->dsa.p, &key->dsa.q, &key->dsa.g, &key->dsa.y,
                                               &key->dsa_private.x};
      return put_mpints(b, numbers, with_private ? 5 : 4);
    }
    case CORVANE_KEY_EC: {
      if (!put_name(b, curve_name(key)) || !put_string(b, key->ecc.q_length, key->ecc.q)) return 0;
      if (!with_private) return 1;
      // d as an mpint, its minimal form made without a branch on its bytes;
      // its length is what the file shows.
      uint8_t d[CORVANE_ECC_MAX_SCALAR + 1];
      // The buffer's extra byte is for the zero that precedes a set top bit: 32 bytes starting
      // with 0x80 become 33.
      size_t length = corvane_ct_minimal_bytes(d, key->ecc.d, key->ecc.d_length);
      int ok = put_string(b, length, d);
      corvane_wipe(d, sizeof d);
      return ok;
    }
    case CORVANE_KEY_ED25519: {
      // The private section holds the public key twice, here and in the second half of the 64-byte
      // string below; read_private refuses a file where the two differ.
      if (!put_string(b, key->ecc.q_length, key->ecc.q)) return 0;
      if (!with_private) return 1;
      // The seed followed by the public key.
      return put_uint32(b, 64) && corvane_buffer_write(b, 32, key->ecc.d) &&
             corvane_buffer_write(b, 32, key->ecc.q);
    }
    default:
      return 0;
  }
}

constexpr uint8_t magic[] = "openssh-key-v1";  // with its terminating zero
// The padding block without a cipher, and aes256-ctr's.
constexpr size_t plain_block_size = 8, aes_block_size = 16;

// aes256-ctr over the section, with key and IV from bcrypt_pbkdf.
void encrypt_section(const corvane_openssh_encryption *e, size_t length, uint8_t *section) {
  // The first 32 bytes are the AES key, the last 16 the initial counter block.
  uint8_t derived[32 + 16];
  corvane_bcrypt_pbkdf(e->passphrase, e->salt, CORVANE_OPENSSH_BCRYPT_ROUNDS, derived);
  {
    corvane_aes_ctx aes;
    corvane_aes_set_key(&aes, std::span<const uint8_t>(derived, 32));
    corvane_aes_ctr_crypt(&aes, derived + 32, length, section, section);
  }
  corvane_wipe(derived, sizeof derived);
}

}  // namespace

const char *corvane_openssh_key_type(const corvane_key *key) {
  switch (key->type) {
    case CORVANE_KEY_RSA:
      return "ssh-rsa";
    case CORVANE_KEY_DSA:
      return "ssh-dss";
    case CORVANE_KEY_EC:
      return ecdsa_types[corvane_ecc_curve_id_of(key->ecc.curve)];
    case CORVANE_KEY_ED25519:
      return "ssh-ed25519";
    default:
      return nullptr;
  }
}

int corvane_openssh_public_blob(corvane_buffer *buffer, const corvane_key *key) {
  const char *type = corvane_openssh_key_type(key);
  return type && put_name(buffer, type) && put_fields(buffer, key, false);
}

int corvane_openssh_private_file(corvane_buffer *buffer, const corvane_key *key, uint32_t check,
                                 size_t comment_length, const uint8_t *comment,
                                 const corvane_openssh_encryption *encryption) {
  const char *type = corvane_openssh_key_type(key);
  if (!type || !corvane_buffer_write(buffer, sizeof magic, magic)) return 0;
  if (encryption) {
    // The KDF options are a string with fields of its own: the salt's length, the salt and the
    // rounds. Their total is written ahead of them, so the salt must have exactly
    // CORVANE_OPENSSH_SALT_SIZE bytes.
    if (!put_name(buffer, "aes256-ctr") || !put_name(buffer, "bcrypt") ||
        !put_uint32(buffer, 4 + CORVANE_OPENSSH_SALT_SIZE + 4) ||
        !put_string(buffer, encryption->salt.size(), encryption->salt.data()) ||
        !put_uint32(buffer, CORVANE_OPENSSH_BCRYPT_ROUNDS))
      return 0;
  } else if (!put_name(buffer, "none") || !put_name(buffer, "none") || !put_name(buffer, "")) {
    return 0;
  }
  if (!put_uint32(buffer, 1)) return 0;
  // Each string's length goes in front of it once it is written.
  size_t blob = buffer->size;
  if (!put_uint32(buffer, 0) || !corvane_openssh_public_blob(buffer, key)) return 0;
  size_t section = buffer->size;
  if (!put_uint32(buffer, 0) || !put_uint32(buffer, check) || !put_uint32(buffer, check) ||
      !put_name(buffer, type) || !put_fields(buffer, key, true) ||
      !put_string(buffer, comment_length, comment))
    return 0;
  size_t block = encryption ? aes_block_size : plain_block_size;
  // The padded size leaves out the section's own 4-byte length. With 131 bytes written, a block of
  // 8 takes the padding 1 to 5 and ends at 136; a block of 16 takes 1 to 13 and ends at 144. A
  // section already on a boundary gets none.
  for (uint8_t k = 1; (buffer->size - section - 4) % block != 0; k++)
    if (!corvane_buffer_putc(buffer, k)) return 0;
  const size_t starts[] = {blob, section};
  for (size_t start : starts) {
    // The blob ends where the section starts, and the section, padding included, at the buffer's
    // end. An Ed25519 blob gives 4 + 11 + 4 + 32 = 51.
    uint32_t length = static_cast<uint32_t>((start == blob ? section : buffer->size) - start - 4);
    for (int k = 0; k < 4; k++)
      buffer->contents[start + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
  }
  // The section's length field stays in the clear, since a reader needs it to find the ciphertext.
  if (encryption)
    encrypt_section(encryption, buffer->size - section - 4, buffer->contents + section + 4);
  return 1;
}
