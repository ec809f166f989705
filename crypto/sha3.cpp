/*
 * Computes the four SHA-3 digests with one sponge over a state of 25 64-bit lanes. Updates collect
 * input in the context's block, and full blocks are XORed into the state, each followed by the
 * Keccak permutation. The digest step pads the last partial block, absorbs it, copies the result
 * out of the state and resets the context. A context must be initialised before its first update;
 * after a digest it can take the next message at once.
 */
#include "crypto/sha3.h"

#include <cassert>
#include <cstring>

#include "crypto/block_buffer.h"
#include "crypto/endian.h"

// One constant per round, XORed into lane 0 alone. The other steps are the same in every round, so
// the constants are what makes the rounds differ.
static const uint64_t keccak_round_constants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};

// Lane (x, y) is at index x + 5y. All 24 rounds work on the local copy, and the caller's state is
// written once at the end.
void corvane_keccak_f1600(uint64_t *state) {
  // A local copy with constant indices lets the compiler keep lanes in
  // registers.
  uint64_t a[25];
  memcpy(a, state, sizeof a);
  for (int round = 0; round < 24; round++) {
    // Theta: the parity of each of the five columns, taken before any lane changes.
    uint64_t c0 = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20];
    uint64_t c1 = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
    uint64_t c2 = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22];
    uint64_t c3 = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
    uint64_t c4 = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
    // Column x is changed by the parity of column x - 1 and that of column x + 1 rotated by one
    // bit, both modulo 5; so d0 uses c4 and c1.
    uint64_t d0 = c4 ^ corvane_rotl64(c1, 1);
    uint64_t d1 = c0 ^ corvane_rotl64(c2, 1);
    uint64_t d2 = c1 ^ corvane_rotl64(c3, 1);
    uint64_t d3 = c2 ^ corvane_rotl64(c4, 1);
    uint64_t d4 = c3 ^ corvane_rotl64(c0, 1);
    // Theta, rho and pi together: lane (x, y) moves to (y, 2x + 3y).
    uint64_t b0 = corvane_rotl64(a[0] ^ d0, 0);
    // For example a[6] is lane (1, 1), which takes d1 for its column and moves to (1, 5 mod 5) =
    // (1, 0), index 1.
    uint64_t b1 = corvane_rotl64(a[6] ^ d1, 44);
    uint64_t b2 = corvane_rotl64(a[12] ^ d2, 43);
    uint64_t b3 = corvane_rotl64(a[18] ^ d3, 21);
    uint64_t b4 = corvane_rotl64(a[24] ^ d4, 14);
    uint64_t b5 = corvane_rotl64(a[3] ^ d3, 28);
    uint64_t b6 = corvane_rotl64(a[9] ^ d4, 20);
    uint64_t b7 = corvane_rotl64(a[10] ^ d0, 3);
    uint64_t b8 = corvane_rotl64(a[16] ^ d1, 45);
    uint64_t b9 = corvane_rotl64(a[22] ^ d2, 61);
    uint64_t b10 = corvane_rotl64(a[1] ^ d1, 1);
    uint64_t b11 = corvane_rotl64(a[7] ^ d2, 6);
    uint64_t b12 = corvane_rotl64(a[13] ^ d3, 25);
    uint64_t b13 = corvane_rotl64(a[19] ^ d4, 8);
    uint64_t b14 = corvane_rotl64(a[20] ^ d0, 18);
    uint64_t b15 = corvane_rotl64(a[4] ^ d4, 27);
    uint64_t b16 = corvane_rotl64(a[5] ^ d0, 36);
    uint64_t b17 = corvane_rotl64(a[11] ^ d1, 10);
    uint64_t b18 = corvane_rotl64(a[17] ^ d2, 15);
    uint64_t b19 = corvane_rotl64(a[23] ^ d3, 56);
    uint64_t b20 = corvane_rotl64(a[2] ^ d2, 62);
    uint64_t b21 = corvane_rotl64(a[8] ^ d3, 55);
    uint64_t b22 = corvane_rotl64(a[14] ^ d4, 39);
    uint64_t b23 = corvane_rotl64(a[15] ^ d0, 41);
    uint64_t b24 = corvane_rotl64(a[21] ^ d1, 2);
    // Chi along each row.
    a[0] = b0 ^ (~b1 & b2);
    // The b values are a full second set of lanes, so a can be overwritten here while the rest of
    // the row still reads its old inputs.
    a[1] = b1 ^ (~b2 & b3);
    a[2] = b2 ^ (~b3 & b4);
    a[3] = b3 ^ (~b4 & b0);
    a[4] = b4 ^ (~b0 & b1);
    a[5] = b5 ^ (~b6 & b7);
    a[6] = b6 ^ (~b7 & b8);
    a[7] = b7 ^ (~b8 & b9);
    a[8] = b8 ^ (~b9 & b5);
    a[9] = b9 ^ (~b5 & b6);
    a[10] = b10 ^ (~b11 & b12);
    a[11] = b11 ^ (~b12 & b13);
    a[12] = b12 ^ (~b13 & b14);
    a[13] = b13 ^ (~b14 & b10);
    a[14] = b14 ^ (~b10 & b11);
    a[15] = b15 ^ (~b16 & b17);
    a[16] = b16 ^ (~b17 & b18);
    a[17] = b17 ^ (~b18 & b19);
    a[18] = b18 ^ (~b19 & b15);
    a[19] = b19 ^ (~b15 & b16);
    a[20] = b20 ^ (~b21 & b22);
    a[21] = b21 ^ (~b22 & b23);
    a[22] = b22 ^ (~b23 & b24);
    a[23] = b23 ^ (~b24 & b20);
    a[24] = b24 ^ (~b20 & b21);
    a[0] ^= keccak_round_constants[round];
  }
  memcpy(state, a, sizeof a);
}

// The rate is in bytes and must be a multiple of 8. Only the first rate / 8 lanes take input: a
// rate of 136 fills 17 lanes and leaves 8 that message bytes reach only through the permutation.
void corvane_sha3_absorb(uint64_t *state, unsigned rate, const uint8_t *blocks, size_t count) {
  for (; count; count--, blocks += rate) {
    for (unsigned i = 0; i < rate / 8; i++) state[i] ^= corvane_load64_le(blocks + 8 * i);
    corvane_keccak_f1600(state);
  }
}

// The block's old bytes may stay: index 0 marks it empty, and padding clears whatever lies past
// the index.
static void sha3_start(corvane_sha3_ctx *ctx) {
  memset(ctx->state, 0, sizeof ctx->state);
  ctx->index = 0;
}

template <unsigned Rate>
static void sha3_update(corvane_sha3_ctx *ctx, size_t length, const uint8_t *data) {
  corvane_block_update<Rate>(
      ctx->block, &ctx->index, length, data,
      [ctx](const uint8_t *blocks, size_t n) { corvane_sha3_absorb(ctx->state, Rate, blocks, n); });
}

// Pads with the SHA-3 domain bits 01, then pad10*1, and squeezes one block:
// every SHA-3 digest is shorter than its rate.
template <unsigned Rate, unsigned DigestSize>
static void sha3_digest(corvane_sha3_ctx *ctx, size_t length, uint8_t *digest) {
  assert(length <= DigestSize);
  // Needs index < Rate, so that there is room for at least one padding byte. The zeros are the
  // middle of the padding and remove bytes left from an earlier block.
  memset(ctx->block + ctx->index, 0, Rate - ctx->index);
  // Bits count from the lowest: 0x06 is 0, 1 for the domain, then the first 1 of the padding.
  ctx->block[ctx->index] = 0x06;
  // OR, because with index == Rate - 1 both ends of the padding share one byte, which becomes
  // 0x86.
  ctx->block[Rate - 1] |= 0x80;
  corvane_sha3_absorb(ctx->state, Rate, ctx->block, 1);

  // Lanes are stored whole, so the size is rounded up: a 28-byte digest takes 4 lanes, 32 bytes.
  // The copy below then keeps the first length bytes, and a shorter length gives a prefix of the
  // digest.
  uint8_t full[DigestSize + 7];
  for (unsigned i = 0; i < (DigestSize + 7) / 8; i++)
    corvane_store64_le(full + 8 * i, ctx->state[i]);
  memcpy(digest, full, length);
  sha3_start(ctx);
}

// Defines the three public functions of one digest size; the block and digest sizes come from the
// constants whose names contain the same number.
#define SHA3_VARIANT(bits)                                                                        \
  void corvane_sha3_##bits##_init(corvane_sha3_ctx *ctx) {                                        \
    sha3_start(ctx);                                                                              \
  }                                                                                               \
  void corvane_sha3_##bits##_update(corvane_sha3_ctx *ctx, size_t length, const uint8_t *data) {  \
    sha3_update<CORVANE_SHA3_##bits##_BLOCK_SIZE>(ctx, length, data);                             \
  }                                                                                               \
  void corvane_sha3_##bits##_digest(corvane_sha3_ctx *ctx, size_t length, uint8_t *digest) {      \
    sha3_digest<CORVANE_SHA3_##bits##_BLOCK_SIZE, CORVANE_SHA3_##bits##_DIGEST_SIZE>(ctx, length, \
                                                                                     digest);     \
  }

SHA3_VARIANT(224)
SHA3_VARIANT(256)
SHA3_VARIANT(384)
SHA3_VARIANT(512)
