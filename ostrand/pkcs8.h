// SPDX-License-Identifier: MIT
// The two containers that name their key's algorithm: X.509
// SubjectPublicKeyInfo and PKCS#8 PrivateKeyInfo (unencrypted, version 0,
// or version 1 with the optional public key). They carry RSA and DSA keys,
// EC keys on the named curves, Ed25519 and X25519 keys.
#ifndef OSTRAND_PKCS8_H
#define OSTRAND_PKCS8_H

#include <cstddef>
#include <cstdint>

#include "ostrand/key.h"

// Each fills a key initialised by the caller from the `length` bytes at
// `data`, which must be exactly one container, and returns a
// corvane_key_status. The key's type is set as soon as the algorithm is
// known, so that a refusal of the key inside can name it.
//
// The algorithm is identified before the key's own bytes are looked at, so
// an unsupported algorithm is reported whatever its key holds.
int corvane_public_key_info_from_der(corvane_key *key, size_t length, const uint8_t *data);
int corvane_private_key_info_from_der(corvane_key *key, size_t length, const uint8_t *data);

#endif
