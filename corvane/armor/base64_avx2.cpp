// SPDX-License-Identifier: MIT
#include "corvane/armor/base64_kernels.h"

#if CORVANE_HAVE_X86
#include <immintrin.h>

#include <cstring>

#include "corvane/armor/armor_space.h"
#include "corvane/armor/base64_lanes.h"

// Codes base64 in two 128-bit lanes: the encoder takes 24 bytes to 32 characters per round, the
// decoder 32 characters to 24 bytes. Byte shuffles look up within a lane, so this helper copies
// each 16-byte table into both. The kernels start on a group boundary and advance the caller's
// positions by whole blocks, leaving the remainder to narrower code.
__attribute__((target("avx2"))) static inline __m256i load32_lanes(const void *p) {
  return _mm256_broadcastsi128_si256(load16(p));
}

// Two overlapping 16-byte loads for each 24 bytes.
__attribute__((target("avx2"))) void corvane_base64_encode_avx2(uint8_t *output, size_t *n_io,
                                                                size_t length, const uint8_t *input,
                                                                size_t *i_io) {
  size_t i = *i_io, n = *n_io;
  const __m256i spread = load32_lanes(kSpread), offsets = load32_lanes(kToChar);
  // Only 24 bytes are consumed, but the second load starts at i + 12 and reads up to i + 28.
  for (; length - i >= 28; i += 24, n += 32) {
    __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(input + i)),
                                        load16(input + i + 12), 1);
    w = _mm256_shuffle_epi8(w, spread);
    // Multiplication stands in for unequal shifts: the high product by 0x0040 or 0x0400 shifts the
    // lower or upper 16-bit half right by 10 or 6. The low product below shifts left by 4 or 8, so
    // the OR leaves one sextet per byte.
    __m256i even = _mm256_mulhi_epu16(_mm256_and_si256(w, _mm256_set1_epi32(0x0fc0fc00)),
                                      _mm256_set1_epi32(0x04000040));
    __m256i odd = _mm256_mullo_epi16(_mm256_and_si256(w, _mm256_set1_epi32(0x003f03f0)),
                                     _mm256_set1_epi32(0x01000010));
    __m256i sextets = _mm256_or_si256(even, odd);
    // Saturation sends 0 to 51 to index 0 and 52 to 63 to 1 to 12; values under 26 then become 13.
    // So 5 looks up entry 13, 30 entry 0 and 62 entry 11.
    __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
    __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    __m256i text = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), sextets);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(output + n), text);
  }
  *i_io = i, *n_io = n;
}

__attribute__((target("avx2"))) size_t corvane_base64_decode_avx2(uint8_t *output, size_t *n_io,
                                                                  size_t length,
                                                                  const uint8_t *input,
                                                                  size_t *i_io) {
  size_t i = *i_io, n = *n_io;
  const __m256i low_class = load32_lanes(kLowClass), high_class = load32_lanes(kHighClass);
  const __m256i offsets = load32_lanes(kToValue), order = load32_lanes(kOrder);
  // The twelve bytes at the start of each lane brought together.
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  for (; length - i >= 32; i += 32, n += 24) {
    __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(input + i));
    __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), _mm256_set1_epi8(0x0f));
    __m256i low = _mm256_and_si256(text, _mm256_set1_epi8(0x0f));
    // A character is data when the class entries of its two nibbles share no bit, hence the
    // compare with zero.
    __m256i clash = _mm256_and_si256(_mm256_shuffle_epi8(low_class, low),
                                     _mm256_shuffle_epi8(high_class, high));
    uint32_t data = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(clash, _mm256_setzero_si256())));
    if (data != 0xffffffffu) {
      *i_io = i, *n_io = n;
      return static_cast<size_t>(__builtin_ctz(~data));
    }
    // '+' and '/' share high nibble 2 but need different offsets. The compare yields -1 for '/',
    // moving it to entry 1.
    __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
    __m256i values =
        _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(high, slash)));
    // Joins sextets as first * 64 + second, then pairs as first * 4096 + second. "TWFu" is 19, 22,
    // 5, 46, giving 1238 and 366, then 0x4d616e, the bytes of "Man".
    __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes);
    // Stores of 16 and 8 bytes write exactly the 24 decoded, so nothing past them is touched.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + n), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(output + n + 16),
                     _mm256_extracti128_si256(bytes, 1));
  }
  *i_io = i, *n_io = n;
  return corvane_armor_no_block;
}
#endif
