// SPDX-License-Identifier: MIT
#include "corvane/cipher/chacha20.h"

#include "corvane/endian.h"
#include "corvane/wipe.h"

namespace {

// Changes four words of x in place. Each addition feeds the xor and rotation after it, so
// reordering the steps changes the key stream.
inline void quarter_round(uint32_t *x, int a, int b, int c, int d) {
  x[a] += x[b], x[d] = corvane_rotl32(x[d] ^ x[a], 16);
  x[c] += x[d], x[b] = corvane_rotl32(x[b] ^ x[c], 12);
  x[a] += x[b], x[d] = corvane_rotl32(x[d] ^ x[a], 8);
  x[c] += x[d], x[b] = corvane_rotl32(x[b] ^ x[c], 7);
}

}  // namespace

corvane_chacha20_ctx::~corvane_chacha20_ctx() {
  corvane_wipe(state, sizeof state);
}

void corvane_chacha20_init(corvane_chacha20_ctx *ctx, const uint8_t key[CORVANE_CHACHA20_KEY_SIZE],
                           const uint8_t nonce[CORVANE_CHACHA20_NONCE_SIZE], uint32_t counter) {
  // "expand 32-byte k"
  ctx->state[0] = 0x61707865, ctx->state[1] = 0x3320646e;
  ctx->state[2] = 0x79622d32, ctx->state[3] = 0x6b206574;
  for (int i = 0; i < 8; i++) ctx->state[4 + i] = corvane_load32_le(key + 4 * i);
  ctx->state[12] = counter;
  for (int i = 0; i < 3; i++) ctx->state[13 + i] = corvane_load32_le(nonce + 4 * i);
}

void corvane_chacha20_block(const corvane_chacha20_ctx *ctx,
                            uint8_t out[CORVANE_CHACHA20_BLOCK_SIZE]) {
  uint32_t x[16];
  for (int i = 0; i < 16; i++) x[i] = ctx->state[i];
  for (int i = 0; i < 10; i++) {
    // Four quarter rounds down the columns of the 4x4 state, then four along its diagonals; ten
    // passes make the 20 rounds.
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  // Adding the input back stops the rounds from being run backwards from key stream to key.
  for (int i = 0; i < 16; i++) corvane_store32_le(out + 4 * i, x[i] + ctx->state[i]);
  corvane_wipe(x, sizeof x);
}

void corvane_chacha20_next(corvane_chacha20_ctx *ctx) {
  // With word 12 at 0xffffffff the increment leaves 0, the comparison gives 1 and word 13 goes up
  // by one; otherwise 0 is added.
  ctx->state[13] += ++ctx->state[12] == 0;
}

void corvane_chacha20_crypt(corvane_chacha20_ctx *ctx, size_t length, uint8_t *dst,
                            const uint8_t *src) {
  uint8_t ks[CORVANE_CHACHA20_BLOCK_SIZE];
  while (length) {
    corvane_chacha20_block(ctx, ks);
    // Advances even for a short last piece: after 10 bytes the block's other 54 are dropped, and
    // the next call starts on a new block.
    corvane_chacha20_next(ctx);
    const size_t n = length < sizeof ks ? length : sizeof ks;
    for (size_t i = 0; i < n; i++) dst[i] = src[i] ^ ks[i];
    src += n, dst += n, length -= n;
  }
  corvane_wipe(ks, sizeof ks);
}
