// SPDX-License-Identifier: MIT
// X25519 (the Montgomery ladder on Curve25519, little-endian u-coordinates).
#ifndef OSTRAND_CURVE_X25519_H
#define OSTRAND_CURVE_X25519_H

#include <cstdint>

constexpr int CORVANE_X25519_KEY_SIZE = 32;

// out = X25519(k, u): k clamped, u with its top bit masked. Constant-time in
// k.
void corvane_x25519(uint8_t out[32], const uint8_t k[32], const uint8_t u[32]);

// The public value of a private key: X25519(k, 9).
void corvane_x25519_public_from_private(uint8_t pub[32], const uint8_t k[32]);

// 1 when pub is a canonical u-coordinate: top bit clear and the value below
// 2^255 - 19; 0 otherwise.
int corvane_x25519_public_check(const uint8_t pub[32]);

#endif
