// SPDX-License-Identifier: MIT
#include "corvane/hash/md5.h"

#include <cassert>
#include <cstring>

#include "corvane/endian.h"
#include "corvane/hash/block_buffer.h"

// Computes MD5 digests incrementally. Init sets the chaining state, update feeds whole blocks to
// the compression function and keeps the remainder in the context, and digest pads, writes the
// output and calls init again. The compression function works on bare state words and needs no
// context, so the shared block-buffer templates take it as a parameter. Init must come before the
// first update; after a digest the context can be used at once.
void corvane_md5_init(corvane_md5_ctx *ctx) {
  // Seen as little-endian bytes, the four words run 01 23 45 67 89 ab cd ef and then back down
  // from fe to 10.
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->count = 0;
  // The block itself needs no clearing, since only bytes below index are ever read from it before
  // being written.
  ctx->index = 0;
}

// Each step adds the terms that do not depend on b into a first, then f.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// y ^ z is grouped so that it can be computed before x, the word the previous step has just
// produced, is ready.
#define MD5_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to several statements, so it cannot be the body of an unbraced if. The words do not
// move: the caller rotates the arguments, and the a written by one step is passed as b to the
// next.
#define MD5_STEP(f, a, b, c, d, w, k, s) \
  (a) += (w) + (k);                      \
  (a) += f(b, c, d);                     \
  (a) = corvane_rotl32(a, s) + (b)
// G(b, c, d) = (b & d) | (c & ~d); the two halves share no bits, so they
// can be added one at a time, the half without b first.
#define MD5_STEP_G(a, b, c, d, w, k, s) \
  (a) += (w) + (k) + ((c) & ~(d));      \
  (a) += (b) & (d);                     \
  (a) = corvane_rotl32(a, s) + (b)

// A count of zero leaves the state as it was.
void corvane_md5_compress(uint32_t *state, const uint8_t *blocks, size_t count) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; count; count--, blocks += CORVANE_MD5_BLOCK_SIZE) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = corvane_load32_le(blocks + 4 * i);
    // Kept to be added back after the 64 steps.
    uint32_t sa = a, sb = b, sc = c, sd = d;

    // The first 16 steps read the words in order. Four steps bring the roles back to a, b, c, d,
    // so each group of 16 starts with the same arguments.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // Word index advances by 5 modulo 16 from 1: 1, 6, 11, 0, 5 and so on.
    MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // Word index advances by 3 modulo 16 from 5: 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // Word index advances by 7 modulo 16 from 0: 0, 7, 14, 5, 12.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding the input state makes the compression one-way; without it the steps could be run
    // backwards from the result.
    a += sa;
    b += sb;
    c += sc;
    d += sd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

void corvane_md5_update(corvane_md5_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_md_update<CORVANE_MD5_BLOCK_SIZE, corvane_md5_compress>(ctx, length, data);
}

void corvane_md5_digest(corvane_md5_ctx *ctx, size_t length, uint8_t *digest) {
  // A longer length would make the memcpy below read past the end of full.
  assert(length <= CORVANE_MD5_DIGEST_SIZE);
  // Eight length bytes, little-endian. With 55 bytes pending, the 0x80 fills byte 55 and the
  // length fits in the same block; with 56, a second block is compressed.
  corvane_md_final<CORVANE_MD5_BLOCK_SIZE, 8, true, corvane_md5_compress>(ctx);
  // The whole digest is built first because length need not be a multiple of 4: a length of 10
  // ends halfway through the third word.
  uint8_t full[CORVANE_MD5_DIGEST_SIZE];
  for (int i = 0; i < 4; i++) corvane_store32_le(full + 4 * i, ctx->state[i]);
  memcpy(digest, full, length);
  corvane_md5_init(ctx);
}
