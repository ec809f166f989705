// SPDX-License-Identifier: MIT
// The AES-NI form: the round instructions run in constant time, so only the
// scheduling matters for speed. Independent blocks (CTR, CBC decryption,
// bare blocks) go eight at a time so that the rounds' latency overlaps.
#include <cstring>

#include "corvane/cipher/aes_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define AESNI __attribute__((target("aes,sse4.1,ssse3")))

namespace {

AESNI inline __m128i load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
AESNI inline void store(uint8_t *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// The rounds over N blocks at once, with the encryption keys or the
// equivalent inverse cipher's.
template <int N, bool Decrypt>
AESNI inline void rounds_n(const corvane_aes_ctx *ctx, __m128i *b) {
  const uint8_t *keys = Decrypt ? ctx->dec : ctx->enc;
  __m128i k = load(keys);
  for (int i = 0; i < N; i++) b[i] = _mm_xor_si128(b[i], k);
  for (unsigned r = 1; r < ctx->rounds; r++) {
    k = load(keys + 16 * r);
    for (int i = 0; i < N; i++)
      b[i] = Decrypt ? _mm_aesdec_si128(b[i], k) : _mm_aesenc_si128(b[i], k);
  }
  k = load(keys + 16 * ctx->rounds);
  for (int i = 0; i < N; i++)
    b[i] = Decrypt ? _mm_aesdeclast_si128(b[i], k) : _mm_aesenclast_si128(b[i], k);
}

// The same with the round count fixed, for the compiler to unroll whole:
// the hot loop of CTR (and so GCM).
template <int N, unsigned Rounds>
AESNI inline void encrypt_fixed(const uint8_t *keys, __m128i *b) {
  __m128i k = load(keys);
  for (int i = 0; i < N; i++) b[i] = _mm_xor_si128(b[i], k);
#pragma GCC unroll 14
  for (unsigned r = 1; r < Rounds; r++) {
    k = load(keys + 16 * r);
    for (int i = 0; i < N; i++) b[i] = _mm_aesenc_si128(b[i], k);
  }
  k = load(keys + 16 * Rounds);
  for (int i = 0; i < N; i++) b[i] = _mm_aesenclast_si128(b[i], k);
}

template <int N>
AESNI inline void encrypt_n(const corvane_aes_ctx *ctx, __m128i *b) {
  rounds_n<N, false>(ctx, b);
}

template <int N>
AESNI inline void decrypt_n(const corvane_aes_ctx *ctx, __m128i *b) {
  rounds_n<N, true>(ctx, b);
}

template <bool Decrypt>
AESNI void bare_blocks(const corvane_aes_ctx *ctx, size_t count, uint8_t *dst, const uint8_t *src) {
  __m128i b[8];
  for (; count >= 8; count -= 8, src += 128, dst += 128) {
    for (int i = 0; i < 8; i++) b[i] = load(src + 16 * i);
    rounds_n<8, Decrypt>(ctx, b);
    for (int i = 0; i < 8; i++) store(dst + 16 * i, b[i]);
  }
  for (; count; count--, src += 16, dst += 16) {
    b[0] = load(src);
    rounds_n<1, Decrypt>(ctx, b);
    store(dst, b[0]);
  }
}

AESNI void cbc_encrypt(const corvane_aes_ctx *ctx, uint8_t *iv, size_t length, uint8_t *dst,
                       const uint8_t *src) {
  __m128i b = load(iv);
  for (; length >= 16; length -= 16, src += 16, dst += 16) {
    b = _mm_xor_si128(b, load(src));
    encrypt_n<1>(ctx, &b);
    store(dst, b);
  }
  store(iv, b);
}

AESNI void cbc_decrypt(const corvane_aes_ctx *ctx, uint8_t *iv, size_t length, uint8_t *dst,
                       const uint8_t *src) {
  __m128i prev = load(iv), in[8], b[8];
  for (; length >= 128; length -= 128, src += 128, dst += 128) {
    for (int i = 0; i < 8; i++) b[i] = in[i] = load(src + 16 * i);
    decrypt_n<8>(ctx, b);
    store(dst, _mm_xor_si128(b[0], prev));
    for (int i = 1; i < 8; i++) store(dst + 16 * i, _mm_xor_si128(b[i], in[i - 1]));
    prev = in[7];
  }
  for (; length >= 16; length -= 16, src += 16, dst += 16) {
    b[0] = in[0] = load(src);
    decrypt_n<1>(ctx, b);
    store(dst, _mm_xor_si128(b[0], prev));
    prev = in[0];
  }
  store(iv, prev);
}

// The counter is held with its 16 bytes reversed, as a little-endian
// 128-bit number: one byte shuffle turns it into a counter block. It may be
// secret (GCM's J0 from a long IV is a GHASH under the key), so the carry
// into the high half is computed, never branched on.
template <corvane_aes_counter Kind>
AESNI inline __m128i add_counter(__m128i c, int n) {
  if constexpr (Kind == CORVANE_AES_COUNTER_32) {
    return _mm_add_epi32(c, _mm_set_epi32(0, 0, 0, n));
  } else {
    const __m128i s = _mm_add_epi64(c, _mm_set_epi64x(0, n));
    // n is small, so the low lane carries exactly when its top bit goes from
    // 1 to 0.
    const __m128i carry = _mm_srli_epi64(_mm_andnot_si128(s, c), 63);
    return _mm_add_epi64(s, _mm_slli_si128(carry, 8));
  }
}

template <corvane_aes_counter Kind, unsigned Rounds>
AESNI void ctr_kind(const corvane_aes_ctx *ctx, uint8_t *counter, size_t blocks, uint8_t *dst,
                    const uint8_t *src) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i c = _mm_shuffle_epi8(load(counter), reverse);
  __m128i b[8];
  for (; blocks >= 8; blocks -= 8, src += 128, dst += 128) {
    // Eight counters from one, none waiting for another.
    for (int i = 0; i < 8; i++) b[i] = _mm_shuffle_epi8(add_counter<Kind>(c, i), reverse);
    c = add_counter<Kind>(c, 8);
    encrypt_fixed<8, Rounds>(ctx->enc, b);
    for (int i = 0; i < 8; i++) store(dst + 16 * i, _mm_xor_si128(b[i], load(src + 16 * i)));
  }
  for (; blocks; blocks--, src += 16, dst += 16) {
    b[0] = _mm_shuffle_epi8(c, reverse);
    c = add_counter<Kind>(c, 1);
    encrypt_fixed<1, Rounds>(ctx->enc, b);
    store(dst, _mm_xor_si128(b[0], load(src)));
  }
  store(counter, _mm_shuffle_epi8(c, reverse));
}

AESNI void ctr(const corvane_aes_ctx *ctx, uint8_t *counter, corvane_aes_counter kind,
               size_t blocks, uint8_t *dst, const uint8_t *src) {
  corvane_aes_ctr_dispatch(kind, ctx->rounds, [&](auto k, auto r) {
    ctr_kind<decltype(k)::value, decltype(r)::value>(ctx, counter, blocks, dst, src);
  });
}

}  // namespace

const corvane_aes_form corvane_aes_form_aesni = {bare_blocks<false>, bare_blocks<true>, cbc_encrypt,
                                                 cbc_decrypt, ctr};
const corvane_aes_form corvane_aes_form_vaes = {bare_blocks<false>, bare_blocks<true>, cbc_encrypt,
                                                cbc_decrypt, corvane_aes_ctr_vaes};

#endif
