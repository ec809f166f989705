// SPDX-License-Identifier: MIT
// OpenSSH's own key formats written back: the public key blob of
// authorized_keys lines and the unencrypted "openssh-key-v1" private key
// file of one key, laid out field for field as ssh-keygen writes them.
#ifndef OSTRAND_OPENSSH_WRITER_H
#define OSTRAND_OPENSSH_WRITER_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/buffer.h"
#include "ostrand/key.h"

// The key's SSH type ("ssh-rsa", "ssh-dss", "ecdsa-sha2-nistp256", ...,
// "ssh-ed25519"), null for a key that OpenSSH has no form for (secp256k1,
// X25519).
const char *corvane_openssh_key_type(const corvane_key *key);

// Each appends to the buffer: 1 on success, 0 when memory is exhausted or
// the key has no OpenSSH form.

// string type, then the type's public fields.
int corvane_openssh_public_blob(corvane_buffer *buffer, const corvane_key *key);

// How a private key file is encrypted, as ssh-keygen does by default:
// bcrypt_pbkdf over the passphrase and a 16-byte salt (the caller's random
// bytes), and aes256-ctr.
constexpr uint32_t CORVANE_OPENSSH_BCRYPT_ROUNDS = 16;
constexpr size_t CORVANE_OPENSSH_SALT_SIZE = 16;
struct corvane_openssh_encryption {
  std::span<const uint8_t> passphrase;
  std::span<const uint8_t, CORVANE_OPENSSH_SALT_SIZE> salt;
};

// The binary contents of an "OPENSSH PRIVATE KEY" block holding the one
// private key: the cipher and kdf, the public blob, and the private section
// (the check integer twice, the key, the comment, padding 1, 2, 3, ... to a
// multiple of the cipher's block, 8 for none). Unencrypted when `encryption`
// is null, else encrypted in place in the buffer.
int corvane_openssh_private_file(corvane_buffer *buffer, const corvane_key *key, uint32_t check,
                                 size_t comment_length, const uint8_t *comment,
                                 const corvane_openssh_encryption *encryption);

#endif
