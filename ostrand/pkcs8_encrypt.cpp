// SPDX-License-Identifier: MIT
#include "ostrand/pkcs8_encrypt.h"

#include <cstring>

#include "corvane/cipher/aes.h"
#include "corvane/cipher/aes_modes.h"
#include "corvane/hash/hash.h"
#include "corvane/kdf/pbkdf2.h"
#include "corvane/wipe.h"
#include "ostrand/asn1_der.h"
#include "ostrand/der_writer.h"

namespace {

// Writes a private key as a passphrase-encrypted DER container: the algorithm description first,
// then an OCTET STRING of ciphertext. Each nested structure takes an offset from corvane_der_open,
// has its contents appended, and hands that offset to corvane_der_close, so inner ones must be
// closed before outer ones. The salt, IV and iteration count written in the description are the
// ones used to encrypt, which lets a reader derive the same key from the passphrase.
constexpr uint8_t pbes2_identifier[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
constexpr uint8_t pbkdf2_identifier[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c};
constexpr uint8_t hmac_sha256_identifier[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x09};
constexpr uint8_t aes256_cbc_identifier[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2a};

int put_oid(corvane_buffer *b, std::span<const uint8_t> id) {
  return corvane_der_put(b, CORVANE_ASN1_IDENTIFIER, id.size(), id.data());
}

int put_sequence_end(corvane_buffer *b, size_t start) {
  return corvane_der_close(b, start, CORVANE_ASN1_SEQUENCE);
}

// AlgorithmIdentifier { pbes2, { { pbkdf2, { salt, iterations, prf } },
// { aes256-CBC, iv } } }.
int put_scheme(corvane_buffer *b, std::span<const uint8_t> salt, std::span<const uint8_t> iv) {
  // Big-endian contents of the INTEGER: 600000 is 0x0927c0, giving the bytes 09 27 c0.
  const uint8_t iterations[] = {static_cast<uint8_t>(CORVANE_PBES2_ITERATIONS >> 16),
                                static_cast<uint8_t>(CORVANE_PBES2_ITERATIONS >> 8),
                                static_cast<uint8_t>(CORVANE_PBES2_ITERATIONS)};
  // A leading 0 here would not be minimal DER, and a leading byte of 0x80 or more would read as a
  // negative number.
  static_assert(CORVANE_PBES2_ITERATIONS >> 16 < 0x80 && CORVANE_PBES2_ITERATIONS >> 16 > 0,
                "the iterations are a three-byte INTEGER");
  size_t algorithm = corvane_der_open(b);
  if (!put_oid(b, pbes2_identifier)) return 0;
  size_t params = corvane_der_open(b);
  size_t kdf = corvane_der_open(b);
  if (!put_oid(b, pbkdf2_identifier)) return 0;
  size_t kdf_params = corvane_der_open(b);
  if (!corvane_der_put(b, CORVANE_ASN1_OCTETSTRING, salt.size(), salt.data()) ||
      !corvane_der_put(b, CORVANE_ASN1_INTEGER, sizeof iterations, iterations))
    return 0;
  size_t prf = corvane_der_open(b);
  // Three structures end here, innermost first; params and algorithm stay open for the cipher.
  if (!put_oid(b, hmac_sha256_identifier) || !corvane_der_put(b, CORVANE_ASN1_NULL, 0, nullptr) ||
      !put_sequence_end(b, prf) || !put_sequence_end(b, kdf_params) || !put_sequence_end(b, kdf))
    return 0;
  size_t cipher = corvane_der_open(b);
  return put_oid(b, aes256_cbc_identifier) &&
         corvane_der_put(b, CORVANE_ASN1_OCTETSTRING, iv.size(), iv.data()) &&
         put_sequence_end(b, cipher) && put_sequence_end(b, params) &&
         put_sequence_end(b, algorithm);
}

}  // namespace

int corvane_encrypted_private_key_info_to_der(
    corvane_buffer *buffer, const corvane_key *key, std::span<const uint8_t> passphrase,
    std::span<const uint8_t, CORVANE_PBES2_SALT_SIZE> salt,
    std::span<const uint8_t, CORVANE_PBES2_IV_SIZE> iv) {
  size_t start = corvane_der_open(buffer);
  if (!put_scheme(buffer, salt, iv)) return 0;
  size_t data = corvane_der_open(buffer);
  if (!corvane_private_key_info_to_der(buffer, key)) return 0;
  // PKCS#7 padding: 1 to 16 bytes, each their count.
  size_t pad = 16 - (buffer->size - data) % 16;
  // A plaintext of 121 bytes gets 7 bytes of value 7; one of 128 gets a full 16, so there is
  // always padding to remove.
  for (size_t k = 0; k < pad; k++)
    if (!corvane_buffer_putc(buffer, static_cast<uint8_t>(pad))) return 0;
  uint8_t derived[32], chain[16];
  corvane_pbkdf2(&corvane_sha256, passphrase, salt, CORVANE_PBES2_ITERATIONS, derived);
  memcpy(chain, iv.data(), sizeof chain);
  {
    corvane_aes_ctx aes;
    corvane_aes_set_key(&aes, derived);
    // Encrypts in place, before the OCTET STRING is closed, while the span from data to the
    // buffer's end is exactly the padded plaintext.
    corvane_aes_cbc_encrypt(&aes, chain, buffer->size - data, buffer->contents + data,
                            buffer->contents + data);
  }
  // Wiped before the closes, so the derived key is cleared even if one of them fails.
  corvane_wipe(derived, sizeof derived);
  return corvane_der_close(buffer, data, CORVANE_ASN1_OCTETSTRING) &&
         corvane_der_close(buffer, start, CORVANE_ASN1_SEQUENCE);
}
