// SPDX-License-Identifier: MIT
#include "corvane/hash/blake2b.h"

#include "corvane/hash/blake2_core.h"

// Applies the shared BLAKE2 templates to the BLAKE2b context: an init comes first, then updates in
// pieces of any length, and digest finishes and restarts with the same size.
void corvane_blake2b_init(corvane_blake2b_ctx *ctx) {
  blake2_init(ctx, CORVANE_BLAKE2B_DIGEST_SIZE);
}

void corvane_blake2b_init_size(corvane_blake2b_ctx *ctx, unsigned size) {
  blake2_init(ctx, size);
}

void corvane_blake2b_update(corvane_blake2b_ctx *ctx, size_t length, const uint8_t *data) {
  blake2_update(ctx, length, data);
}

void corvane_blake2b_digest(corvane_blake2b_ctx *ctx, size_t length, uint8_t *digest) {
  blake2_digest(ctx, length, digest);
}
