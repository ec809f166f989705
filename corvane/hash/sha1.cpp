// SPDX-License-Identifier: MIT
#include "corvane/hash/sha1.h"

#include <cassert>
#include <cstring>

#include "corvane/cpu.h"
#include "corvane/endian.h"
#include "corvane/hash/block_buffer.h"

#if CORVANE_HAVE_X86
#include <immintrin.h>
#endif

// Computes SHA-1 digests incrementally, with two interchangeable compression functions: portable
// C++ and one using the x86 SHA extensions. Update and digest go through the shared block-buffer
// templates, which call corvane_sha1_compress, and that picks the implementation on each call.
// Both take and leave the state as five words in the same order, so they can be mixed within one
// message. Init must come before the first update, and digest ends by calling it again.
void corvane_sha1_init(corvane_sha1_ctx *ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xc3d2e1f0;
  ctx->count = 0;
  ctx->index = 0;
}

// Bitwise choice: where x is 1 the z terms cancel and y remains, where x is 0 the result is z.
#define SHA1_F1(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Parity, used for rounds 20 to 39 and again, with another constant, for rounds 60 to 79.
#define SHA1_F2(x, y, z) ((x) ^ (y) ^ (z))
// Bitwise majority: 1 where at least two inputs are 1. For bits 1, 0, 1 the first half gives 0 and
// the second 1.
#define SHA1_F3(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
// The message schedule kept as a ring of 16 words.
#define SHA1_EXPAND(w, i) \
  (w[i] = corvane_rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[i], 1))
// The caller rotates the names instead of moving five words: the e updated here is passed as a to
// the next round. x must appear just once in the expansion, because SHA1_EXPAND passed there
// modifies the ring.
#define SHA1_ROUND(a, b, c, d, e, f, k, x)              \
  (e) += corvane_rotl32(a, 5) + f(b, c, d) + (k) + (x); \
  (b) = corvane_rotl32(b, 30)

static void sha1_compress_portable(uint32_t *state, const uint8_t *blocks, size_t count) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (; count; count--, blocks += CORVANE_SHA1_BLOCK_SIZE) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) w[i] = corvane_load32_be(blocks + 4 * i);
    // Kept for the addition after round 79.
    uint32_t sa = a, sb = b, sc = c, sd = d, se = e;

    // Rounds 0 to 15 take the message words directly. The names return to their places every 5
    // rounds, so after 80 rounds a to e need no reordering.
    SHA1_ROUND(a, b, c, d, e, SHA1_F1, 0x5a827999, w[0]);
    SHA1_ROUND(e, a, b, c, d, SHA1_F1, 0x5a827999, w[1]);
    SHA1_ROUND(d, e, a, b, c, SHA1_F1, 0x5a827999, w[2]);
    SHA1_ROUND(c, d, e, a, b, SHA1_F1, 0x5a827999, w[3]);
    SHA1_ROUND(b, c, d, e, a, SHA1_F1, 0x5a827999, w[4]);
    SHA1_ROUND(a, b, c, d, e, SHA1_F1, 0x5a827999, w[5]);
    SHA1_ROUND(e, a, b, c, d, SHA1_F1, 0x5a827999, w[6]);
    SHA1_ROUND(d, e, a, b, c, SHA1_F1, 0x5a827999, w[7]);
    SHA1_ROUND(c, d, e, a, b, SHA1_F1, 0x5a827999, w[8]);
    SHA1_ROUND(b, c, d, e, a, SHA1_F1, 0x5a827999, w[9]);
    SHA1_ROUND(a, b, c, d, e, SHA1_F1, 0x5a827999, w[10]);
    SHA1_ROUND(e, a, b, c, d, SHA1_F1, 0x5a827999, w[11]);
    SHA1_ROUND(d, e, a, b, c, SHA1_F1, 0x5a827999, w[12]);
    SHA1_ROUND(c, d, e, a, b, SHA1_F1, 0x5a827999, w[13]);
    SHA1_ROUND(b, c, d, e, a, SHA1_F1, 0x5a827999, w[14]);
    SHA1_ROUND(a, b, c, d, e, SHA1_F1, 0x5a827999, w[15]);
    // Round 16 overwrites w[0], the oldest word, with one made from words 13, 8, 2 and 0. From
    // here each expansion relies on the ones before it, so the rounds cannot be reordered or
    // skipped.
    SHA1_ROUND(e, a, b, c, d, SHA1_F1, 0x5a827999, SHA1_EXPAND(w, 0));
    SHA1_ROUND(d, e, a, b, c, SHA1_F1, 0x5a827999, SHA1_EXPAND(w, 1));
    SHA1_ROUND(c, d, e, a, b, SHA1_F1, 0x5a827999, SHA1_EXPAND(w, 2));
    SHA1_ROUND(b, c, d, e, a, SHA1_F1, 0x5a827999, SHA1_EXPAND(w, 3));
    // Round 20: the ring index is the round number modulo 16, hence 4.
    SHA1_ROUND(a, b, c, d, e, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 4));
    SHA1_ROUND(e, a, b, c, d, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 5));
    SHA1_ROUND(d, e, a, b, c, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 6));
    SHA1_ROUND(c, d, e, a, b, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 7));
    SHA1_ROUND(b, c, d, e, a, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 8));
    SHA1_ROUND(a, b, c, d, e, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 9));
    SHA1_ROUND(e, a, b, c, d, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 10));
    SHA1_ROUND(d, e, a, b, c, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 11));
    SHA1_ROUND(c, d, e, a, b, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 12));
    SHA1_ROUND(b, c, d, e, a, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 13));
    SHA1_ROUND(a, b, c, d, e, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 14));
    SHA1_ROUND(e, a, b, c, d, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 15));
    SHA1_ROUND(d, e, a, b, c, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 0));
    SHA1_ROUND(c, d, e, a, b, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 1));
    SHA1_ROUND(b, c, d, e, a, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 2));
    SHA1_ROUND(a, b, c, d, e, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 3));
    SHA1_ROUND(e, a, b, c, d, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 4));
    SHA1_ROUND(d, e, a, b, c, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 5));
    SHA1_ROUND(c, d, e, a, b, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 6));
    SHA1_ROUND(b, c, d, e, a, SHA1_F2, 0x6ed9eba1, SHA1_EXPAND(w, 7));
    // Round 40, ring index 8.
    SHA1_ROUND(a, b, c, d, e, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 8));
    SHA1_ROUND(e, a, b, c, d, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 9));
    SHA1_ROUND(d, e, a, b, c, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 10));
    SHA1_ROUND(c, d, e, a, b, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 11));
    SHA1_ROUND(b, c, d, e, a, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 12));
    SHA1_ROUND(a, b, c, d, e, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 13));
    SHA1_ROUND(e, a, b, c, d, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 14));
    SHA1_ROUND(d, e, a, b, c, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 15));
    SHA1_ROUND(c, d, e, a, b, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 0));
    SHA1_ROUND(b, c, d, e, a, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 1));
    SHA1_ROUND(a, b, c, d, e, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 2));
    SHA1_ROUND(e, a, b, c, d, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 3));
    SHA1_ROUND(d, e, a, b, c, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 4));
    SHA1_ROUND(c, d, e, a, b, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 5));
    SHA1_ROUND(b, c, d, e, a, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 6));
    SHA1_ROUND(a, b, c, d, e, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 7));
    SHA1_ROUND(e, a, b, c, d, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 8));
    SHA1_ROUND(d, e, a, b, c, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 9));
    SHA1_ROUND(c, d, e, a, b, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 10));
    SHA1_ROUND(b, c, d, e, a, SHA1_F3, 0x8f1bbcdc, SHA1_EXPAND(w, 11));
    // Round 60, ring index 12.
    SHA1_ROUND(a, b, c, d, e, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 12));
    SHA1_ROUND(e, a, b, c, d, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 13));
    SHA1_ROUND(d, e, a, b, c, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 14));
    SHA1_ROUND(c, d, e, a, b, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 15));
    SHA1_ROUND(b, c, d, e, a, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 0));
    SHA1_ROUND(a, b, c, d, e, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 1));
    SHA1_ROUND(e, a, b, c, d, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 2));
    SHA1_ROUND(d, e, a, b, c, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 3));
    SHA1_ROUND(c, d, e, a, b, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 4));
    SHA1_ROUND(b, c, d, e, a, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 5));
    SHA1_ROUND(a, b, c, d, e, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 6));
    SHA1_ROUND(e, a, b, c, d, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 7));
    SHA1_ROUND(d, e, a, b, c, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 8));
    SHA1_ROUND(c, d, e, a, b, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 9));
    SHA1_ROUND(b, c, d, e, a, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 10));
    SHA1_ROUND(a, b, c, d, e, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 11));
    SHA1_ROUND(e, a, b, c, d, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 12));
    SHA1_ROUND(d, e, a, b, c, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 13));
    SHA1_ROUND(c, d, e, a, b, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 14));
    SHA1_ROUND(b, c, d, e, a, SHA1_F2, 0xca62c1d6, SHA1_EXPAND(w, 15));

    // The sums are the chaining input of the next block, so they stay in a to e until the loop
    // ends.
    a += sa;
    b += sb;
    c += sc;
    d += sd;
    e += se;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
  state[4] = e;
}

#if CORVANE_HAVE_X86
// The SHA extensions keep A B C D in one register (A in the top lane) and E
// beside it; each sha1rnds4 runs four rounds on E + W in the top lane and
// the next three words below it.
__attribute__((target("sha,sse4.1,ssse3"))) static void sha1_compress_x86(uint32_t *state,
                                                                          const uint8_t *blocks,
                                                                          size_t count) {
  // Reverses the 16 bytes: big-endian words, the first in the top lane.
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
  // 0x1b reverses the four lanes: the load puts state[0] in the lowest lane, while the SHA
  // instructions expect A in the highest.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)state), 0x1b);
  // The lanes below E stay zero, so E + W leaves the other words alone.
  __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);

  for (; count; count--, blocks += CORVANE_SHA1_BLOCK_SIZE) {
    // Both are added back once the 80 rounds are done.
    const __m128i abcd_in = abcd, e_in = e;
    // w[g % 4] holds words 4g .. 4g+3 of the schedule.
    __m128i w[4];
    for (int i = 0; i < 4; i++)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 16 * i)), reverse);
    // The first group adds the real E. Later groups derive it from an earlier A with sha1nexte,
    // which is why the loop skips that for g = 0.
    __m128i e_w = _mm_add_epi32(e, w[0]);
    __m128i abcd_before = abcd;
#pragma GCC unroll 20
    // Twenty groups of four rounds make the 80 rounds.
    for (int g = 0; g < 20; g++) {
      if (g >= 4) {
        // Replaces the oldest group with the next four schedule words. For g = 4, words 0-3, 4-7,
        // 8-11 and 12-15 give words 16-19 in w[0]. sha1msg2 does the rotation and also handles the
        // fourth word's dependence on the first of the same group.
        w[g & 3] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(w[g & 3], w[(g + 1) & 3]), w[(g + 2) & 3]),
            w[(g + 3) & 3]);
      }
      // E of these four rounds is A of four rounds back, rotated by 30.
      if (g) e_w = _mm_sha1nexte_epu32(abcd_before, w[g & 3]);
      // Must follow the sha1nexte above, which still needs the value from before the previous
      // group, and precede the rounds that change abcd.
      abcd_before = abcd;
      // The round function is an immediate operand, so each needs its own call.
      switch (g / 5) {
        // Groups 0 to 4 are rounds 0 to 19. The immediate selects the round constant as well, so
        // none is added to e_w.
        case 0:
          abcd = _mm_sha1rnds4_epu32(abcd, e_w, 0);
          break;
        case 1:
          abcd = _mm_sha1rnds4_epu32(abcd, e_w, 1);
          break;
        case 2:
          abcd = _mm_sha1rnds4_epu32(abcd, e_w, 2);
          break;
        // g / 5 is 3 here: groups 15 to 19, rounds 60 to 79.
        default:
          abcd = _mm_sha1rnds4_epu32(abcd, e_w, 3);
          break;
      }
    }
    // Rotates the A from before the last four rounds into the final E and adds the saved E in one
    // step. The lower lanes come from e_in, so they stay zero for the next block.
    e = _mm_sha1nexte_epu32(abcd_before, e_in);
    abcd = _mm_add_epi32(abcd, abcd_in);
  }

  // The same shuffle undoes itself, putting A back in state[0].
  _mm_storeu_si128((__m128i *)state, _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = uint32_t(_mm_extract_epi32(e, 3));
}
#endif

void corvane_sha1_compress(uint32_t *state, const uint8_t *blocks, size_t count) {
#if CORVANE_HAVE_X86
  // The target attribute only lets the compiler emit SHA instructions; a processor without them
  // would fault, so this test has to come before the call.
  if (corvane_hash_use_sha_hardware()) {
    sha1_compress_x86(state, blocks, count);
    return;
  }
#endif
  sha1_compress_portable(state, blocks, count);
}

// Whole blocks are passed on in one call: 200 bytes with nothing pending give a single call for 3
// blocks, and 8 bytes wait in the context.
void corvane_sha1_update(corvane_sha1_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_md_update<CORVANE_SHA1_BLOCK_SIZE, corvane_sha1_compress>(ctx, length, data);
}

void corvane_sha1_digest(corvane_sha1_ctx *ctx, size_t length, uint8_t *digest) {
  assert(length <= CORVANE_SHA1_DIGEST_SIZE);
  // Eight length bytes, big-endian. With 60 bytes pending as the whole message, the 0x80 leaves no
  // room for them, so that block is zero-filled and compressed, and a second one ends in 01 e0,
  // for 480 bits.
  corvane_md_final<CORVANE_SHA1_BLOCK_SIZE, 8, false, corvane_sha1_compress>(ctx);
  uint8_t full[CORVANE_SHA1_DIGEST_SIZE];
  for (int i = 0; i < 5; i++) corvane_store32_be(full + 4 * i, ctx->state[i]);
  // Copies from the full digest so that length may cut a word; it must not exceed the 20 bytes
  // held there.
  memcpy(digest, full, length);
  // Padding has altered the state and the block, so the context must restart before another
  // update.
  corvane_sha1_init(ctx);
}
