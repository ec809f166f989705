// SPDX-License-Identifier: MIT
#include "corvane/hash/sha256.h"

#include <cassert>
#include <cstring>

#include "corvane/cpu.h"
#include "corvane/endian.h"
#include "corvane/hash/block_buffer.h"
#include "corvane/hash/sha2_compress.h"

#if CORVANE_HAVE_X86
#include <immintrin.h>
#endif

// Computes SHA-256 and SHA-224 over data fed in pieces. An init loads the variant's start values,
// updates pass data through shared block buffering to corvane_sha256_compress, and a digest pads,
// writes the state out and restarts the context. Each compress call picks the x86 SHA instructions
// or the portable template driven by sha256_traits; both use the round constants below. The
// variants differ in start values and digest bound, so one context must stay with one variant.
static constexpr uint32_t sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static const uint32_t sha256_iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// Separate start values keep a SHA-224 digest from being a mere prefix of the SHA-256 digest of
// the same message.
static const uint32_t sha224_iv[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                      0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

struct sha256_traits {
  using word = uint32_t;
  // The template runs 16 rounds per pass, so this must be a multiple of 16 and match the length of
  // k.
  static constexpr int rounds = 64;
  static constexpr const uint32_t *k = sha256_k;
  static word load(const uint8_t *p) { return corvane_load32_be(p); }
  static word S0(word x) {
    return corvane_rotr32(x, 2) ^ corvane_rotr32(x, 13) ^ corvane_rotr32(x, 22);
  }
  static word S1(word x) {
    return corvane_rotr32(x, 6) ^ corvane_rotr32(x, 11) ^ corvane_rotr32(x, 25);
  }
  // The last term is a shift, not a rotation, so low bits drop out: s0(1) = 0x02000000 ^
  // 0x00004000 ^ 0 = 0x02004000.
  static word s0(word x) { return corvane_rotr32(x, 7) ^ corvane_rotr32(x, 18) ^ (x >> 3); }
  static word s1(word x) { return corvane_rotr32(x, 17) ^ corvane_rotr32(x, 19) ^ (x >> 10); }
};

#if CORVANE_HAVE_X86
// The SHA extensions keep the state as two halves, ABEF and CDGH (named from
// the top lane down), and run two rounds per sha256rnds2 with W + K in the
// low lanes of its third operand.
__attribute__((target("sha,sse4.1,ssse3"))) static void sha256_compress_x86(uint32_t *state,
                                                                            const uint8_t *blocks,
                                                                            size_t count) {
  // Byte-swaps each 32-bit lane: the message words are big-endian.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
  // From the top lane down the loads give DCBA and HGFE; the shuffles make CDAB and EFGH, whose
  // halves combine into the two working vectors.
  __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)state), 0xb1);
  __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)(state + 4)), 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

  for (; count; count--, blocks += CORVANE_SHA256_BLOCK_SIZE) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    // w[g % 4] holds words 4g .. 4g+3 of the schedule.
    __m128i w[4];
    for (int i = 0; i < 4; i++)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(blocks + 16 * i)), swap);
#pragma GCC unroll 16
    for (int g = 0; g < 16; g++) {
      __m128i &x = w[g & 3];
      if (g >= 4) {
        // x still holds the words from 16 back. For g = 4 that is words 0..3: msg1 adds s0 of
        // words 1..4, the alignr supplies words 9..12, and msg2 adds s1 of words 14..17, deriving
        // 16 and 17 itself, to give words 16..19.
        x = _mm_add_epi32(_mm_sha256msg1_epu32(x, w[(g + 1) & 3]),
                          _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        x = _mm_sha256msg2_epu32(x, w[(g + 3) & 3]);
      }
      __m128i wk = _mm_add_epi32(x, _mm_loadu_si128((const __m128i *)(sha256_k + 4 * g)));
      // Two rounds turn the old ABEF into the new CDGH, so the result goes into the other
      // variable. The second call swaps the roles back, using the upper two W + K lanes, and both
      // names are right again after four rounds.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0e));
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }

  // Undoes the lane order of the entry shuffles, so state is again a..h in memory; with count 0 it
  // is stored back unchanged.
  __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128((__m128i *)state, _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128((__m128i *)(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

void corvane_sha256_compress(uint32_t *state, const uint8_t *blocks, size_t count) {
#if CORVANE_HAVE_X86
  // The function called here is built for instructions that a CPU may lack, so it must stay behind
  // this run-time check.
  if (corvane_hash_use_sha_hardware()) {
    sha256_compress_x86(state, blocks, count);
    return;
  }
#endif
  corvane_sha2_compress<sha256_traits>(state, blocks, count);
}

static void sha256_start(corvane_sha256_ctx *ctx, const uint32_t *iv) {
  memcpy(ctx->state, iv, sizeof ctx->state);
  ctx->count = 0;
  // Index 0 marks the block as empty, so its old bytes need no clearing.
  ctx->index = 0;
}

void corvane_sha256_init(corvane_sha256_ctx *ctx) {
  sha256_start(ctx, sha256_iv);
}
void corvane_sha224_init(corvane_sha224_ctx *ctx) {
  sha256_start(ctx, sha224_iv);
}

void corvane_sha256_update(corvane_sha256_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_md_update<CORVANE_SHA256_BLOCK_SIZE, corvane_sha256_compress>(ctx, length, data);
}

void corvane_sha224_update(corvane_sha224_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_sha256_update(ctx, length, data);
}

// Pads, writes the first `length` bytes of the big-endian state and restarts
// from `iv`.
static void sha256_finish(corvane_sha256_ctx *ctx, size_t length, uint8_t *digest,
                          const uint32_t *iv) {
  // Must precede the state read below, since padding compresses at least one more block. The 8 is
  // the byte size of the message length field.
  corvane_md_final<CORVANE_SHA256_BLOCK_SIZE, 8, false, corvane_sha256_compress>(ctx);
  uint8_t full[CORVANE_SHA256_DIGEST_SIZE];
  for (int i = 0; i < 8; i++) corvane_store32_be(full + 4 * i, ctx->state[i]);
  // Going through a full buffer lets length end inside a word: 30 copies seven words and two bytes
  // of the eighth.
  memcpy(digest, full, length);
  sha256_start(ctx, iv);
}

void corvane_sha256_digest(corvane_sha256_ctx *ctx, size_t length, uint8_t *digest) {
  assert(length <= CORVANE_SHA256_DIGEST_SIZE);
  sha256_finish(ctx, length, digest, sha256_iv);
}

void corvane_sha224_digest(corvane_sha224_ctx *ctx, size_t length, uint8_t *digest) {
  // 28 bytes are seven words; the eighth state word is never part of a SHA-224 digest.
  assert(length <= CORVANE_SHA224_DIGEST_SIZE);
  sha256_finish(ctx, length, digest, sha224_iv);
}
