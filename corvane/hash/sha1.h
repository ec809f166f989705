// SPDX-License-Identifier: MIT
// SHA-1 (FIPS 180-4). Kept for interoperability; it is not collision
// resistant.
#ifndef CORVANE_HASH_SHA1_H
#define CORVANE_HASH_SHA1_H

#include <cstddef>
#include <cstdint>

#define CORVANE_SHA1_DIGEST_SIZE 20
#define CORVANE_SHA1_BLOCK_SIZE 64

struct corvane_sha1_ctx {
  uint32_t state[5];
  uint64_t count;  // whole blocks compressed so far
  unsigned index;  // bytes waiting in block
  uint8_t block[CORVANE_SHA1_BLOCK_SIZE];
};

void corvane_sha1_init(corvane_sha1_ctx *ctx);
void corvane_sha1_update(corvane_sha1_ctx *ctx, size_t length, const uint8_t *data);
// Writes the first `length` bytes (at most 20) and re-initialises the context.
void corvane_sha1_digest(corvane_sha1_ctx *ctx, size_t length, uint8_t *digest);

// Compresses `count` consecutive 64-byte blocks into the five state words.
void corvane_sha1_compress(uint32_t *state, const uint8_t *blocks, size_t count);

#endif
