// SPDX-License-Identifier: MIT
// The vector kernels of base64, one file per instruction set beside the
// portable coder in base64.cpp, which picks among them once per call. Each
// advances the input position *i and the output position *n by whole
// groups.
// The kernels work on copies of the positions and store them back once:
// an output store may alias anything, so positions behind a pointer would
// go through memory on every block.
#ifndef CORVANE_ARMOR_BASE64_KERNELS_H
#define CORVANE_ARMOR_BASE64_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "corvane/cpu.h"

#if CORVANE_HAVE_X86
// Twelve bytes to sixteen characters while twelve are left (SSSE3), or 24
// bytes to 32 characters while 28 can be read (AVX2).
void corvane_base64_encode_ssse3(uint8_t *output, size_t *n, size_t length, const uint8_t *input,
                                 size_t *i);
void corvane_base64_encode_avx2(uint8_t *output, size_t *n, size_t length, const uint8_t *input,
                                size_t *i);

// Blocks of 16 (SSSE3) or 32 (AVX2) data characters to bytes, up to the
// first block that is not all data. Return the number of data characters
// that start that block, or corvane_armor_no_block when too few characters
// remain for a block. Each store ends below the next unread character, so
// they are safe in place.
size_t corvane_base64_decode_ssse3(uint8_t *output, size_t *n, size_t length, const uint8_t *input,
                                   size_t *i);
size_t corvane_base64_decode_avx2(uint8_t *output, size_t *n, size_t length, const uint8_t *input,
                                  size_t *i);
#endif

#endif
