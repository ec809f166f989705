// SPDX-License-Identifier: MIT
#include "corvane/armor/base16_kernels.h"

#if CORVANE_HAVE_X86
#include <immintrin.h>

#include "corvane/armor/armor_space.h"

// Turns 32 hexadecimal digits into 16 bytes per round. A block holding anything else is left
// unwritten, and the count of its leading digits goes back to the caller, which finishes those
// pairs itself. With under 32 characters left it returns corvane_armor_no_block, large enough to
// pass the caller's `digits >= 16` test and let the 16-digit kernel go on from the stored
// positions.
__attribute__((target("avx2"))) size_t corvane_base16_decode_avx2(uint8_t *output, size_t *n_io,
                                                                  size_t length,
                                                                  const uint8_t *input,
                                                                  size_t *i_io) {
  size_t i = *i_io, n = *n_io;
  for (; length - i >= 32; i += 32, n += 16) {
    __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(input + i));
    __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(text, _mm256_set1_epi8('0' - 1)),
                                     _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), text));
    __m256i folded = _mm256_or_si256(text, _mm256_set1_epi8(0x20));
    __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(folded, _mm256_set1_epi8('a' - 1)),
                                      _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), folded));
    uint32_t digits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(digit, letter)));
    if (digits != 0xffffffffu) {
      *i_io = i, *n_io = n;
      return static_cast<size_t>(__builtin_ctz(~digits));
    }
    // '7' gives 0x37 - 0x30 = 7, and 'C' folds to 0x63, less 0x57 = 12.
    __m256i values = _mm256_or_si256(
        _mm256_and_si256(digit, _mm256_sub_epi8(text, _mm256_set1_epi8('0'))),
        _mm256_and_si256(letter, _mm256_sub_epi8(folded, _mm256_set1_epi8('a' - 10))));
    // The first digit of a pair is multiplied by 16 and the second by 1: "3f" gives 3 * 16 + 15 =
    // 63.
    __m256i bytes = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
    // Packing works within lanes: the low halves of both lanes brought together.
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(bytes, bytes), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + n), _mm256_castsi256_si128(packed));
  }
  *i_io = i, *n_io = n;
  return corvane_armor_no_block;
}
#endif
