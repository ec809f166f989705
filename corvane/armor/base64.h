// SPDX-License-Identifier: MIT
// Base64 of RFC 4648 (standard alphabet, '=' padding).
#ifndef CORVANE_ARMOR_BASE64_H
#define CORVANE_ARMOR_BASE64_H

#include "corvane/armor/armor.h"

// Text length for `n` input bytes, padding included.
#define CORVANE_BASE64_ENCODE_LENGTH(n) ((((n) + 2) / 3) * 4)

void corvane_base64_encode_init(corvane_base64_encode_ctx *ctx);
// Writes every character whose six bits are complete; returns the count.
size_t corvane_base64_encode_update(corvane_base64_encode_ctx *ctx, uint8_t *output, size_t length,
                                    const uint8_t *input);
// Writes the last partial character and the padding; returns the count (0 to 3).
size_t corvane_base64_encode_final(corvane_base64_encode_ctx *ctx, uint8_t *output);

void corvane_base64_decode_init(corvane_base64_decode_ctx *ctx);
int corvane_base64_decode_update(corvane_base64_decode_ctx *ctx, size_t *produced, uint8_t *output,
                                 size_t length, const uint8_t *input);
int corvane_base64_decode_final(corvane_base64_decode_ctx *ctx);

#endif
