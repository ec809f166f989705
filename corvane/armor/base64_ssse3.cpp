// SPDX-License-Identifier: MIT
#include "corvane/armor/base64_kernels.h"

#if CORVANE_HAVE_X86
#include <immintrin.h>

#include <cstring>

#include "corvane/armor/armor_space.h"
#include "corvane/armor/base64_lanes.h"

// Sixteen characters for the twelve bytes at the start of `bytes`.
__attribute__((target("ssse3"))) static inline __m128i encode_block_ssse3(__m128i bytes) {
  // In each 32-bit lane the low half is now a << 8 | b and the high half b << 8 | c, so sextets 0
  // and 1 lie in the low half, 2 and 3 in the high.
  __m128i w = _mm_shuffle_epi8(bytes, load16(kSpread));
  // Sextets 0 and 2 moved down by a high multiply, 1 and 3 up by a low one.
  __m128i even =
      _mm_mulhi_epu16(_mm_and_si128(w, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
  __m128i odd =
      _mm_mullo_epi16(_mm_and_si128(w, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
  __m128i sextets = _mm_or_si128(even, odd);
  // Saturation sends 0 to 51 to class 0 and 52 to 63 to classes 1 to 12; sextets below 26 then get
  // 13, so 0 becomes 'A' and 26 stays in class 0 and becomes 'a'.
  __m128i range = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
  __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), sextets);
  range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
  return _mm_add_epi8(_mm_shuffle_epi8(load16(kToChar), range), sextets);
}

// The last twelve bytes, whose 16-byte load would read past the input, go
// through a copy.
__attribute__((target("ssse3"))) void corvane_base64_encode_ssse3(uint8_t *output, size_t *n_io,
                                                                  size_t length,
                                                                  const uint8_t *input,
                                                                  size_t *i_io) {
  size_t i = *i_io, n = *n_io;
  for (; length - i >= 16; i += 12, n += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + n),
                     encode_block_ssse3(load16(input + i)));
  }
  if (length - i >= 12) {
    // kSpread picks only bytes 0 to 11, so the zero filling never reaches the characters.
    uint8_t last[16] = {};
    memcpy(last, input + i, 12);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + n), encode_block_ssse3(load16(last)));
    i += 12;
    n += 16;
  }
  *i_io = i, *n_io = n;
}

__attribute__((target("ssse3"))) size_t corvane_base64_decode_ssse3(uint8_t *output, size_t *n_io,
                                                                    size_t length,
                                                                    const uint8_t *input,
                                                                    size_t *i_io) {
  size_t i = *i_io, n = *n_io;
  const __m128i low_class = load16(kLowClass), high_class = load16(kHighClass);
  const __m128i offsets = load16(kToValue), order = load16(kOrder);
  for (; length - i >= 16; i += 16, n += 12) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + i));
    // The 32-bit shift drags in bits of the neighbouring byte, which the mask removes.
    __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), _mm_set1_epi8(0x0f));
    __m128i low = _mm_and_si128(text, _mm_set1_epi8(0x0f));
    // 'A' (0x41) gives 0x11 & 0x04 = 0, data; '=' (0x3d) gives 0x1b & 0x02, not zero.
    __m128i clash =
        _mm_and_si128(_mm_shuffle_epi8(low_class, low), _mm_shuffle_epi8(high_class, high));
    unsigned data =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())));
    if (data != 0xffff) {
      *i_io = i, *n_io = n;
      // At least one of the low sixteen bits is clear, so the count is 0 to 15. Nothing of this
      // block has been written, and *i stays at its start.
      return static_cast<size_t>(__builtin_ctz(~data));
    }
    __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
    // The compare yields -1 for '/', moving it from slot 2 to slot 1: 47 + 16 = 63, while '+'
    // keeps slot 2: 43 + 19 = 62.
    __m128i values = _mm_add_epi8(text, _mm_shuffle_epi8(offsets, _mm_add_epi8(high, slash)));
    // Pairs of sextets to 12 bits, pairs of those to 24, bytes put in order.
    __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    // "TWFu" has values 19, 22, 5, 46: the pairs are 1238 and 366, and 1238 * 4096 + 366 =
    // 0x4d616e, "Man".
    __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    __m128i bytes = _mm_shuffle_epi8(groups, order);
    // Eight bytes and then four, so that the zeros from the -1 slots of kOrder are not written
    // past the decoded bytes.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(output + n), bytes);
    uint32_t tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    memcpy(output + n + 8, &tail, 4);
  }
  *i_io = i, *n_io = n;
  return corvane_armor_no_block;
}
#endif
