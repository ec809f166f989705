// SPDX-License-Identifier: MIT
#include "corvane/mac/poly1305.h"

#include <cstring>

#include "corvane/endian.h"
#include "corvane/wipe.h"

namespace {

using u128 = unsigned __int128;
// Limb weights are 2^0, 2^44 and 2^88, so the top one needs 42 bits to reach 2^130.
constexpr uint64_t m44 = (uint64_t(1) << 44) - 1, m42 = (uint64_t(1) << 42) - 1;

// h = (h + block + hibit * 2^128) * r mod 2^130 - 5, partly reduced.
void blocks(corvane_poly1305_ctx *ctx, const uint8_t *data, size_t count, uint64_t hibit) {
  const uint64_t r0 = ctx->r[0], r1 = ctx->r[1], r2 = ctx->r[2];
  // 2^132 = 4 * 2^130 = 20 modulo p: the limbs that overflow come back times 20.
  const uint64_t s1 = r1 * 20, s2 = r2 * 20;
  uint64_t h0 = ctx->h[0], h1 = ctx->h[1], h2 = ctx->h[2];
  for (; count; count--, data += 16) {
    const uint64_t t0 = corvane_load64_le(data), t1 = corvane_load64_le(data + 8);
    h0 += t0 & m44;
    h1 += ((t0 >> 44) | (t1 << 20)) & m44;
    // The block's top 40 bits land here; hibit goes to bit 40, which weighs 2^(88 + 40) = 2^128.
    h2 += ((t1 >> 24) & m42) | (hibit << 40);
    // Each product goes to the sum of its weight: h1 * r2 weighs 2^132 and folds into d0 as h1 *
    // s2, while h2 * r2 weighs 2^176 = 2^132 * 2^44 and folds into d1.
    u128 d0 = u128(h0) * r0 + u128(h1) * s2 + u128(h2) * s1;
    u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s2;
    u128 d2 = u128(h0) * r2 + u128(h1) * r1 + u128(h2) * r0;
    d1 += uint64_t(d0 >> 44);
    h0 = uint64_t(d0) & m44;
    d2 += uint64_t(d1 >> 44);
    h1 = uint64_t(d1) & m44;
    // What passes 42 bits weighs 2^130, which is 5 modulo p. The carry into h1 is not passed on to
    // h2, so h1 may end slightly above 44 bits; the next round has room for that and the digest
    // settles it.
    const uint64_t c = uint64_t(d2 >> 42);
    h2 = uint64_t(d2) & m42;
    h0 += c * 5;
    h1 += h0 >> 44;
    h0 &= m44;
  }
  ctx->h[0] = h0, ctx->h[1] = h1, ctx->h[2] = h2;
}

}  // namespace

corvane_poly1305_ctx::~corvane_poly1305_ctx() {
  corvane_wipe(this, sizeof *this);
}

void corvane_poly1305_init(corvane_poly1305_ctx *ctx,
                           const uint8_t key[CORVANE_POLY1305_KEY_SIZE]) {
  const uint64_t t0 = corvane_load64_le(key), t1 = corvane_load64_le(key + 8);
  // r with its clamped bits cleared, in 44-bit limbs.
  ctx->r[0] = t0 & 0xffc0fffffff;
  ctx->r[1] = ((t0 >> 44) | (t1 << 20)) & 0xfffffc0ffff;
  ctx->r[2] = (t1 >> 24) & 0x00ffffffc0f;
  ctx->s[0] = corvane_load64_le(key + 16);
  ctx->s[1] = corvane_load64_le(key + 24);
  ctx->h[0] = ctx->h[1] = ctx->h[2] = 0;
  ctx->index = 0;
}

void corvane_poly1305_update(corvane_poly1305_ctx *ctx, size_t length, const uint8_t *data) {
  if (!length) return;  // data may be null then
  // With 10 bytes waiting and 30 new ones, 6 complete the block, 16 are absorbed straight from
  // data and 8 wait. A full block is absorbed at once, so index stays below 16 between calls.
  if (ctx->index) {
    const size_t n = 16 - ctx->index < length ? 16 - ctx->index : length;
    memcpy(ctx->block + ctx->index, data, n);
    ctx->index += unsigned(n), data += n, length -= n;
    if (ctx->index < 16) return;
    blocks(ctx, ctx->block, 1, 1);
    ctx->index = 0;
  }
  blocks(ctx, data, length / 16, 1);
  data += length / 16 * 16;
  memcpy(ctx->block, data, length % 16);
  ctx->index = unsigned(length % 16);
}

void corvane_poly1305_digest(corvane_poly1305_ctx *ctx, uint8_t tag[CORVANE_POLY1305_TAG_SIZE]) {
  if (ctx->index) {
    // A last short block: a 1 after it, then zeros, and no 2^128 bit.
    ctx->block[ctx->index] = 1;
    memset(ctx->block + ctx->index + 1, 0, 15 - ctx->index);
    blocks(ctx, ctx->block, 1, 0);
  }
  uint64_t h0 = ctx->h[0], h1 = ctx->h[1], h2 = ctx->h[2], c;
  // Carry fully: h < 2^130.
  c = h1 >> 44, h1 &= m44, h2 += c;
  c = h2 >> 42, h2 &= m42, h0 += c * 5;
  c = h0 >> 44, h0 &= m44, h1 += c;
  c = h1 >> 44, h1 &= m44, h2 += c;
  c = h2 >> 42, h2 &= m42, h0 += c * 5;
  c = h0 >> 44, h0 &= m44, h1 += c;
  // g = h + 5 - 2^130; h >= p exactly when g does not borrow.
  uint64_t g0 = h0 + 5;
  c = g0 >> 44, g0 &= m44;
  uint64_t g1 = h1 + c;
  c = g1 >> 44, g1 &= m44;
  const uint64_t g2 = h2 + c - (uint64_t(1) << 42);
  // For h = p, g0 and g1 both carry out and become 0, g2 is 2^42 - 2^42 = 0, and the mask picks g
  // = 0. For h below p, g2 wraps, its top bit is 1 and h is kept.
  const uint64_t use_g = (g2 >> 63) - 1;  // all ones when no borrow
  h0 = (h0 & ~use_g) | (g0 & use_g);
  h1 = (h1 & ~use_g) | (g1 & use_g);
  h2 = (h2 & ~use_g) | (g2 & use_g & m42);
  // h + s mod 2^128.
  const uint64_t s0 = ctx->s[0], s1 = ctx->s[1];
  h0 += s0 & m44;
  c = h0 >> 44, h0 &= m44;
  h1 += (((s0 >> 44) | (s1 << 20)) & m44) + c;
  c = h1 >> 44, h1 &= m44;
  h2 += ((s1 >> 24) & m42) + c;
  corvane_store64_le(tag, h0 | (h1 << 44));
  // The shift drops h2's bits from 40 up, which weigh 2^128 or more; that takes the sum modulo
  // 2^128 without a final carry.
  corvane_store64_le(tag + 8, (h1 >> 20) | (h2 << 24));
  corvane_wipe(ctx, sizeof *ctx);
}
