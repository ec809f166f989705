// SPDX-License-Identifier: MIT
// Ed25519 keys: the public key of a secret seed, and the check that a
// public key is a point of the curve.
#ifndef OSTRAND_CURVE_ED25519_H
#define OSTRAND_CURVE_ED25519_H

#include <cstdint>

constexpr int CORVANE_ED25519_KEY_SIZE = 32;

// The public key A of a 32-byte seed: the seed hashed with SHA-512, the
// scalar clamped from the first half, A = s * B encoded. Constant-time in
// the seed.
void corvane_ed25519_public_from_seed(uint8_t pub[32], const uint8_t seed[32]);

// 1 when pub decodes to a point of the curve: y below the field prime and
// x recoverable from it with the sign bit given (x = 0 with the sign bit
// set is refused); 0 otherwise.
int corvane_ed25519_public_check(const uint8_t pub[32]);

#endif
