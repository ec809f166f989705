// SPDX-License-Identifier: MIT
// Block buffering shared by the hashes: a partial block waits in the
// context, whole blocks of the caller's data go straight to the compression
// function without a copy.
#ifndef CORVANE_HASH_BLOCK_BUFFER_H
#define CORVANE_HASH_BLOCK_BUFFER_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvane/endian.h"

// `block` holds `*index` pending bytes (always < BlockSize). `compress(p, n)`
// consumes n whole blocks at p.
template <size_t BlockSize, class Compress>
inline void corvane_block_update(uint8_t *block, unsigned *index, size_t length,
                                 const uint8_t *data, Compress compress) {
  if (*index) {
    size_t room = BlockSize - *index;
    if (length < room) {
      if (length) memcpy(block + *index, data, length);
      *index += unsigned(length);
      return;
    }
    memcpy(block + *index, data, room);
    compress(block, 1);
    data += room;
    length -= room;
    *index = 0;
  }
  if (size_t blocks = length / BlockSize) {
    compress(data, blocks);
    data += blocks * BlockSize;
    length -= blocks * BlockSize;
  }
  if (length) memcpy(block, data, length);
  *index = unsigned(length);
}

// Merkle-Damgard padding: appends 0x80 and zeros so that `length_bytes`
// remain free at the end of the last block, compressing a full block on the
// way when needed. The caller stores the message length there and
// compresses the final block.
template <size_t BlockSize, class Compress>
inline void corvane_block_pad(uint8_t *block, unsigned index, size_t length_bytes,
                              Compress compress) {
  block[index++] = 0x80;
  if (index > BlockSize - length_bytes) {
    memset(block + index, 0, BlockSize - index);
    compress(block, 1);
    index = 0;
  }
  memset(block + index, 0, BlockSize - length_bytes - index);
}

// The Merkle-Damgard hashes (md5, sha1, the sha2 family) keep `state`, a
// count of whole blocks compressed, and the pending block in their contexts;
// Compress(state, blocks, count) is their compression function.
template <size_t BlockSize, auto Compress, class Ctx>
inline void corvane_md_update(Ctx *ctx, size_t length, const uint8_t *data) {
  corvane_block_update<BlockSize>(ctx->block, &ctx->index, length, data,
                                  [ctx](const uint8_t *blocks, size_t n) {
                                    Compress(ctx->state, blocks, n);
                                    ctx->count += n;
                                  });
}

// Pads and compresses the last block(s). The message length in bits takes
// the last 8 bytes (little-endian when LittleEndian, else big-endian), or
// the last 16 bytes big-endian.
template <size_t BlockSize, size_t LengthBytes, bool LittleEndian, auto Compress, class Ctx>
inline void corvane_md_final(Ctx *ctx) {
  static_assert(LengthBytes == 8 || (LengthBytes == 16 && !LittleEndian));
  constexpr unsigned block_bits_log2 = std::countr_zero(BlockSize * 8);
  uint64_t low = (ctx->count << block_bits_log2) + uint64_t(ctx->index) * 8;
  uint64_t high = ctx->count >> (64 - block_bits_log2);
  corvane_block_pad<BlockSize>(
      ctx->block, ctx->index, LengthBytes,
      [ctx](const uint8_t *blocks, size_t n) { Compress(ctx->state, blocks, n); });
  uint8_t *end = ctx->block + BlockSize;
  if (LittleEndian) {
    corvane_store64_le(end - 8, low);
  } else {
    corvane_store64_be(end - 8, low);
    if (LengthBytes == 16) corvane_store64_be(end - 16, high);
  }
  Compress(ctx->state, ctx->block, 1);
}

#endif
