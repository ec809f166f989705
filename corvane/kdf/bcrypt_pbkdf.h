// SPDX-License-Identifier: MIT
// bcrypt_pbkdf, the derivation of OpenSSH's private-key files: PBKDF2's
// shape with a bcrypt-based hash of SHA-512 digests in place of HMAC, and
// the output bytes spread across the blocks.
#ifndef CORVANE_KDF_BCRYPT_PBKDF_H
#define CORVANE_KDF_BCRYPT_PBKDF_H

#include <cstdint>
#include <span>

// The longest key it gives: 32 blocks of 32 bytes.
#define CORVANE_BCRYPT_PBKDF_MAX_KEY 1024

// Fills `key` (1 to 1024 bytes) with `rounds` (at least 1) rounds. Returns
// 0, writing nothing, for parameters outside those; 1 otherwise.
int corvane_bcrypt_pbkdf(std::span<const uint8_t> passphrase, std::span<const uint8_t> salt,
                         uint32_t rounds, std::span<uint8_t> key);

#endif
