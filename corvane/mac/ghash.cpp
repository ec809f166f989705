// SPDX-License-Identifier: MIT
#include "corvane/mac/ghash.h"

#include <cstring>

#include "corvane/cpu.h"
#include "corvane/endian.h"
#include "corvane/mac/ghash_internal.h"
#include "corvane/wipe.h"

namespace {

// x = x * y in GCM's bit order (the first bit of a block is the coefficient
// of x^0), one bit of x at a time under masks: no table, no branch.
void gf128_mul(uint64_t x[2], const uint64_t y[2]) {
  // The loop keeps v = y * x^i and adds it into z wherever bit i of x is set. The sum stays in z
  // because x is still being read until the last round.
  uint64_t z0 = 0, z1 = 0, v0 = y[0], v1 = y[1];
  for (int i = 0; i < 128; i++) {
    const uint64_t bit = (i < 64 ? x[0] >> (63 - i) : x[1] >> (127 - i)) & 1;
    const uint64_t m = 0 - bit;
    z0 ^= v0 & m;
    z1 ^= v1 & m;
    // The bit shifted out is the coefficient of x^127, so it comes back as x^128 = 1 + x + x^2 +
    // x^7: 0xe1 is 11100001, ones at places 0, 1, 2 and 7. It must be read before v1 moves, and v1
    // must take v0's low bit before v0 moves.
    const uint64_t carry = 0 - (v1 & 1);
    v1 = (v1 >> 1) | (v0 << 63);
    v0 = (v0 >> 1) ^ (0xe100000000000000 & carry);
  }
  x[0] = z0, x[1] = z1;
}

void blocks_portable(corvane_ghash_ctx *ctx, size_t blocks, const uint8_t *data) {
  uint64_t y[2] = {corvane_load64_be(ctx->y), corvane_load64_be(ctx->y + 8)};
  for (; blocks; blocks--, data += 16) {
    y[0] ^= corvane_load64_be(data);
    y[1] ^= corvane_load64_be(data + 8);
    gf128_mul(y, ctx->h);
  }
  corvane_store64_be(ctx->y, y[0]);
  corvane_store64_be(ctx->y + 8, y[1]);
}

// The block order of powers is reversed bytes; each power is the one
// before times H.
void powers_portable(corvane_ghash_ctx *ctx) {
  uint64_t p[2] = {ctx->h[0], ctx->h[1]};
  for (int i = 1; i < CORVANE_GHASH_POWERS; i++) {
    gf128_mul(p, ctx->h);
    uint8_t be[16];
    corvane_store64_be(be, p[0]);
    corvane_store64_be(be + 8, p[1]);
    for (int j = 0; j < 16; j++) ctx->powers[i][j] = be[15 - j];
    corvane_wipe(be, sizeof be);
  }
  corvane_wipe(p, sizeof p);
}

const corvane_ghash_form form_portable = {powers_portable, blocks_portable};

// Asked again on each call. Setting a key fills both h and powers whichever form is chosen, so the
// context suits either blocks routine.
const corvane_ghash_form *form_get() {
#if defined(__x86_64__) || defined(__i386__)
  if (corvane_mac_use_pclmul()) return &corvane_ghash_form_pclmul;
#endif
  return &form_portable;
}

}  // namespace

corvane_ghash_ctx::~corvane_ghash_ctx() {
  corvane_ghash_clear(this);
}

void corvane_ghash_clear(corvane_ghash_ctx *ctx) {
  corvane_wipe(ctx->h, sizeof ctx->h);
  corvane_wipe(ctx->powers, sizeof ctx->powers);
  corvane_wipe(ctx->y, sizeof ctx->y);
}

void corvane_ghash_set_key(corvane_ghash_ctx *ctx, const uint8_t h[16]) {
  ctx->h[0] = corvane_load64_be(h);
  ctx->h[1] = corvane_load64_be(h + 8);
  for (int j = 0; j < 16; j++) ctx->powers[0][j] = h[15 - j];
  // The routines start from values that must already be in place: the portable one reads h, the
  // PCLMULQDQ one powers[0].
  form_get()->powers(ctx);
  memset(ctx->y, 0, sizeof ctx->y);
}

void corvane_ghash_update(corvane_ghash_ctx *ctx, size_t length, const uint8_t *data) {
  const corvane_ghash_form *form = form_get();
  // With 40 bytes, two blocks go straight from data and the last 8 are copied over zeros to make a
  // third; with none, y stays as it is.
  if (length >= 16) form->blocks(ctx, length / 16, data);
  if (length % 16) {
    uint8_t last[16] = {};
    memcpy(last, data + length / 16 * 16, length % 16);
    form->blocks(ctx, 1, last);
    corvane_wipe(last, sizeof last);
  }
}

void corvane_ghash_digest(const corvane_ghash_ctx *ctx, uint8_t out[16]) {
  memcpy(out, ctx->y, 16);
}
