// SPDX-License-Identifier: MIT
#include "corvane/hash/sha512.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "corvane/cpu.h"
#include "corvane/endian.h"
#include "corvane/hash/block_buffer.h"
#include "corvane/hash/sha2_compress.h"

#if CORVANE_HAVE_X86
#include <immintrin.h>
#endif

static constexpr uint64_t sha512_k[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

static const uint64_t sha512_iv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                      0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                      0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
static const uint64_t sha384_iv[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                      0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                      0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
// The SHA-512/t values: SHA-512 of "SHA-512/224" and "SHA-512/256" from the
// SHA-512 values each XORed with a5a5a5a5a5a5a5a5.
static const uint64_t sha512_224_iv[8] = {
    0x8c3d37c819544da2, 0x73e1996689dcd4d6, 0x1dfab7ae32ff9c82, 0x679dd514582f9fcf,
    0x0f6d2b697bd44da8, 0x77e36f7304c48942, 0x3f9d85a86a1d36c8, 0x1112e6ad91d692a1};
static const uint64_t sha512_256_iv[8] = {
    0x22312194fc2bf72c, 0x9f555fa3c84c64c2, 0x2393b86b6f53b151, 0x963877195940eabd,
    0x96283ee2a88effe3, 0xbe5e1e2553863992, 0x2b0199fc2c85b8aa, 0x0eb72ddc81c52ca2};

struct sha512_traits {
  using word = uint64_t;
  static constexpr int rounds = 80;
  static constexpr const uint64_t *k = sha512_k;
  static word load(const uint8_t *p) { return corvane_load64_be(p); }
  static word S0(word x) {
    return corvane_rotr64(x, 28) ^ corvane_rotr64(x, 34) ^ corvane_rotr64(x, 39);
  }
  static word S1(word x) {
    return corvane_rotr64(x, 14) ^ corvane_rotr64(x, 18) ^ corvane_rotr64(x, 41);
  }
  static word s0(word x) { return corvane_rotr64(x, 1) ^ corvane_rotr64(x, 8) ^ (x >> 7); }
  static word s1(word x) { return corvane_rotr64(x, 19) ^ corvane_rotr64(x, 61) ^ (x >> 6); }
};

#if CORVANE_HAVE_X86
// AVX2 has no 64-bit rotate: a rotate is two shifts and an or.
#define SHA512_ROTR4(x, n) _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - (n)))

__attribute__((target("avx2"))) static inline __m256i sha512_s0x4(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(SHA512_ROTR4(x, 1), SHA512_ROTR4(x, 8)),
                          _mm256_srli_epi64(x, 7));
}
__attribute__((target("avx2"))) static inline __m256i sha512_s1x4(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(SHA512_ROTR4(x, 19), SHA512_ROTR4(x, 61)),
                          _mm256_srli_epi64(x, 6));
}
#undef SHA512_ROTR4

// The message schedules of two blocks, computed together in vectors whose
// low 128 bits hold two words of the first block and whose high 128 bits the
// same two words of the second, so that each vector of new words depends
// only on earlier vectors.
struct sha512_schedule2 {
  alignas(32) uint64_t w[40][4];   // w[g]: words 2g, 2g + 1 of each block
  alignas(32) uint64_t wk[2][80];  // W + K of each block, for the rounds
};

__attribute__((target("avx2"))) static inline void sha512_put(sha512_schedule2 *s, int g,
                                                              __m256i x) {
  _mm256_store_si256((__m256i *)s->w[g], x);
  __m256i k = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)(sha512_k + 2 * g)));
  __m256i sum = _mm256_add_epi64(x, k);
  _mm_store_si128((__m128i *)(s->wk[0] + 2 * g), _mm256_castsi256_si128(sum));
  _mm_store_si128((__m128i *)(s->wk[1] + 2 * g), _mm256_extracti128_si256(sum, 1));
}

__attribute__((target("avx2"))) static inline void sha512_load2(sha512_schedule2 *s,
                                                                const uint8_t *first,
                                                                const uint8_t *second) {
  // Byte-swaps each 64-bit lane: the message words are big-endian.
  const __m256i swap = _mm256_set_epi64x(0x08090a0b0c0d0e0f, 0x0001020304050607, 0x08090a0b0c0d0e0f,
                                         0x0001020304050607);
  for (int g = 0; g < 8; g++) {
    __m128i lo = _mm_loadu_si128((const __m128i *)(first + 16 * g));
    __m128i hi = _mm_loadu_si128((const __m128i *)(second + 16 * g));
    sha512_put(
        s, g,
        _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), swap));
  }
}

// Words 2g and 2g + 1 (g >= 8) from the 16 before them.
__attribute__((target("avx2"))) static inline void sha512_expand2(sha512_schedule2 *s, int g) {
  const __m256i *w = (const __m256i *)s->w;
  __m256i w16 = _mm256_load_si256(w + g - 8), w14 = _mm256_load_si256(w + g - 7);
  __m256i w8 = _mm256_load_si256(w + g - 4), w6 = _mm256_load_si256(w + g - 3);
  // Words t - 15, t - 14 and t - 7, t - 6 straddle two vectors.
  __m256i w15 = _mm256_alignr_epi8(w14, w16, 8), w7 = _mm256_alignr_epi8(w6, w8, 8);
  __m256i x = _mm256_add_epi64(_mm256_add_epi64(w16, sha512_s0x4(w15)),
                               _mm256_add_epi64(w7, sha512_s1x4(_mm256_load_si256(w + g - 1))));
  sha512_put(s, g, x);
}

// Two blocks at a time: each pair's schedules are computed in vectors, a
// piece between every 4 rounds of the pair before, and the rounds use BMI2's
// rorx for the rotations. An odd last block is paired with itself and its
// second schedule ignored. `flatten` inlines the helpers here, where their
// target features are in force.
__attribute__((target("avx2,bmi,bmi2"), flatten)) static void sha512_compress_avx2(
    uint64_t *state, const uint8_t *blocks, size_t count) {
  sha512_schedule2 schedules[2];
  sha512_schedule2 *cur = &schedules[0], *next = &schedules[1];
  const size_t B = CORVANE_SHA512_BLOCK_SIZE;
  sha512_load2(cur, blocks, count > 1 ? blocks + B : blocks);
  for (int g = 8; g < 40; g++) sha512_expand2(cur, g);
  while (count) {
    const bool more = count > 2;
    if (more) sha512_load2(next, blocks + 2 * B, count > 3 ? blocks + 3 * B : blocks + 2 * B);
    // The next pair's 32 vectors still to compute, one every 4 rounds.
    int g = 8;
    auto between = [&]() __attribute__((target("avx2"))) {
      if (!more) return;
      if (g < 40) sha512_expand2(next, g++);
    };
    corvane_sha2_rounds<sha512_traits>(state, cur->wk[0], between);
    if (count == 1) break;
    corvane_sha2_rounds<sha512_traits>(state, cur->wk[1], between);
    count -= 2;
    blocks += 2 * B;
    std::swap(cur, next);
  }
}
#endif

void corvane_sha512_compress(uint64_t *state, const uint8_t *blocks, size_t count) {
#if CORVANE_HAVE_X86
  if (corvane_hash_use_avx2_hardware()) {
    sha512_compress_avx2(state, blocks, count);
    return;
  }
#endif
  corvane_sha2_compress<sha512_traits>(state, blocks, count);
}

static void sha512_start(corvane_sha512_ctx *ctx, const uint64_t *iv) {
  memcpy(ctx->state, iv, sizeof ctx->state);
  ctx->count = 0;
  ctx->index = 0;
}

void corvane_sha512_update(corvane_sha512_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_md_update<CORVANE_SHA512_BLOCK_SIZE, corvane_sha512_compress>(ctx, length, data);
}

// Pads with the 128-bit message length, writes the first `length` bytes of
// the big-endian state and restarts from `iv`.
static void sha512_finish(corvane_sha512_ctx *ctx, size_t length, uint8_t *digest,
                          const uint64_t *iv) {
  corvane_md_final<CORVANE_SHA512_BLOCK_SIZE, 16, false, corvane_sha512_compress>(ctx);
  uint8_t full[CORVANE_SHA512_DIGEST_SIZE];
  for (int i = 0; i < 8; i++) corvane_store64_be(full + 8 * i, ctx->state[i]);
  memcpy(digest, full, length);
  sha512_start(ctx, iv);
}

// The typed functions of one variant; all share the update.
#define SHA512_VARIANT(name, NAME)                                                          \
  void corvane_##name##_init(corvane_##name##_ctx *ctx) {                                   \
    sha512_start(ctx, name##_iv);                                                           \
  }                                                                                         \
  void corvane_##name##_digest(corvane_##name##_ctx *ctx, size_t length, uint8_t *digest) { \
    assert(length <= CORVANE_##NAME##_DIGEST_SIZE);                                         \
    sha512_finish(ctx, length, digest, name##_iv);                                          \
  }

SHA512_VARIANT(sha512, SHA512)
SHA512_VARIANT(sha384, SHA384)
SHA512_VARIANT(sha512_224, SHA512_224)
SHA512_VARIANT(sha512_256, SHA512_256)

void corvane_sha384_update(corvane_sha384_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_sha512_update(ctx, length, data);
}
void corvane_sha512_224_update(corvane_sha512_224_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_sha512_update(ctx, length, data);
}
void corvane_sha512_256_update(corvane_sha512_256_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_sha512_update(ctx, length, data);
}
