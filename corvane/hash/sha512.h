// SPDX-License-Identifier: MIT
// SHA-512 and its variants SHA-384, SHA-512/224 and SHA-512/256 (FIPS 180-4):
// one compression function, each variant with its own initial values and a
// shortened digest.
#ifndef CORVANE_HASH_SHA512_H
#define CORVANE_HASH_SHA512_H

#include <cstddef>
#include <cstdint>

#define CORVANE_SHA512_DIGEST_SIZE 64
#define CORVANE_SHA384_DIGEST_SIZE 48
#define CORVANE_SHA512_224_DIGEST_SIZE 28
#define CORVANE_SHA512_256_DIGEST_SIZE 32
#define CORVANE_SHA512_BLOCK_SIZE 128
#define CORVANE_SHA384_BLOCK_SIZE CORVANE_SHA512_BLOCK_SIZE
#define CORVANE_SHA512_224_BLOCK_SIZE CORVANE_SHA512_BLOCK_SIZE
#define CORVANE_SHA512_256_BLOCK_SIZE CORVANE_SHA512_BLOCK_SIZE

struct corvane_sha512_ctx {
  uint64_t state[8];
  uint64_t count;  // whole blocks compressed so far
  unsigned index;  // bytes waiting in block
  uint8_t block[CORVANE_SHA512_BLOCK_SIZE];
};
typedef corvane_sha512_ctx corvane_sha384_ctx;
typedef corvane_sha512_ctx corvane_sha512_224_ctx;
typedef corvane_sha512_ctx corvane_sha512_256_ctx;

// Each digest function writes the first `length` bytes (at most its digest
// size) and re-initialises the context for the same variant.
void corvane_sha512_init(corvane_sha512_ctx *ctx);
void corvane_sha512_update(corvane_sha512_ctx *ctx, size_t length, const uint8_t *data);
void corvane_sha512_digest(corvane_sha512_ctx *ctx, size_t length, uint8_t *digest);

void corvane_sha384_init(corvane_sha384_ctx *ctx);
void corvane_sha384_update(corvane_sha384_ctx *ctx, size_t length, const uint8_t *data);
void corvane_sha384_digest(corvane_sha384_ctx *ctx, size_t length, uint8_t *digest);

void corvane_sha512_224_init(corvane_sha512_224_ctx *ctx);
void corvane_sha512_224_update(corvane_sha512_224_ctx *ctx, size_t length, const uint8_t *data);
void corvane_sha512_224_digest(corvane_sha512_224_ctx *ctx, size_t length, uint8_t *digest);

void corvane_sha512_256_init(corvane_sha512_256_ctx *ctx);
void corvane_sha512_256_update(corvane_sha512_256_ctx *ctx, size_t length, const uint8_t *data);
void corvane_sha512_256_digest(corvane_sha512_256_ctx *ctx, size_t length, uint8_t *digest);

// Compresses `count` consecutive 128-byte blocks into the eight state words.
void corvane_sha512_compress(uint64_t *state, const uint8_t *blocks, size_t count);

#endif
