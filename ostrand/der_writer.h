// SPDX-License-Identifier: MIT
// DER writing and the key containers written with it: PKCS#8 PrivateKeyInfo,
// SubjectPublicKeyInfo, PKCS#1, SEC1 ECPrivateKey and DSA in the OpenSSL
// layout, each laid out as the common tools lay them out. Integers are
// written from the key record's minimal bytes as they stand, so the writing
// does no work that depends on a secret value beyond its length.
#ifndef OSTRAND_DER_WRITER_H
#define OSTRAND_DER_WRITER_H

#include <cstddef>
#include <cstdint>

#include "corvane/buffer.h"
#include "ostrand/key.h"

// --- Elements --------------------------------------------------------------

// An element is opened where its contents start and closed once they are
// appended: closing puts its header in front of them. 1 on success, 0 when
// memory is exhausted.
size_t corvane_der_open(const corvane_buffer *buffer);
int corvane_der_close(corvane_buffer *buffer, size_t start, unsigned type);
// A primitive element of `type` holding the `length` bytes at `data`.
int corvane_der_put(corvane_buffer *buffer, unsigned type, size_t length, const uint8_t *data);

// --- Key containers --------------------------------------------------------

// Each appends one container for the key, which must have what it needs
// (a private half for the private containers): 1 on success, 0 when memory
// is exhausted or the key's type has no such container (DSA, Ed25519 and
// X25519 have no PKCS#1, a key other than EC no SEC1 form).
int corvane_private_key_info_to_der(corvane_buffer *buffer, const corvane_key *key);
int corvane_public_key_info_to_der(corvane_buffer *buffer, const corvane_key *key);
int corvane_pkcs1_private_key_to_der(corvane_buffer *buffer, const corvane_key *key);
int corvane_pkcs1_public_key_to_der(corvane_buffer *buffer, const corvane_key *key);
int corvane_ec_private_key_to_der(corvane_buffer *buffer, const corvane_key *key);
int corvane_openssl_dsa_key_to_der(corvane_buffer *buffer, const corvane_key *key);

#endif
