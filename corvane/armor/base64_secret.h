// SPDX-License-Identifier: MIT
// Base64 decoding of text that holds a secret (the body of a private key's
// PEM block): the same rules and state as corvane_base64_decode_update,
// one character at a time, each character's value computed by comparisons
// under masks rather than looked up, so that neither a branch nor a memory
// index depends on it. Only a character's class (data, white space, '=' or
// neither) is branched on: where the lines break and the padding stands is
// public.
#ifndef CORVANE_ARMOR_BASE64_SECRET_H
#define CORVANE_ARMOR_BASE64_SECRET_H

#include "corvane/armor/base64.h"

int corvane_base64_decode_secret_update(corvane_base64_decode_ctx *ctx, size_t *produced,
                                        uint8_t *output, size_t length, const uint8_t *input);

#endif
