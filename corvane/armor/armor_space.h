// SPDX-License-Identifier: MIT
// The white space both armors skip between units (space, tab, CR, LF),
// passed over a run at a time: coded text is mostly broken into indented
// lines.
#ifndef CRYPTO_ARMOR_SPACE_H
#define CRYPTO_ARMOR_SPACE_H

#include <cstddef>
#include <cstdint>

#include "corvane/cpu.h"
#include "corvane/endian.h"

#if CORVANE_HAVE_SHA_X86
#include <immintrin.h>
#endif

constexpr bool corvane_armor_is_space(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of the run of white space starting at input[i], at most `length`.
inline size_t corvane_armor_skip_space_portable(const uint8_t *input, size_t i, size_t length) {
  // Indentation is spaces: eight of them at a time.
  while (length - i >= 8 && corvane_load64_le(input + i) == 0x2020202020202020u) i += 8;
  while (i < length && corvane_armor_is_space(input[i])) i++;
  return i;
}

#if CORVANE_HAVE_SHA_X86
__attribute__((target("sse2"))) inline size_t corvane_armor_skip_space_sse2(const uint8_t *input,
                                                                            size_t i,
                                                                            size_t length) {
  for (; length - i >= 16; i += 16) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + i));
    __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(text, _mm_set1_epi8(' ')),
                                              _mm_cmpeq_epi8(text, _mm_set1_epi8('\t'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(text, _mm_set1_epi8('\r')),
                                              _mm_cmpeq_epi8(text, _mm_set1_epi8('\n'))));
    unsigned other = static_cast<unsigned>(_mm_movemask_epi8(space)) ^ 0xffffu;
    if (other) return i + static_cast<size_t>(__builtin_ctz(other));
  }
  return corvane_armor_skip_space_portable(input, i, length);
}
#endif

// In the form the armors' bulk decoding uses.
inline size_t corvane_armor_skip_space(const uint8_t *input, size_t i, size_t length) {
#if CORVANE_HAVE_SHA_X86
  if (length - i >= 16 && corvane_armor_use_ssse3())
    return corvane_armor_skip_space_sse2(input, i, length);
#endif
  return corvane_armor_skip_space_portable(input, i, length);
}

#endif
