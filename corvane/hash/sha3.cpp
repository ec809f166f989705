// SPDX-License-Identifier: MIT
#include "corvane/hash/sha3.h"

#include <cassert>
#include <cstring>

#include "corvane/endian.h"
#include "corvane/hash/block_buffer.h"

static const uint64_t keccak_round_constants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};

// One round from lanes `a` into lanes `e`. Each row of chi reads five lanes
// that theta, rho and pi bring together (lane (x, y) moves to (y, 2x + 3y)),
// so the round goes a row at a time; writing to other storage leaves the
// lanes later rows need unchanged.
//
// The lanes of keccak_complemented are kept complemented, in and out. Every
// column holds an even number of them, so theta's parities are unchanged;
// rho, pi and iota carry a complement through, and chi's ~x & y becomes
// x & y, x | y or x | ~y in most places: 8 complements per round, not 25.
static constexpr int keccak_complemented[] = {0, 1, 9, 13, 14, 16, 18, 20};

static void keccak_complement_lanes(uint64_t *a) {
  for (int i : keccak_complemented) a[i] = ~a[i];
}

static inline void keccak_round(const uint64_t *a, uint64_t *e, uint64_t round_constant) {
  const uint64_t c0 = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20];
  const uint64_t c1 = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
  const uint64_t c2 = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22];
  const uint64_t c3 = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
  const uint64_t c4 = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
  const uint64_t d0 = c4 ^ corvane_rotl64(c1, 1);
  const uint64_t d1 = c0 ^ corvane_rotl64(c2, 1);
  const uint64_t d2 = c1 ^ corvane_rotl64(c3, 1);
  const uint64_t d3 = c2 ^ corvane_rotl64(c4, 1);
  const uint64_t d4 = c3 ^ corvane_rotl64(c0, 1);
  uint64_t b0, b1, b2, b3, b4;
  b0 = a[0] ^ d0;
  b1 = corvane_rotl64(a[6] ^ d1, 44);
  b2 = corvane_rotl64(a[12] ^ d2, 43);
  b3 = corvane_rotl64(a[18] ^ d3, 21);
  b4 = corvane_rotl64(a[24] ^ d4, 14);
  e[0] = b0 ^ (~b1 & b2);
  e[1] = b1 ^ (b2 | b3);
  e[2] = b2 ^ (b3 & b4);
  e[3] = b3 ^ (b4 | b0);
  e[4] = b4 ^ (b0 & b1);
  e[0] ^= round_constant;  // iota

  b0 = corvane_rotl64(a[3] ^ d3, 28);
  b1 = corvane_rotl64(a[9] ^ d4, 20);
  b2 = corvane_rotl64(a[10] ^ d0, 3);
  b3 = corvane_rotl64(a[16] ^ d1, 45);
  b4 = corvane_rotl64(a[22] ^ d2, 61);
  e[5] = b0 ^ (b1 & b2);
  e[6] = b1 ^ (b2 | b3);
  e[7] = b2 ^ (b3 & b4);
  e[8] = b3 ^ (b4 | ~b0);
  e[9] = b4 ^ (b0 | b1);

  b0 = corvane_rotl64(a[1] ^ d1, 1);
  b1 = corvane_rotl64(a[7] ^ d2, 6);
  b2 = corvane_rotl64(a[13] ^ d3, 25);
  b3 = corvane_rotl64(a[19] ^ d4, 8);
  b4 = corvane_rotl64(a[20] ^ d0, 18);
  e[10] = b0 ^ (b1 | b2);
  e[11] = b1 ^ (b2 & b3);
  e[12] = b2 ^ (b3 | b4);
  e[13] = b3 ^ (~b4 | b0);
  e[14] = b4 ^ (b0 & b1);

  b0 = corvane_rotl64(a[4] ^ d4, 27);
  b1 = corvane_rotl64(a[5] ^ d0, 36);
  b2 = corvane_rotl64(a[11] ^ d1, 10);
  b3 = corvane_rotl64(a[17] ^ d2, 15);
  b4 = corvane_rotl64(a[23] ^ d3, 56);
  e[15] = b0 ^ (~b1 & b2);
  e[16] = b1 ^ (b2 | ~b3);
  e[17] = b2 ^ (~b3 & b4);
  e[18] = b3 ^ (b4 | ~b0);
  e[19] = b4 ^ (~b0 & b1);

  b0 = corvane_rotl64(a[2] ^ d2, 62);
  b1 = corvane_rotl64(a[8] ^ d3, 55);
  b2 = corvane_rotl64(a[14] ^ d4, 39);
  b3 = corvane_rotl64(a[15] ^ d0, 41);
  b4 = corvane_rotl64(a[21] ^ d1, 2);
  e[20] = b0 ^ (b1 | b2);
  e[21] = b1 ^ (b2 & b3);
  e[22] = b2 ^ (b3 | ~b4);
  e[23] = b3 ^ (~b4 & b0);
  e[24] = b4 ^ (~b0 & b1);
}

// Rounds go in pairs, from the state into a scratch copy and back.
void corvane_keccak_f1600(uint64_t *state) {
  uint64_t e[25];
  keccak_complement_lanes(state);
  for (int round = 0; round < 24; round += 2) {
    keccak_round(state, e, keccak_round_constants[round]);
    keccak_round(e, state, keccak_round_constants[round + 1]);
  }
  keccak_complement_lanes(state);
}

void corvane_sha3_absorb(uint64_t *state, unsigned rate, const uint8_t *blocks, size_t count) {
  for (; count; count--, blocks += rate) {
    for (unsigned i = 0; i < rate / 8; i++) state[i] ^= corvane_load64_le(blocks + 8 * i);
    corvane_keccak_f1600(state);
  }
}

static void sha3_start(corvane_sha3_ctx *ctx) {
  memset(ctx->state, 0, sizeof ctx->state);
  ctx->index = 0;
}

template <unsigned Rate>
static void sha3_update(corvane_sha3_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_block_update<Rate>(
      ctx->block, &ctx->index, length, data,
      [ctx](const uint8_t *blocks, size_t n) { corvane_sha3_absorb(ctx->state, Rate, blocks, n); });
}

// Pads with the SHA-3 domain bits 01, then pad10*1, and squeezes one block:
// every SHA-3 digest is shorter than its rate.
template <unsigned Rate, unsigned DigestSize>
static void sha3_digest(corvane_sha3_ctx *ctx, size_t length, uint8_t *digest) {
  assert(length <= DigestSize);
  memset(ctx->block + ctx->index, 0, Rate - ctx->index);
  ctx->block[ctx->index] = 0x06;
  ctx->block[Rate - 1] |= 0x80;
  corvane_sha3_absorb(ctx->state, Rate, ctx->block, 1);

  uint8_t full[DigestSize + 7];
  for (unsigned i = 0; i < (DigestSize + 7) / 8; i++)
    corvane_store64_le(full + 8 * i, ctx->state[i]);
  memcpy(digest, full, length);
  sha3_start(ctx);
}

#define SHA3_VARIANT(bits)                                                                        \
  void corvane_sha3_##bits##_init(corvane_sha3_ctx *ctx) {                                        \
    sha3_start(ctx);                                                                              \
  }                                                                                               \
  void corvane_sha3_##bits##_update(corvane_sha3_ctx *ctx, size_t length, const uint8_t *data) {  \
    sha3_update<CORVANE_SHA3_##bits##_BLOCK_SIZE>(ctx, length, data);                             \
  }                                                                                               \
  void corvane_sha3_##bits##_digest(corvane_sha3_ctx *ctx, size_t length, uint8_t *digest) {      \
    sha3_digest<CORVANE_SHA3_##bits##_BLOCK_SIZE, CORVANE_SHA3_##bits##_DIGEST_SIZE>(ctx, length, \
                                                                                     digest);     \
  }

SHA3_VARIANT(224)
SHA3_VARIANT(256)
SHA3_VARIANT(384)
SHA3_VARIANT(512)
