// SPDX-License-Identifier: MIT
// Comparing authentication tags: in constant time, so that a forger learns
// nothing from how long a wrong tag takes to refuse.
#ifndef CORVANE_MAC_TAG_H
#define CORVANE_MAC_TAG_H

#include <cstddef>
#include <cstdint>

// 1 when the n bytes at a and b are equal, else 0; reads every byte.
inline int corvane_tag_equal(const uint8_t *a, const uint8_t *b, size_t n) {
  uint32_t diff = 0;
  for (size_t i = 0; i < n; i++) diff |= uint32_t(a[i] ^ b[i]);
  return int(1 & ((diff - 1) >> 8));
}

// Keeps the n bytes at p when ok is 1 and zeroes them when it is 0, without
// a branch on ok.
inline void corvane_tag_mask(uint8_t *p, size_t n, int ok) {
  const uint8_t keep = uint8_t(0 - uint32_t(ok & 1));
  for (size_t i = 0; i < n; i++) p[i] &= keep;
}

#endif
