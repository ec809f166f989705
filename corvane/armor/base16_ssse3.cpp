// SPDX-License-Identifier: MIT
#include "corvane/armor/base16_kernels.h"

#if CORVANE_HAVE_X86
#include <immintrin.h>

#include "corvane/armor/armor_space.h"

// Converts between bytes and hexadecimal text 16 input bytes at a time. The encoder splits bytes
// into nibbles and uses a byte shuffle as a 16-entry lookup of digits; the decoder finds digits by
// range compares, subtracts their base and joins pairs. Both stop when under 16 input bytes
// remain, and the caller's portable loops take the rest.
__attribute__((target("ssse3"))) size_t corvane_base16_encode_ssse3(uint8_t *output, size_t length,
                                                                    const uint8_t *input) {
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i *>(corvane_base16_digits));
  const __m128i nibble = _mm_set1_epi8(0x0f);
  size_t i = 0;
  for (; length - i >= 16; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + i));
    // The shift works on 16-bit units, so bits of the neighbouring byte slide in; the mask removes
    // them. Byte 0x3f looks up entries 3 and 15.
    __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
    __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(bytes, nibble));
    // Interleaving puts each high digit before its low one; the first eight bytes fill this store
    // and the last eight the next.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + 2 * i), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + 2 * i + 16),
                     _mm_unpackhi_epi8(high, low));
  }
  return i;
}

__attribute__((target("ssse3"))) size_t corvane_base16_decode_ssse3(uint8_t *output, size_t *n_io,
                                                                    size_t length,
                                                                    const uint8_t *input,
                                                                    size_t *i_io) {
  size_t i = *i_io, n = *n_io;
  for (; length - i >= 16; i += 16, n += 8) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + i));
    // Signed compares: bytes from 0x80 up are negative and fall outside
    // both ranges. Folding to lower case is only for the letter test, since
    // it also moves control characters onto the digits.
    __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(text, _mm_set1_epi8('0' - 1)),
                                  _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), text));
    __m128i folded = _mm_or_si128(text, _mm_set1_epi8(0x20));
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                   _mm_cmpgt_epi8(_mm_set1_epi8('f' + 1), folded));
    unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
    if (digits != 0xffff) {
      *i_io = i, *n_io = n;
      // The lowest clear bit of the mask is the count of leading digits. Five digits before a
      // newline return 5: the caller decodes two pairs and takes the fifth digit singly.
      return static_cast<size_t>(__builtin_ctz(~digits));
    }
    __m128i values =
        _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(text, _mm_set1_epi8('0'))),
                     _mm_and_si128(letter, _mm_sub_epi8(folded, _mm_set1_epi8('a' - 10))));
    // Each pair of digits to one byte: high * 16 + low.
    __m128i bytes = _mm_maddubs_epi16(values, _mm_set1_epi16(0x0110));
    // Pair values are at most 255, so packing never saturates. Only eight bytes are stored, which
    // keeps decoding in place from overwriting characters not yet read.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(output + n), _mm_packus_epi16(bytes, bytes));
  }
  *i_io = i, *n_io = n;
  return corvane_armor_no_block;
}
#endif
