// SPDX-License-Identifier: MIT
// BLAKE3 in hash mode: a binary tree over 1024-byte chunks, each chunk and
// each parent compressed with a BLAKE2s-like function, whose root gives an
// output stream of any length. The vector forms compress many chunks (and
// many parents) side by side; a subtree of whole chunks can also be hashed
// apart, on another thread, and its chaining value pushed in afterwards.
#ifndef CORVANE_HASH_BLAKE3_H
#define CORVANE_HASH_BLAKE3_H

#include <cstddef>
#include <cstdint>

#define CORVANE_BLAKE3_DIGEST_SIZE 32
#define CORVANE_BLAKE3_BLOCK_SIZE 64
#define CORVANE_BLAKE3_CHUNK_SIZE 1024
// The most output the descriptor gives; the typed digest gives any length.
#define CORVANE_BLAKE3_MAX_OUTPUT 65536

struct corvane_blake3_ctx {
  uint32_t chunk_cv[8];    // chaining value of the chunk under way
  uint64_t chunk_counter;  // index of the chunk under way in the whole input
  uint64_t base;           // index of the first chunk of this context's subtree
  uint8_t block[CORVANE_BLAKE3_BLOCK_SIZE];
  unsigned block_length;       // bytes waiting in block
  unsigned blocks_compressed;  // of the chunk under way
  unsigned stack_length;
  // Chaining values of finished subtrees, largest first: at most one per
  // bit of a 64-bit chunk count, and one more before a merge.
  uint32_t stack[56][8];
};

void corvane_blake3_init(corvane_blake3_ctx *ctx);
void corvane_blake3_update(corvane_blake3_ctx *ctx, size_t length, const uint8_t *data);
// Writes the first `length` bytes of the output stream (any length) and
// re-initialises the context.
void corvane_blake3_digest(corvane_blake3_ctx *ctx, size_t length, uint8_t *digest);

// A context for the subtree whose first chunk is `first_chunk`, which must
// be a multiple of the subtree's chunk count, a power of two. Feed it the
// subtree's bytes, then take its chaining value with corvane_blake3_subtree.
void corvane_blake3_init_subtree(corvane_blake3_ctx *ctx, uint64_t first_chunk);
// The chaining value of the whole chunks fed (a power of two of them, never
// the whole input); re-initialises the context as corvane_blake3_init does.
void corvane_blake3_subtree(corvane_blake3_ctx *ctx, uint8_t cv[32]);
// Adds to a context fed a whole number of chunks the subtree of `chunks`
// chunks (a power of two dividing the chunks fed so far) that follows them,
// by its chaining value. More input must follow before the digest.
void corvane_blake3_push_subtree(corvane_blake3_ctx *ctx, const uint8_t cv[32], uint64_t chunks);

#endif
