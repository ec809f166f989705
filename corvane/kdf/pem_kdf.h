// SPDX-License-Identifier: MIT
// The MD5 derivation of the legacy PEM encryption (`DEK-Info` headers): one
// iteration, the salt the first 8 bytes of the IV.
#ifndef CORVANE_KDF_PEM_KDF_H
#define CORVANE_KDF_PEM_KDF_H

#include <cstdint>
#include <span>

// Fills `key` with D_1 || D_2 || ..., D_1 = MD5(passphrase || salt) and
// D_i = MD5(D_{i-1} || passphrase || salt).
void corvane_pem_kdf(std::span<const uint8_t> passphrase, std::span<const uint8_t> salt,
                     std::span<uint8_t> key);

#endif
