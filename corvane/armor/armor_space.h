// SPDX-License-Identifier: MIT
// The white space both armors skip between units (space, tab, CR, LF),
// passed over a run at a time: coded text is mostly broken into indented
// lines.
#ifndef CORVANE_ARMOR_ARMOR_SPACE_H
#define CORVANE_ARMOR_ARMOR_SPACE_H

#include <cstddef>
#include <cstdint>

#include "corvane/cpu.h"
#include "corvane/endian.h"

constexpr bool corvane_armor_is_space(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The vector kernels' report that they stopped for want of characters, not
// at a block that is not all data.
constexpr size_t corvane_armor_no_block = SIZE_MAX;

// The end of the run of white space starting at input[i], at most `length`.
inline size_t corvane_armor_skip_space_portable(const uint8_t *input, size_t i, size_t length) {
  // Indentation is spaces: eight of them at a time.
  while (length - i >= 8 && corvane_load64_le(input + i) == 0x2020202020202020u) i += 8;
  while (i < length && corvane_armor_is_space(input[i])) i++;
  return i;
}

#if CORVANE_HAVE_X86
// As the portable form, 16 bytes at a time (armor_space_sse2.cpp).
size_t corvane_armor_skip_space_sse2(const uint8_t *input, size_t i, size_t length);
#endif

// In the armor's form for this call.
inline size_t corvane_armor_skip_space(corvane_armor_form form, const uint8_t *input, size_t i,
                                       size_t length) {
#if CORVANE_HAVE_X86
  if (length - i >= 16 && form >= CORVANE_ARMOR_SSE2)
    return corvane_armor_skip_space_sse2(input, i, length);
#else
  (void)form;
#endif
  return corvane_armor_skip_space_portable(input, i, length);
}

#endif
