// SPDX-License-Identifier: MIT
// Poly1305 (RFC 8439), the one-time authenticator: a 32-byte key (r, clamped,
// and s) per message. Limbs of 44, 44 and 42 bits multiplied in 128 bits;
// the final reduction selects under a mask, so nothing branches on the key
// or the message.
#ifndef CORVANE_MAC_POLY1305_H
#define CORVANE_MAC_POLY1305_H

#include <cstddef>
#include <cstdint>

#define CORVANE_POLY1305_KEY_SIZE 32
#define CORVANE_POLY1305_TAG_SIZE 16

struct corvane_poly1305_ctx {
  uint64_t r[3], s[2];  // s: the key's second half, added at the end
  uint64_t h[3];        // the accumulator
  uint8_t block[16];    // a partial block waiting
  unsigned index;       // bytes in block
  ~corvane_poly1305_ctx();
};

void corvane_poly1305_init(corvane_poly1305_ctx *ctx, const uint8_t key[CORVANE_POLY1305_KEY_SIZE]);
void corvane_poly1305_update(corvane_poly1305_ctx *ctx, size_t length, const uint8_t *data);
// Writes the tag and wipes the context: the key serves one message.
void corvane_poly1305_digest(corvane_poly1305_ctx *ctx, uint8_t tag[CORVANE_POLY1305_TAG_SIZE]);

#endif
