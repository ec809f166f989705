// SPDX-License-Identifier: MIT
// EncryptedPrivateKeyInfo (RFC 5958) written with PBES2 (RFC 8018):
// PBKDF2 with HMAC-SHA256 and AES-256-CBC, laid out as openssl writes it.
#ifndef OSTRAND_PKCS8_ENCRYPT_H
#define OSTRAND_PKCS8_ENCRYPT_H

#include <cstdint>
#include <span>

#include "corvane/buffer.h"
#include "ostrand/key.h"

// The PBKDF2 iterations of every key written.
constexpr uint32_t CORVANE_PBES2_ITERATIONS = 600000;
constexpr size_t CORVANE_PBES2_SALT_SIZE = 16, CORVANE_PBES2_IV_SIZE = 16;

// Appends the private key's PrivateKeyInfo encrypted under the passphrase,
// with the salt and IV given (the caller's random bytes). The plaintext is
// made in the buffer itself and encrypted where it lies, so it is never in
// memory the caller does not own. 1, or 0 when memory is exhausted.
int corvane_encrypted_private_key_info_to_der(
    corvane_buffer *buffer, const corvane_key *key, std::span<const uint8_t> passphrase,
    std::span<const uint8_t, CORVANE_PBES2_SALT_SIZE> salt,
    std::span<const uint8_t, CORVANE_PBES2_IV_SIZE> iv);

#endif
