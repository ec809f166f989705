// SPDX-License-Identifier: MIT
// PBKDF2 (RFC 8018, section 5.2) with HMAC over any hash descriptor.
#ifndef CORVANE_KDF_PBKDF2_H
#define CORVANE_KDF_PBKDF2_H

#include <cstdint>
#include <span>

#include "corvane/hash/hash.h"

// Fills `key` from the password and salt with `iterations` rounds of HMAC
// over `hash`. Returns 0, writing nothing, when iterations is 0 or the key
// is longer than 2^32 - 1 blocks of the digest; 1 otherwise.
int corvane_pbkdf2(const corvane_hash *hash, std::span<const uint8_t> password,
                   std::span<const uint8_t> salt, uint32_t iterations, std::span<uint8_t> key);

#endif
