// SPDX-License-Identifier: MIT
#include "corvane/armor/armor_space.h"

#if CORVANE_HAVE_X86
#include <immintrin.h>

// Compares 16 bytes at once with the four white-space characters and returns the position of the
// first byte that matches none, leaving a tail under 16 bytes to the portable loop.
__attribute__((target("sse2"))) size_t corvane_armor_skip_space_sse2(const uint8_t *input, size_t i,
                                                                     size_t length) {
  for (; length - i >= 16; i += 16) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + i));
    __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(text, _mm_set1_epi8(' ')),
                                              _mm_cmpeq_epi8(text, _mm_set1_epi8('\t'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(text, _mm_set1_epi8('\r')),
                                              _mm_cmpeq_epi8(text, _mm_set1_epi8('\n'))));
    // Set bits now mark non-space bytes: three spaces before a digit clear bits 0 to 2, so i + 3
    // is returned.
    unsigned other = static_cast<unsigned>(_mm_movemask_epi8(space)) ^ 0xffffu;
    if (other) return i + static_cast<size_t>(__builtin_ctz(other));
  }
  return corvane_armor_skip_space_portable(input, i, length);
}
#endif
