// SPDX-License-Identifier: MIT
// The 16-byte shuffles and lookups of base64's vector kernels, shared by the
// SSSE3 form and each 128-bit lane of the AVX2 form.
#ifndef CORVANE_ARMOR_BASE64_LANES_H
#define CORVANE_ARMOR_BASE64_LANES_H

#include <immintrin.h>

#include <cstdint>

// Each group of three bytes a, b, c spread over 32 bits as b a c b, so that
// the four sextets sit at fixed places of two 16-bit halves.
alignas(16) inline constexpr int8_t kSpread[16] = {1, 0, 2, 1, 4,  3, 5,  4,
                                                   7, 6, 8, 7, 10, 9, 11, 10};
// The offset from a sextet to its character, chosen by the sextet's range:
// 'a'..'z' (class 0), '0'..'9' (1 to 10), '+' (11), '/' (12), 'A'..'Z' (13).
alignas(16) inline constexpr int8_t kToChar[16] = {
    'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
    '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A',      0,        0};
// Data characters are those whose low-nibble class and high-nibble class
// share no bit.
alignas(16) inline constexpr int8_t kLowClass[16] = {
    0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a};
alignas(16) inline constexpr int8_t kHighClass[16] = {
    0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
// The offset from a data character to its value, by high nibble; '/' is
// moved to slot 1 of its own.
alignas(16) inline constexpr int8_t kToValue[16] = {0, 16, 19, 4, -65, -65, -71, -71,
                                                    0, 0,  0,  0, 0,   0,   0,   0};
// The three bytes of each group's 24 bits in text order, at the lane's start.
alignas(16) inline constexpr int8_t kOrder[16] = {2, 1,  0,  6,  5,  4,  10, 9,
                                                  8, 14, 13, 12, -1, -1, -1, -1};

inline __m128i load16(const void *p) {
  return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

#endif
