// SPDX-License-Identifier: MIT
// The AES-NI form: the round instructions run in constant time, so only the
// scheduling matters for speed. Independent blocks (CTR, CBC decryption,
// bare blocks) go eight at a time so that the rounds' latency overlaps.
#include <cstring>

#include "corvane/cipher/aes_internal.h"
#include "corvane/endian.h"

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

// Counter block `i` after (hi, lo), in memory order.
AESNI inline __m128i counter_block(uint64_t hi, uint64_t lo, corvane_aes_counter kind, uint64_t i) {
  uint64_t l = lo + i, h = hi + (l < lo);
  if (kind == CORVANE_AES_COUNTER_32) l = (lo & ~uint64_t(0xffffffff)) | uint32_t(lo + i), h = hi;
  return _mm_set_epi64x(int64_t(__builtin_bswap64(l)), int64_t(__builtin_bswap64(h)));
}

AESNI void ctr(const corvane_aes_ctx *ctx, uint8_t *counter, corvane_aes_counter kind,
               size_t blocks, uint8_t *dst, const uint8_t *src) {
  const uint64_t hi = corvane_load64_be(counter), lo = corvane_load64_be(counter + 8);
  uint64_t done = 0;
  __m128i b[8];
  for (; blocks - done >= 8; done += 8, src += 128, dst += 128) {
    for (int i = 0; i < 8; i++) b[i] = counter_block(hi, lo, kind, done + i);
    encrypt_n<8>(ctx, b);
    for (int i = 0; i < 8; i++) store(dst + 16 * i, _mm_xor_si128(b[i], load(src + 16 * i)));
  }
  for (; done < blocks; done++, src += 16, dst += 16) {
    b[0] = counter_block(hi, lo, kind, done);
    encrypt_n<1>(ctx, b);
    store(dst, _mm_xor_si128(b[0], load(src)));
  }
  corvane_aes_counter_add(counter, kind, blocks);
}

}  // namespace

const corvane_aes_form corvane_aes_form_aesni = {bare_blocks<false>, bare_blocks<true>, cbc_encrypt,
                                                 cbc_decrypt, ctr};

#endif
