// SPDX-License-Identifier: MIT
// HMAC (RFC 2104) over any hash descriptor. The key is absorbed once into the
// inner and outer states, so that many messages under one key (PBKDF2's
// iterations) cost two hash runs each and no key handling.
#ifndef CORVANE_MAC_HMAC_H
#define CORVANE_MAC_HMAC_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/hash/hash.h"

// Room for the largest hash context of any descriptor; a unit test checks
// every entry of corvane_hashes against it.
#define CORVANE_HMAC_MAX_CONTEXT_SIZE 2048

// Wiped by its destructor: the three states are key material.
struct corvane_hmac_ctx {
  const corvane_hash *hash = nullptr;
  alignas(16) uint8_t state[CORVANE_HMAC_MAX_CONTEXT_SIZE];  // the message so far
  alignas(16) uint8_t inner[CORVANE_HMAC_MAX_CONTEXT_SIZE];  // after key ^ ipad
  alignas(16) uint8_t outer[CORVANE_HMAC_MAX_CONTEXT_SIZE];  // after key ^ opad

  corvane_hmac_ctx() = default;
  corvane_hmac_ctx(const corvane_hmac_ctx &) = delete;
  corvane_hmac_ctx &operator=(const corvane_hmac_ctx &) = delete;
  ~corvane_hmac_ctx();
};

// Starts a message under `key`, of any length (a key longer than the hash's
// block is hashed first, as the RFC says).
void corvane_hmac_set_key(corvane_hmac_ctx *ctx, const corvane_hash *hash,
                          std::span<const uint8_t> key);
void corvane_hmac_update(corvane_hmac_ctx *ctx, std::span<const uint8_t> data);
// Writes the first mac.size() bytes (at most the digest size) of the tag and
// starts a new message under the same key.
void corvane_hmac_digest(corvane_hmac_ctx *ctx, std::span<uint8_t> mac);

// One message, one tag.
void corvane_hmac(const corvane_hash *hash, std::span<const uint8_t> key,
                  std::span<const uint8_t> message, std::span<uint8_t> mac);

#endif
