// SPDX-License-Identifier: MIT
#include "corvane/hash/blake2s.h"

#include "corvane/hash/blake2_core.h"

// Thin entry points over the shared BLAKE2 core; a context must pass through either init before
// update or digest.
void corvane_blake2s_init(corvane_blake2s_ctx *ctx) {
  blake2_init(ctx, CORVANE_BLAKE2S_DIGEST_SIZE);
}

void corvane_blake2s_init_size(corvane_blake2s_ctx *ctx, unsigned size) {
  // The size enters the hash, so a 16-byte output is no prefix of the 32-byte one.
  blake2_init(ctx, size);
}

void corvane_blake2s_update(corvane_blake2s_ctx *ctx, size_t length, const uint8_t *data) {
  blake2_update(ctx, length, data);
}

void corvane_blake2s_digest(corvane_blake2s_ctx *ctx, size_t length, uint8_t *digest) {
  blake2_digest(ctx, length, digest);
}
