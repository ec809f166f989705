// SPDX-License-Identifier: MIT
// Hexadecimal coding. Output uses lower-case digits; input accepts either case.
#ifndef CORVANE_ARMOR_BASE16_H
#define CORVANE_ARMOR_BASE16_H

#include "corvane/armor/armor.h"

// Writes 2 * length hexadecimal digits, no terminator.
void corvane_base16_encode_update(uint8_t *output, size_t length, const uint8_t *input);

void corvane_base16_decode_init(corvane_base16_decode_ctx *ctx);
int corvane_base16_decode_update(corvane_base16_decode_ctx *ctx, size_t *produced, uint8_t *output,
                                 size_t length, const uint8_t *input);
int corvane_base16_decode_final(corvane_base16_decode_ctx *ctx);

#endif
