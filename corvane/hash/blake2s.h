// SPDX-License-Identifier: MIT
// BLAKE2s, unkeyed, as in RFC 7693: BLAKE2s-256 by default, or with an
// output of 1 to 32 bytes chosen at the start.
#ifndef CORVANE_HASH_BLAKE2S_H
#define CORVANE_HASH_BLAKE2S_H

#include <cstddef>
#include <cstdint>

#define CORVANE_BLAKE2S_DIGEST_SIZE 32
#define CORVANE_BLAKE2S_BLOCK_SIZE 64

struct corvane_blake2s_ctx {
  uint32_t h[8];
  uint32_t t[2];  // bytes hashed, low word first
  uint8_t block[CORVANE_BLAKE2S_BLOCK_SIZE];
  // Bytes in block: 1 to the block size once anything was hashed, since a
  // full block waits there until it is known whether it is the last.
  unsigned index;
  unsigned size;  // output length in bytes, a parameter of the hash
};

void corvane_blake2s_init(corvane_blake2s_ctx *ctx);
// Starts BLAKE2s with an output of `size` bytes (1 to the digest size).
void corvane_blake2s_init_size(corvane_blake2s_ctx *ctx, unsigned size);
void corvane_blake2s_update(corvane_blake2s_ctx *ctx, size_t length, const uint8_t *data);
// Writes the first `length` bytes (at most the output size) of the digest and
// starts a new message of the same output size.
void corvane_blake2s_digest(corvane_blake2s_ctx *ctx, size_t length, uint8_t *digest);

#endif
