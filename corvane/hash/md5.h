// SPDX-License-Identifier: MIT
// MD5 (RFC 1321). Kept for interoperability with existing digests; it is not
// collision resistant.
#ifndef CORVANE_HASH_MD5_H
#define CORVANE_HASH_MD5_H

#include <cstddef>
#include <cstdint>

#define CORVANE_MD5_DIGEST_SIZE 16
#define CORVANE_MD5_BLOCK_SIZE 64

struct corvane_md5_ctx {
  uint32_t state[4];
  uint64_t count;  // whole blocks compressed so far
  unsigned index;  // bytes waiting in block
  uint8_t block[CORVANE_MD5_BLOCK_SIZE];
};

void corvane_md5_init(corvane_md5_ctx *ctx);
void corvane_md5_update(corvane_md5_ctx *ctx, size_t length, const uint8_t *data);
// Writes the first `length` bytes (at most 16) and re-initialises the context.
void corvane_md5_digest(corvane_md5_ctx *ctx, size_t length, uint8_t *digest);

// Compresses `count` consecutive 64-byte blocks into the four state words.
void corvane_md5_compress(uint32_t *state, const uint8_t *blocks, size_t count);

#endif
