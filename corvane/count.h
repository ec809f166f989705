// SPDX-License-Identifier: MIT
// Counting one byte value in a run of bytes (line feeds, for positions in
// the input), with a portable form and an AVX2 form chosen through cpu.h.
#ifndef CORVANE_COUNT_H
#define CORVANE_COUNT_H

#include <cstdint>
#include <span>

// How many bytes of `bytes` equal `value`.
uint64_t corvane_count_byte(std::span<const uint8_t> bytes, uint8_t value);

#endif
