// SPDX-License-Identifier: MIT
#include "corvane/hash/ripemd160.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "corvane/endian.h"
#include "corvane/hash/block_buffer.h"

namespace {

// Message word read by each of the 80 steps, left and right lines.
constexpr uint8_t word_left[80] = {0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,  //
                                   7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,   //
                                   3, 10, 14, 4,  9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,  //
                                   1, 9,  11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,   //
                                   4, 0,  5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
constexpr uint8_t word_right[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,  //
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// Left rotation of each step.
constexpr uint8_t shift_left[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,  //
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t shift_right[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,   //
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// Added constant of each group of 16 steps.
constexpr uint32_t constant_left[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
constexpr uint32_t constant_right[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};

// The boolean function of group g; the right line runs the groups backwards.
template <int G>
inline uint32_t boolean(uint32_t x, uint32_t y, uint32_t z) {
  if constexpr (G == 0) return x ^ y ^ z;
  if constexpr (G == 1) return (x & y) | (~x & z);
  if constexpr (G == 2) return (x | ~y) ^ z;
  if constexpr (G == 3) return (x & z) | (y & ~z);
  if constexpr (G == 4) return x ^ (y | ~z);
}

// Step J of one line. Rather than moving all five words after each step, the
// roles rotate through the array: at step J the word playing A is v[-J mod 5].
template <int J, int G, const uint8_t *Word, const uint8_t *Shift, const uint32_t *Constant>
inline void step(uint32_t v[5], const uint32_t x[16]) {
  constexpr int a = (5 - J % 5) % 5, b = (a + 1) % 5, c = (a + 2) % 5, d = (a + 3) % 5,
                e = (a + 4) % 5;
  v[a] = corvane_rotl32(v[a] + boolean<G>(v[b], v[c], v[d]) + x[Word[J]] + Constant[J / 16],
                        Shift[J]) +
         v[e];
  v[c] = corvane_rotl32(v[c], 10);
}

template <size_t... J>
inline void steps(uint32_t left[5], uint32_t right[5], const uint32_t x[16],
                  std::index_sequence<J...>) {
  // The two lines are independent; they advance step by step together.
  ((step<J, J / 16, word_left, shift_left, constant_left>(left, x),
    step<J, 4 - J / 16, word_right, shift_right, constant_right>(right, x)),
   ...);
}

void compress(uint32_t *h, const uint8_t *data, size_t blocks) {
  for (; blocks; blocks--, data += CORVANE_RIPEMD160_BLOCK_SIZE) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = corvane_load32_le(data + 4 * i);
    uint32_t left[5] = {h[0], h[1], h[2], h[3], h[4]};
    uint32_t right[5] = {h[0], h[1], h[2], h[3], h[4]};
    steps(left, right, x, std::make_index_sequence<80>());
    // After 80 steps (a multiple of 5) the roles are back in place.
    uint32_t t = h[1] + left[2] + right[3];
    h[1] = h[2] + left[3] + right[4];
    h[2] = h[3] + left[4] + right[0];
    h[3] = h[4] + left[0] + right[1];
    h[4] = h[0] + left[1] + right[2];
    h[0] = t;
  }
}

}  // namespace

void corvane_ripemd160_init(corvane_ripemd160_ctx *ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xc3d2e1f0;
  ctx->count = 0;
  ctx->index = 0;
}

void corvane_ripemd160_update(corvane_ripemd160_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_md_update<CORVANE_RIPEMD160_BLOCK_SIZE, compress>(ctx, length, data);
}

void corvane_ripemd160_digest(corvane_ripemd160_ctx *ctx, size_t length, uint8_t *digest) {
  assert(length <= CORVANE_RIPEMD160_DIGEST_SIZE);
  corvane_md_final<CORVANE_RIPEMD160_BLOCK_SIZE, 8, true, compress>(ctx);
  uint8_t full[CORVANE_RIPEMD160_DIGEST_SIZE];
  for (int i = 0; i < 5; i++) corvane_store32_le(full + 4 * i, ctx->state[i]);
  memcpy(digest, full, length);
  corvane_ripemd160_init(ctx);
}
