// SPDX-License-Identifier: MIT
// The forms of GHASH behind one table, picked in ghash.cpp.
#ifndef CORVANE_MAC_GHASH_INTERNAL_H
#define CORVANE_MAC_GHASH_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "corvane/mac/ghash.h"

struct corvane_ghash_form {
  // Fills ctx->powers from powers[0] (H with its bytes reversed).
  void (*powers)(corvane_ghash_ctx *);
  // Absorbs `blocks` whole blocks into ctx->y.
  void (*blocks)(corvane_ghash_ctx *, size_t blocks, const uint8_t *);
};

#if defined(__x86_64__) || defined(__i386__)
extern const corvane_ghash_form corvane_ghash_form_pclmul;
#endif

#endif
