// SPDX-License-Identifier: MIT
// SHA-256 and SHA-224 (FIPS 180-4), which share the compression function and
// differ in initial values and digest length.
#ifndef CORVANE_HASH_SHA256_H
#define CORVANE_HASH_SHA256_H

#include <cstddef>
#include <cstdint>

#define CORVANE_SHA256_DIGEST_SIZE 32
#define CORVANE_SHA224_DIGEST_SIZE 28
#define CORVANE_SHA256_BLOCK_SIZE 64
#define CORVANE_SHA224_BLOCK_SIZE CORVANE_SHA256_BLOCK_SIZE

struct corvane_sha256_ctx {
  uint32_t state[8];
  uint64_t count;  // whole blocks compressed so far
  unsigned index;  // bytes waiting in block
  uint8_t block[CORVANE_SHA256_BLOCK_SIZE];
};
typedef corvane_sha256_ctx corvane_sha224_ctx;

void corvane_sha256_init(corvane_sha256_ctx *ctx);
void corvane_sha256_update(corvane_sha256_ctx *ctx, size_t length, const uint8_t *data);
// Writes the first `length` bytes (at most 32) and re-initialises the context.
void corvane_sha256_digest(corvane_sha256_ctx *ctx, size_t length, uint8_t *digest);

void corvane_sha224_init(corvane_sha224_ctx *ctx);
void corvane_sha224_update(corvane_sha224_ctx *ctx, size_t length, const uint8_t *data);
// Writes the first `length` bytes (at most 28) and re-initialises the context.
void corvane_sha224_digest(corvane_sha224_ctx *ctx, size_t length, uint8_t *digest);

// Compresses `count` consecutive 64-byte blocks into the eight state words.
void corvane_sha256_compress(uint32_t *state, const uint8_t *blocks, size_t count);

#endif
