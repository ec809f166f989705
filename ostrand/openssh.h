// SPDX-License-Identifier: MIT
// OpenSSH's own key formats: the private key file "openssh-key-v1"
// (unencrypted) and the public key blob of authorized_keys lines. The key
// types are ssh-rsa, ssh-dss, ecdsa-sha2-nistp256/384/521 and ssh-ed25519.
#ifndef OSTRAND_OPENSSH_H
#define OSTRAND_OPENSSH_H

#include <cstddef>
#include <cstdint>

#include "ostrand/encrypted_key.h"
#include "ostrand/key.h"

// Fills a key initialised by the caller from one public key blob, string
// type followed by the type's public fields, which must fill the blob. The
// blob's type string is stored through `type` and `type_length` as soon as
// it is read. Result: a corvane_key_status.
int corvane_openssh_public_key_from_blob(corvane_key *key, size_t length, const uint8_t *data,
                                         const uint8_t **type, size_t *type_length);

// The binary contents of an "OPENSSH PRIVATE KEY" block: every key it holds,
// in order, in `*keys` (`*count` of them, initialised here; release them with
// corvane_openssh_keys_free). The check numbers must agree and the padding
// be 1, 2, 3, ...; each key's public half must equal the one derived from
// its private half and the file's public key of the same place. On a result
// other than CORVANE_KEY_OK nothing is left to release, and `*failed` is the
// key that failed (for its type).
int corvane_openssh_private_keys_from_bytes(corvane_key **keys, uint32_t *count,
                                            corvane_key *failed, size_t length,
                                            const uint8_t *data);
// The same for a file that may be encrypted, with the passphrase in `d`
// (see encrypted_key.h): without one, an encrypted file whose cipher and
// KDF are supported gives CORVANE_KEY_ENCRYPTED.
int corvane_openssh_private_keys_decrypt(corvane_key **keys, uint32_t *count, corvane_key *failed,
                                         corvane_decryption *d, size_t length, const uint8_t *data);
void corvane_openssh_keys_free(corvane_key *keys, uint32_t count);

#endif
