// SPDX-License-Identifier: MIT
// HMAC: H((K ^ opad) || H((K ^ ipad) || m)), with both padded-key states kept
// so that a new message starts from a copy. Nothing branches on or indexes by
// key or message bytes; only their lengths steer.
#include "corvane/mac/hmac.h"

#include <cstdlib>
#include <cstring>

#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"

namespace {

// The largest block of any descriptor (SHA3-224's rate).
constexpr size_t max_block = 144;

}  // namespace

corvane_hmac_ctx::~corvane_hmac_ctx() {
  corvane_wipe(state, sizeof state);
  corvane_wipe(inner, sizeof inner);
  corvane_wipe(outer, sizeof outer);
}

void corvane_hmac_set_key(corvane_hmac_ctx *ctx, const corvane_hash *hash,
                          std::span<const uint8_t> key) {
  // A descriptor too large for the record would overrun it: stop rather than
  // compute anything.
  if (hash->context_size > CORVANE_HMAC_MAX_CONTEXT_SIZE || hash->block_size > max_block) abort();
  ctx->hash = hash;
  uint8_t pad[max_block] = {};
  if (key.size() > hash->block_size) {
    hash->init(ctx->state);
    hash->update(ctx->state, key.size(), key.data());
    hash->digest(ctx->state, hash->digest_size, pad);
  } else if (!key.empty()) {
    memcpy(pad, key.data(), key.size());
  }
  for (unsigned i = 0; i < hash->block_size; i++) pad[i] ^= 0x36;
  hash->init(ctx->inner);
  hash->update(ctx->inner, hash->block_size, pad);
  for (unsigned i = 0; i < hash->block_size; i++) pad[i] ^= 0x36 ^ 0x5c;
  hash->init(ctx->outer);
  hash->update(ctx->outer, hash->block_size, pad);
  corvane_wipe(pad, sizeof pad);
  memcpy(ctx->state, ctx->inner, hash->context_size);
}

void corvane_hmac_update(corvane_hmac_ctx *ctx, std::span<const uint8_t> data) {
  ctx->hash->update(ctx->state, data.size(), data.data());
}

void corvane_hmac_digest(corvane_hmac_ctx *ctx, std::span<uint8_t> mac) {
  const corvane_hash *hash = ctx->hash;
  uint8_t inner_digest[CORVANE_HASH_MAX_DIGEST_SIZE];
  hash->digest(ctx->state, hash->digest_size, inner_digest);
  memcpy(ctx->state, ctx->outer, hash->context_size);
  hash->update(ctx->state, hash->digest_size, inner_digest);
  hash->digest(ctx->state, mac.size(), mac.data());
  corvane_wipe(inner_digest, sizeof inner_digest);
  memcpy(ctx->state, ctx->inner, hash->context_size);
}

void corvane_hmac(const corvane_hash *hash, std::span<const uint8_t> key,
                  std::span<const uint8_t> message, std::span<uint8_t> mac) {
  corvane_hmac_ctx ctx;
  corvane_hmac_set_key(&ctx, hash, key);
  corvane_hmac_update(&ctx, message);
  corvane_hmac_digest(&ctx, mac);
  // The hash functions' copies of the tag in the frames below this one.
  corvane_wipe_stack();
}
