// SPDX-License-Identifier: MIT
// BLAKE2b, unkeyed, as in RFC 7693: BLAKE2b-512 by default, or with an
// output of 1 to 64 bytes chosen at the start.
#ifndef CORVANE_HASH_BLAKE2B_H
#define CORVANE_HASH_BLAKE2B_H

#include <cstddef>
#include <cstdint>

#define CORVANE_BLAKE2B_DIGEST_SIZE 64
#define CORVANE_BLAKE2B_BLOCK_SIZE 128

struct corvane_blake2b_ctx {
  uint64_t h[8];
  uint64_t t[2];  // bytes hashed, low word first
  uint8_t block[CORVANE_BLAKE2B_BLOCK_SIZE];
  // Bytes in block: 1 to the block size once anything was hashed, since a
  // full block waits there until it is known whether it is the last.
  unsigned index;
  unsigned size;  // output length in bytes, a parameter of the hash
};

void corvane_blake2b_init(corvane_blake2b_ctx *ctx);
// Starts BLAKE2b with an output of `size` bytes (1 to the digest size).
void corvane_blake2b_init_size(corvane_blake2b_ctx *ctx, unsigned size);
void corvane_blake2b_update(corvane_blake2b_ctx *ctx, size_t length, const uint8_t *data);
// Writes the first `length` bytes (at most the output size) of the digest and
// starts a new message of the same output size.
void corvane_blake2b_digest(corvane_blake2b_ctx *ctx, size_t length, uint8_t *digest);

#endif
