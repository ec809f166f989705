// SPDX-License-Identifier: MIT
// The BLAKE2 compression and buffering shared by BLAKE2b (64-bit words) and
// BLAKE2s (32-bit words): the two differ only in word size, rotation counts,
// number of rounds and initial values. Used by blake2b.cpp and blake2s.cpp.
#ifndef CORVANE_HASH_BLAKE2_CORE_H
#define CORVANE_HASH_BLAKE2_CORE_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "corvane/endian.h"

template <class W>
struct blake2_params;

template <>
struct blake2_params<uint64_t> {
  static constexpr int rounds = 12;
  static constexpr int r1 = 32, r2 = 24, r3 = 16, r4 = 63;
  static constexpr uint64_t iv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                     0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                     0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
};

template <>
struct blake2_params<uint32_t> {
  static constexpr int rounds = 10;
  static constexpr int r1 = 16, r2 = 12, r3 = 8, r4 = 7;
  static constexpr uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

// Message word schedule; rounds past the tenth start the table again.
inline constexpr uint8_t blake2_sigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

template <class W>
inline W blake2_load(const uint8_t *p) {
  if constexpr (sizeof(W) == 8)
    return corvane_load64_le(p);
  else
    return corvane_load32_le(p);
}

template <class W>
inline W blake2_rotr(W x, unsigned n) {
  if constexpr (sizeof(W) == 8)
    return corvane_rotr64(x, n);
  else
    return corvane_rotr32(x, n);
}

template <class W>
inline void blake2_g(W &a, W &b, W &c, W &d, W x, W y) {
  using P = blake2_params<W>;
  a = a + b + x;
  d = blake2_rotr(d ^ a, P::r1);
  c = c + d;
  b = blake2_rotr(b ^ c, P::r2);
  a = a + b + y;
  d = blake2_rotr(d ^ a, P::r3);
  c = c + d;
  b = blake2_rotr(b ^ c, P::r4);
}

// One round with its schedule fixed at compile time, so that every message
// index is a constant and the working vector can live in registers.
template <class W, size_t R>
inline void blake2_round(W v[16], const W m[16]) {
  constexpr const uint8_t *s = blake2_sigma[R % 10];
  blake2_g(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  blake2_g(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  blake2_g(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  blake2_g(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  blake2_g(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  blake2_g(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  blake2_g(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  blake2_g(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

template <class W, size_t... R>
inline void blake2_rounds(W v[16], const W m[16], std::index_sequence<R...>) {
  (blake2_round<W, R>(v, m), ...);
}

// Compresses one block into h; `t` is the byte count including this block,
// `last` all ones for the final block and zero otherwise.
template <class W>
inline void blake2_compress(W h[8], const W t[2], W last, const uint8_t *block) {
  using P = blake2_params<W>;
  W m[16], v[16];
  for (int i = 0; i < 16; i++) m[i] = blake2_load<W>(block + i * sizeof(W));
  for (int i = 0; i < 8; i++) {
    v[i] = h[i];
    v[i + 8] = P::iv[i];
  }
  v[12] ^= t[0];
  v[13] ^= t[1];
  v[14] ^= last;
  blake2_rounds(v, m, std::make_index_sequence<P::rounds>());
  for (int i = 0; i < 8; i++) h[i] ^= v[i] ^ v[i + 8];
}

// The context records have the same members for both word sizes:
// h[8], t[2] (byte count, low word first), block[16 words], index, size.
template <class Ctx>
inline void blake2_init(Ctx *ctx, unsigned size) {
  using W = std::remove_reference_t<decltype(ctx->h[0])>;
  assert(size >= 1 && size <= 8 * sizeof(W));
  for (int i = 0; i < 8; i++) ctx->h[i] = blake2_params<W>::iv[i];
  // Parameter block of an unkeyed hash: digest length, key length 0,
  // fanout 1, depth 1. The length enters the state, so each length is a
  // hash of its own, not a prefix of the longest.
  ctx->h[0] ^= 0x01010000 ^ size;
  ctx->size = size;
  ctx->t[0] = ctx->t[1] = 0;
  ctx->index = 0;
}

template <class W>
inline void blake2_count(W t[2], size_t n) {
  t[0] += static_cast<W>(n);
  if (t[0] < n) t[1]++;
}

template <class Ctx>
inline void blake2_update(Ctx *ctx, size_t length, const uint8_t *data) {
  using W = std::remove_reference_t<decltype(ctx->h[0])>;
  constexpr size_t B = sizeof ctx->block;
  if (length == 0) return;
  size_t room = B - ctx->index;
  if (length <= room) {
    memcpy(ctx->block + ctx->index, data, length);
    ctx->index += length;
    return;
  }
  // More input follows, so the buffered block is not the last one: only now
  // may it be compressed without the final flag. The same holds for every
  // full block of the input but the one that ends it.
  memcpy(ctx->block + ctx->index, data, room);
  data += room;
  length -= room;
  blake2_count(ctx->t, B);
  blake2_compress<W>(ctx->h, ctx->t, 0, ctx->block);
  for (; length > B; data += B, length -= B) {
    blake2_count(ctx->t, B);
    blake2_compress<W>(ctx->h, ctx->t, 0, data);
  }
  memcpy(ctx->block, data, length);
  ctx->index = length;
}

template <class Ctx>
inline void blake2_digest(Ctx *ctx, size_t length, uint8_t *digest) {
  using W = std::remove_reference_t<decltype(ctx->h[0])>;
  assert(length <= ctx->size);
  blake2_count(ctx->t, ctx->index);
  memset(ctx->block + ctx->index, 0, sizeof ctx->block - ctx->index);
  blake2_compress<W>(ctx->h, ctx->t, ~W(0), ctx->block);
  uint8_t full[8 * sizeof(W)];
  for (int i = 0; i < 8; i++) {
    if constexpr (sizeof(W) == 8)
      corvane_store64_le(full + 8 * i, ctx->h[i]);
    else
      corvane_store32_le(full + 4 * i, ctx->h[i]);
  }
  memcpy(digest, full, length);
  blake2_init(ctx, ctx->size);
}

#endif
