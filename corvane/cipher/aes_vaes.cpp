// SPDX-License-Identifier: MIT
// CTR in VAES: each 256-bit register holds two counter blocks, and eight
// registers keep sixteen blocks in flight, twice the AES-NI form's work per
// instruction. GCM's counter mode comes here too. Fewer than sixteen blocks
// left go through the AES-NI form.
#include "corvane/cipher/aes_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define VAES __attribute__((target("vaes,avx2,aes,sse4.1,ssse3")))

namespace {

// Both 128-bit halves hold a counter with its bytes reversed (a
// little-endian 128-bit number), as in the AES-NI form; n is added to each.
// The carry into the high half is computed, never branched on: the counter
// may be secret.
template <corvane_aes_counter Kind>
VAES inline __m256i add_counters(__m256i c, int n) {
  if constexpr (Kind == CORVANE_AES_COUNTER_32) {
    return _mm256_add_epi32(c, _mm256_set_epi32(0, 0, 0, n, 0, 0, 0, n));
  } else {
    const __m256i s = _mm256_add_epi64(c, _mm256_set_epi64x(0, n, 0, n));
    const __m256i carry = _mm256_srli_epi64(_mm256_andnot_si256(s, c), 63);
    return _mm256_add_epi64(s, _mm256_bslli_epi128(carry, 8));
  }
}

// Round key r in both halves.
VAES inline __m256i key(const corvane_aes_ctx *ctx, unsigned r) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(ctx->enc + 16 * r)));
}

template <corvane_aes_counter Kind, unsigned Rounds>
VAES void ctr_kind(const corvane_aes_ctx *ctx, uint8_t *counter, size_t blocks, uint8_t *dst,
                   const uint8_t *src) {
  const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0,
                                          1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);

  // Counters n and n + 1 side by side.
  const __m256i one = _mm256_shuffle_epi8(
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(counter))),
      reverse);
  __m256i c = _mm256_blend_epi32(one, add_counters<Kind>(one, 1), 0xf0);
  size_t done = 0;
  for (; blocks - done >= 16; done += 16, src += 256, dst += 256) {
    __m256i b[8];
    for (int i = 0; i < 8; i++) b[i] = _mm256_shuffle_epi8(add_counters<Kind>(c, 2 * i), reverse);
    c = add_counters<Kind>(c, 16);
    __m256i k = key(ctx, 0);
    for (int i = 0; i < 8; i++) b[i] = _mm256_xor_si256(b[i], k);
#pragma GCC unroll 14
    for (unsigned r = 1; r < Rounds; r++) {
      k = key(ctx, r);
      for (int i = 0; i < 8; i++) b[i] = _mm256_aesenc_epi128(b[i], k);
    }
    k = key(ctx, Rounds);
    for (int i = 0; i < 8; i++) {
      b[i] = _mm256_aesenclast_epi128(b[i], k);
      const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 32 * i));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32 * i), _mm256_xor_si256(b[i], in));
    }
  }
  // The low half holds the next counter.
  _mm_storeu_si128(reinterpret_cast<__m128i *>(counter),
                   _mm256_castsi256_si128(_mm256_shuffle_epi8(c, reverse)));
  _mm256_zeroupper();
  corvane_aes_form_aesni.ctr(ctx, counter, Kind, blocks - done, dst, src);
}

}  // namespace

void corvane_aes_ctr_vaes(const corvane_aes_ctx *ctx, uint8_t *counter, corvane_aes_counter kind,
                          size_t blocks, uint8_t *dst, const uint8_t *src) {
  corvane_aes_ctr_dispatch(kind, ctx->rounds, [&](auto k, auto r) {
    ctr_kind<decltype(k)::value, decltype(r)::value>(ctx, counter, blocks, dst, src);
  });
}

#endif
