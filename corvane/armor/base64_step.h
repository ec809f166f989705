// SPDX-License-Identifier: MIT
// One character, already classified, into a base64 decoder's state: the
// rules both decoders share (base64.cpp's table-driven one and
// base64_secret.cpp's constant-time one).
#ifndef CORVANE_ARMOR_BASE64_STEP_H
#define CORVANE_ARMOR_BASE64_STEP_H

#include <cstddef>
#include <cstdint>

#include "corvane/armor/armor.h"

// A character's class: data (0), or one of the others.
constexpr int corvane_base64_data = 0;
constexpr int corvane_base64_bad = -1;
constexpr int corvane_base64_space = -2;
constexpr int corvane_base64_pad = -3;

// Takes a character of class `kind`, for data of value `value` (0 to 63),
// writing a completed byte at output[*n]; false when the text is not base64.
// Only the class is branched on.
inline bool corvane_base64_step(corvane_base64_decode_ctx *ctx, uint8_t *output, size_t *n,
                                int kind, unsigned value) {
  if (kind == corvane_base64_space) return true;
  if (kind == corvane_base64_bad) return false;
  if (kind == corvane_base64_pad) {
    // RFC 4648: '=' only as the third and fourth character of a group
    // ("xx==") or as the fourth ("xxx="); a second '=' must complete its group.
    if (ctx->padding ? ctx->count != 3 : ctx->count < 2) return false;
    ctx->padding++;
    ctx->count = (ctx->count + 1) & 3;
    // The bits under the padding are not data.
    ctx->word = 0;
    ctx->bits = 0;
    return true;
  }
  if (ctx->padding) return false;  // data after padding
  unsigned w = (unsigned{ctx->word} << 6) | value;
  unsigned bits = ctx->bits + 6u;
  if (bits >= 8) {
    bits -= 8;
    output[(*n)++] = static_cast<uint8_t>(w >> bits);
  }
  ctx->word = static_cast<uint16_t>(w & ((1u << bits) - 1));
  ctx->bits = static_cast<uint8_t>(bits);
  ctx->count = (ctx->count + 1) & 3;
  return true;
}

#endif
