// SPDX-License-Identifier: MIT
// RIPEMD-160: 160-bit digest over 64-byte blocks, little-endian words.
#ifndef CORVANE_HASH_RIPEMD160_H
#define CORVANE_HASH_RIPEMD160_H

#include <cstddef>
#include <cstdint>

#define CORVANE_RIPEMD160_DIGEST_SIZE 20
#define CORVANE_RIPEMD160_BLOCK_SIZE 64

struct corvane_ripemd160_ctx {
  uint32_t state[5];
  uint64_t count;  // whole blocks compressed so far
  unsigned index;  // bytes waiting in block
  uint8_t block[CORVANE_RIPEMD160_BLOCK_SIZE];
};

void corvane_ripemd160_init(corvane_ripemd160_ctx *ctx);
void corvane_ripemd160_update(corvane_ripemd160_ctx *ctx, size_t length, const uint8_t *data);
// Writes the first `length` bytes (at most the digest size) of the digest and
// starts a new message.
void corvane_ripemd160_digest(corvane_ripemd160_ctx *ctx, size_t length, uint8_t *digest);

#endif
