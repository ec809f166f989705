// SPDX-License-Identifier: MIT
// The vector kernels of base16, one file per instruction set beside the
// portable coder in base16.cpp, which picks among them once per call.
// The kernels work on copies of the positions and store them back once:
// an output store may alias anything, so positions behind a pointer would
// go through memory on every block.
#ifndef CORVANE_ARMOR_BASE16_KERNELS_H
#define CORVANE_ARMOR_BASE16_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "corvane/cpu.h"

// The digits in value order, 16 bytes for a vector load.
alignas(16) inline constexpr char corvane_base16_digits[] = "0123456789abcdef";

#if CORVANE_HAVE_X86
// Sixteen bytes at a time to 32 digits; returns the bytes taken, a multiple
// of 16.
size_t corvane_base16_encode_ssse3(uint8_t *output, size_t length, const uint8_t *input);

// Whole blocks of 16 (SSSE3) or 32 (AVX2) digits to bytes, advancing the
// input position *i and the output position *n, up to the first block that
// is not all digits. Return the number of digits that start that block, or
// corvane_armor_no_block when too few characters remain for a block. Each
// store ends below the next unread character, so they are safe in place.
size_t corvane_base16_decode_ssse3(uint8_t *output, size_t *n, size_t length, const uint8_t *input,
                                   size_t *i);
size_t corvane_base16_decode_avx2(uint8_t *output, size_t *n, size_t length, const uint8_t *input,
                                  size_t *i);
#endif

#endif
