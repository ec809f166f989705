// SPDX-License-Identifier: MIT
// GHASH (SP 800-38D), GCM's universal hash: Y = (Y ^ X) * H in GF(2^128)
// for each 16-byte block X. Both forms (the portable one and PCLMULQDQ,
// chosen in ghash.cpp) run in constant time in H and the data.
#ifndef CORVANE_MAC_GHASH_H
#define CORVANE_MAC_GHASH_H

#include <cstddef>
#include <cstdint>

#define CORVANE_GHASH_BLOCK_SIZE 16
#define CORVANE_GHASH_POWERS 8

struct corvane_ghash_ctx {
  uint64_t h[2];  // H as two big-endian halves, for the portable form
  // H, H^2, ..., H^8 with their bytes reversed, for the PCLMULQDQ form, which
  // folds several blocks into one reduction.
  alignas(16) uint8_t powers[CORVANE_GHASH_POWERS][16];
  uint8_t y[16];  // the running value
  ~corvane_ghash_ctx();
};

// Sets the key H and clears the running value.
void corvane_ghash_set_key(corvane_ghash_ctx *ctx, const uint8_t h[16]);

// Absorbs `length` bytes; a last part shorter than 16 bytes is padded with
// zeros, so each call after the first must start on a block boundary (GCM
// absorbs the associated data, the ciphertext and the lengths this way).
void corvane_ghash_update(corvane_ghash_ctx *ctx, size_t length, const uint8_t *data);

// The running value.
void corvane_ghash_digest(const corvane_ghash_ctx *ctx, uint8_t out[16]);

// Wipes the key and the running value (the destructor does it too).
void corvane_ghash_clear(corvane_ghash_ctx *ctx);

#endif
