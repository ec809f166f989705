// SPDX-License-Identifier: MIT
// The PCLMULQDQ form of GHASH. Blocks and powers of H are held with their
// bytes reversed, so that GCM's bit order becomes a plain reflected
// polynomial; the 256-bit carry-less product is shifted left by one and
// reduced modulo x^128 + x^7 + x^2 + x + 1. Eight blocks share one
// reduction: Y' = (Y ^ X1) H^8 ^ X2 H^7 ^ ... ^ X8 H.
#include "corvane/mac/ghash_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define PCLMUL __attribute__((target("pclmul,ssse3,sse4.1")))

namespace {

struct wide {
  __m128i lo, mid, hi;
};

PCLMUL inline void mul_add(wide *acc, __m128i a, __m128i b) {
  acc->lo = _mm_xor_si128(acc->lo, _mm_clmulepi64_si128(a, b, 0x00));
  acc->hi = _mm_xor_si128(acc->hi, _mm_clmulepi64_si128(a, b, 0x11));
  acc->mid = _mm_xor_si128(
      acc->mid, _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01)));
}

PCLMUL inline __m128i reduce(wide w) {
  __m128i lo = _mm_xor_si128(w.lo, _mm_slli_si128(w.mid, 8));
  __m128i hi = _mm_xor_si128(w.hi, _mm_srli_si128(w.mid, 8));
  // The reflected product is one bit short: shift the 256 bits left by one.
  __m128i c_lo = _mm_srli_epi32(lo, 31), c_hi = _mm_srli_epi32(hi, 31);
  lo = _mm_slli_epi32(lo, 1);
  hi = _mm_slli_epi32(hi, 1);
  hi = _mm_or_si128(hi, _mm_srli_si128(c_lo, 12));
  hi = _mm_or_si128(hi, _mm_slli_si128(c_hi, 4));
  lo = _mm_or_si128(lo, _mm_slli_si128(c_lo, 4));
  // Fold the low half into the high one.
  __m128i a = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)),
                            _mm_slli_epi32(lo, 25));
  __m128i carry = _mm_srli_si128(a, 4);
  lo = _mm_xor_si128(lo, _mm_slli_si128(a, 12));
  __m128i b = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)),
                            _mm_srli_epi32(lo, 7));
  b = _mm_xor_si128(b, carry);
  lo = _mm_xor_si128(lo, b);
  return _mm_xor_si128(hi, lo);
}

PCLMUL void blocks(corvane_ghash_ctx *ctx, size_t count, const uint8_t *data) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const auto load = [](const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  };
  __m128i y = _mm_shuffle_epi8(load(ctx->y), reverse);
  __m128i h[CORVANE_GHASH_POWERS];
  for (int i = 0; i < CORVANE_GHASH_POWERS; i++) h[i] = load(ctx->powers[i]);
  for (; count >= CORVANE_GHASH_POWERS;
       count -= CORVANE_GHASH_POWERS, data += 16 * CORVANE_GHASH_POWERS) {
    wide acc = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int i = 0; i < CORVANE_GHASH_POWERS; i++) {
      __m128i x = _mm_shuffle_epi8(load(data + 16 * i), reverse);
      if (i == 0) x = _mm_xor_si128(x, y);
      mul_add(&acc, x, h[CORVANE_GHASH_POWERS - 1 - i]);
    }
    y = reduce(acc);
  }
  for (; count; count--, data += 16) {
    wide acc = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    mul_add(&acc, _mm_xor_si128(y, _mm_shuffle_epi8(load(data), reverse)), h[0]);
    y = reduce(acc);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->y), _mm_shuffle_epi8(y, reverse));
}

PCLMUL void powers(corvane_ghash_ctx *ctx) {
  const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ctx->powers[0]));
  __m128i p = h;
  for (int i = 1; i < CORVANE_GHASH_POWERS; i++) {
    wide acc = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    mul_add(&acc, p, h);
    p = reduce(acc);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->powers[i]), p);
  }
}

}  // namespace

const corvane_ghash_form corvane_ghash_form_pclmul = {powers, blocks};

#endif
