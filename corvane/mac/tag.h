// SPDX-License-Identifier: MIT
// Comparing authentication tags: in constant time, so that a forger learns
// nothing from how long a wrong tag takes to refuse.
#ifndef CRYPTO_TAG_H
#define CRYPTO_TAG_H

#include <cstddef>
#include <cstdint>

// 1 when the n bytes at a and b are equal, else 0; reads every byte.
inline int corvane_tag_equal(const uint8_t *a, const uint8_t *b, size_t n) {
  uint32_t diff = 0;
  for (size_t i = 0; i < n; i++) diff |= uint32_t(a[i] ^ b[i]);
  return int(1 & ((diff - 1) >> 8));
}

#endif
