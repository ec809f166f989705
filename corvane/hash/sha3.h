// SPDX-License-Identifier: MIT
// SHA-3 (FIPS 202): the Keccak-f[1600] sponge with the SHA-3 padding, at four
// capacities. The four variants share one context record.
#ifndef CORVANE_HASH_SHA3_H
#define CORVANE_HASH_SHA3_H

#include <cstddef>
#include <cstdint>

#define CORVANE_SHA3_224_DIGEST_SIZE 28
#define CORVANE_SHA3_256_DIGEST_SIZE 32
#define CORVANE_SHA3_384_DIGEST_SIZE 48
#define CORVANE_SHA3_512_DIGEST_SIZE 64
// The block size of a sponge is its rate: 200 bytes of state less twice the
// digest.
#define CORVANE_SHA3_224_BLOCK_SIZE 144
#define CORVANE_SHA3_256_BLOCK_SIZE 136
#define CORVANE_SHA3_384_BLOCK_SIZE 104
#define CORVANE_SHA3_512_BLOCK_SIZE 72

struct corvane_sha3_ctx {
  uint64_t state[25];
  unsigned index;                              // bytes waiting in block
  uint8_t block[CORVANE_SHA3_224_BLOCK_SIZE];  // room for the largest rate
};
typedef corvane_sha3_ctx corvane_sha3_224_ctx;
typedef corvane_sha3_ctx corvane_sha3_256_ctx;
typedef corvane_sha3_ctx corvane_sha3_384_ctx;
typedef corvane_sha3_ctx corvane_sha3_512_ctx;

// A context must be driven by the functions of one variant from its init on.
// Each digest function writes the first `length` bytes (at most its digest
// size) and re-initialises the context.
void corvane_sha3_224_init(corvane_sha3_224_ctx *ctx);
void corvane_sha3_224_update(corvane_sha3_224_ctx *ctx, size_t length, const uint8_t *data);
void corvane_sha3_224_digest(corvane_sha3_224_ctx *ctx, size_t length, uint8_t *digest);

void corvane_sha3_256_init(corvane_sha3_256_ctx *ctx);
void corvane_sha3_256_update(corvane_sha3_256_ctx *ctx, size_t length, const uint8_t *data);
void corvane_sha3_256_digest(corvane_sha3_256_ctx *ctx, size_t length, uint8_t *digest);

void corvane_sha3_384_init(corvane_sha3_384_ctx *ctx);
void corvane_sha3_384_update(corvane_sha3_384_ctx *ctx, size_t length, const uint8_t *data);
void corvane_sha3_384_digest(corvane_sha3_384_ctx *ctx, size_t length, uint8_t *digest);

void corvane_sha3_512_init(corvane_sha3_512_ctx *ctx);
void corvane_sha3_512_update(corvane_sha3_512_ctx *ctx, size_t length, const uint8_t *data);
void corvane_sha3_512_digest(corvane_sha3_512_ctx *ctx, size_t length, uint8_t *digest);

// The Keccak-f[1600] permutation of the 25 lanes.
void corvane_keccak_f1600(uint64_t *state);
// XORs `count` consecutive blocks of `rate` bytes into the state, permuting
// after each.
void corvane_sha3_absorb(uint64_t *state, unsigned rate, const uint8_t *blocks, size_t count);

#endif
