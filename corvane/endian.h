// SPDX-License-Identifier: MIT
// Fixed-order loads and stores of 32- and 64-bit words, for hashes that read
// their input and write their digests in a defined byte order whatever the
// host's. Compilers turn these byte forms into single (byte-swapped) moves.
#ifndef CORVANE_ENDIAN_H
#define CORVANE_ENDIAN_H

#include <cstdint>

inline uint32_t corvane_load32_le(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t corvane_load32_be(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint64_t corvane_load64_le(const uint8_t *p) {
  return uint64_t(corvane_load32_le(p)) | uint64_t(corvane_load32_le(p + 4)) << 32;
}

inline uint64_t corvane_load64_be(const uint8_t *p) {
  return uint64_t(corvane_load32_be(p)) << 32 | uint64_t(corvane_load32_be(p + 4));
}

inline void corvane_store32_le(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline void corvane_store32_be(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline void corvane_store64_le(uint8_t *p, uint64_t v) {
  corvane_store32_le(p, uint32_t(v));
  corvane_store32_le(p + 4, uint32_t(v >> 32));
}

inline void corvane_store64_be(uint8_t *p, uint64_t v) {
  corvane_store32_be(p, uint32_t(v >> 32));
  corvane_store32_be(p + 4, uint32_t(v));
}

// Rotations; the masked form is defined for n = 0 and compiles to one instruction.
inline uint32_t corvane_rotl32(uint32_t x, unsigned n) {
  return (x << n) | (x >> (-n & 31));
}
inline uint32_t corvane_rotr32(uint32_t x, unsigned n) {
  return (x >> n) | (x << (-n & 31));
}
inline uint64_t corvane_rotl64(uint64_t x, unsigned n) {
  return (x << n) | (x >> (-n & 63));
}
inline uint64_t corvane_rotr64(uint64_t x, unsigned n) {
  return (x >> n) | (x << (-n & 63));
}

#endif
