// SPDX-License-Identifier: MIT
#include "corvane/cipher/des.h"

#include <array>
#include <cstring>

#include "corvane/endian.h"
#include "corvane/wipe.h"

namespace {

// Bit positions count from 1 at the most significant bit, as the standard
// numbers them.
constexpr uint8_t ip[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                            62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                            57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                            61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t p[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Multiples of 8, the parity bits of the key bytes, are absent, so they have no effect on the
// subkeys. The first 28 entries fill C, the last 28 D.
constexpr uint8_t pc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                             10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                             63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                             14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// The first 24 entries are at most 28 and so draw on C, the last 24 on D. Each half thus feeds
// four of a subkey's eight 6-bit groups.
constexpr uint8_t pc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                             26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                             51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The amounts add up to 28, so both halves are back where they began after the last round.
constexpr uint8_t shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-box s, row r (outer input bits), column c (inner four).
constexpr uint8_t sbox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// Output bit j of a permutation is input bit table[j]; `in_bits` wide in,
// `n` bits out. The shifts depend only on the table.
constexpr uint64_t permute(uint64_t in, unsigned in_bits, const uint8_t *table, unsigned n) {
  uint64_t out = 0;
  // The output grows from its most significant bit down. Table entry 58 with in_bits 64 takes the
  // bit at shift 6.
  for (unsigned j = 0; j < n; j++) out = (out << 1) | ((in >> (in_bits - table[j])) & 1);
  return out;
}

constexpr std::array<uint8_t, 64> inverse(const uint8_t *table) {
  std::array<uint8_t, 64> inv{};
  // ip[0] is 58, so inv[57] becomes 1: output bit 58 of the inverse is input bit 1, which puts the
  // bit back. This needs a table that holds each of 1 to 64 once.
  for (unsigned j = 0; j < 64; j++) inv[table[j] - 1] = uint8_t(j + 1);
  return inv;
}
constexpr std::array<uint8_t, 64> fp = inverse(ip);

// S-box and P together: sp[s][v] is P applied to S-box s's output for the
// 6-bit input v, in its place among the 32 bits.
constexpr std::array<std::array<uint32_t, 64>, 8> make_sp() {
  std::array<std::array<uint32_t, 64>, 8> t{};
  for (unsigned s = 0; s < 8; s++)
    for (unsigned v = 0; v < 64; v++) {
      // For v = 45 (101101) the outer bits 1 and 1 give row 3, and the inner 0110 gives column 6.
      const unsigned row = ((v >> 4) & 2) | (v & 1), col = (v >> 1) & 15;
      // S-box 0 lands in the top nibble (shift 28) and S-box 7 in the lowest (shift 0) before P
      // spreads the four bits.
      t[s][v] = uint32_t(permute(uint64_t(sbox[s][row][col]) << (28 - 4 * s), 32, p, 32));
    }
  return t;
}
constexpr auto sp = make_sp();

constexpr bool rows_are_permutations() {
  for (const auto &box : sbox)
    for (const auto &row : box) {
      // One bit per value seen: 0xffff means that the 16 entries are 0 to 15, each once. A
      // repeated or out-of-range value fails, while two swapped entries pass.
      unsigned seen = 0;
      for (uint8_t v : row) seen |= 1u << v;
      if (seen != 0xffff) return false;
    }
  return true;
}
static_assert(rows_are_permutations(), "an S-box row is mistyped");

// Every entry of the table is read; the one wanted is kept under a mask.
uint32_t sp_lookup(unsigned s, uint32_t v) {
  uint32_t r = 0;
  // When i equals v, 0 - 1 wraps, its top bit is 1 and the mask is all ones. Otherwise i ^ v is 1
  // to 63 and the mask is 0. v must be below 64, or nothing matches and the result is 0.
  for (uint32_t i = 0; i < 64; i++) r |= sp[s][i] & (0 - (((i ^ v) - 1) >> 31));
  return r;
}

// P sends each S-box's four output bits to places no other S-box uses, so the eight lookups can be
// joined with a plain or. For s = 0 the rotation is by 31, which brings bit 32 in front of bits 1
// to 5; for s = 1 it is by 3, which starts at bit 4.
uint32_t feistel(uint32_t r, const uint8_t k[8]) {
  uint32_t out = 0;
  // E takes six bits starting one before each nibble, wrapping around.
  for (unsigned s = 0; s < 8; s++)
    out |= sp_lookup(s, (corvane_rotl32(r, (4 * s - 1) & 31) >> 26) ^ k[s]);
  return out;
}

void crypt_block(const corvane_des_ctx *ctx, bool decrypt, uint8_t *dst, const uint8_t *src) {
  // The whole source block is read before anything is stored, so dst may equal src; des3_block
  // relies on this for its second and third passes.
  const uint64_t x = permute(corvane_load64_be(src), 64, ip, 64);
  uint32_t l = uint32_t(x >> 32), r = uint32_t(x);
  for (unsigned i = 0; i < 16; i++) {
    const uint32_t t = r;
    // Decryption is the same network with the subkeys taken from 15 down to 0.
    r = l ^ feistel(r, ctx->subkeys[decrypt ? 15 - i : i]);
    l = t;
  }
  // The halves go out swapped, r first. That cancels the last round's exchange, and without it the
  // reversed subkeys would not undo encryption.
  corvane_store64_be(dst, permute(uint64_t(r) << 32 | l, 64, fp.data(), 64));
}

void crypt_blocks(const corvane_des_ctx *ctx, bool decrypt, size_t count, uint8_t *dst,
                  const uint8_t *src) {
  for (; count; count--, src += 8, dst += 8) crypt_block(ctx, decrypt, dst, src);
}

// EDE one way, DED with the keys reversed the other.
void des3_block(const corvane_des3_ctx *ctx, bool decrypt, uint8_t *dst, const uint8_t *src) {
  if (!decrypt) {
    crypt_block(&ctx->keys[0], false, dst, src);
    // The middle pass runs the other way, so with three equal keys the first two passes cancel and
    // the result is single DES.
    crypt_block(&ctx->keys[1], true, dst, dst);
    crypt_block(&ctx->keys[2], false, dst, dst);
  } else {
    crypt_block(&ctx->keys[2], true, dst, src);
    crypt_block(&ctx->keys[1], false, dst, dst);
    crypt_block(&ctx->keys[0], true, dst, dst);
  }
}

}  // namespace

corvane_des_ctx::~corvane_des_ctx() {
  corvane_wipe(subkeys, sizeof subkeys);
}

void corvane_des_set_key(corvane_des_ctx *ctx, const uint8_t key[CORVANE_DES_KEY_SIZE]) {
  const uint64_t cd = permute(corvane_load64_be(key), 64, pc1, 56);
  // C and D are 28-bit halves held in 32-bit words; the masks below drop the bits that a left
  // shift pushes past bit 27.
  uint32_t c = uint32_t(cd >> 28), d = uint32_t(cd & 0xfffffff);
  for (unsigned i = 0; i < 16; i++) {
    const unsigned n = shifts[i];
    c = ((c << n) | (c >> (28 - n))) & 0xfffffff;
    d = ((d << n) | (d >> (28 - n))) & 0xfffffff;
    // The shifts accumulate: each round rotates the halves left by the previous one, so the
    // subkeys must be made in order, even for decryption.
    const uint64_t k = permute(uint64_t(c) << 28 | d, 56, pc2, 48);
    // Group 0 is the top six bits (shift 42) and group 7 the lowest (shift 0), the order in which
    // feistel pairs them with S-boxes.
    for (unsigned s = 0; s < 8; s++) ctx->subkeys[i][s] = uint8_t((k >> (42 - 6 * s)) & 63);
  }
}

void corvane_des_encrypt_blocks(const corvane_des_ctx *ctx, size_t count, uint8_t *dst,
                                const uint8_t *src) {
  crypt_blocks(ctx, false, count, dst, src);
}

void corvane_des_decrypt_blocks(const corvane_des_ctx *ctx, size_t count, uint8_t *dst,
                                const uint8_t *src) {
  crypt_blocks(ctx, true, count, dst, src);
}

void corvane_des3_set_key(corvane_des3_ctx *ctx, const uint8_t key[CORVANE_DES3_KEY_SIZE]) {
  // Bytes 0-7, 8-15 and 16-23 become keys 0, 1 and 2, used in that order to encrypt and in reverse
  // to decrypt.
  for (int i = 0; i < 3; i++) corvane_des_set_key(&ctx->keys[i], key + 8 * i);
}

void corvane_des3_encrypt_blocks(const corvane_des3_ctx *ctx, size_t count, uint8_t *dst,
                                 const uint8_t *src) {
  for (; count; count--, src += 8, dst += 8) des3_block(ctx, false, dst, src);
}

void corvane_des3_decrypt_blocks(const corvane_des3_ctx *ctx, size_t count, uint8_t *dst,
                                 const uint8_t *src) {
  for (; count; count--, src += 8, dst += 8) des3_block(ctx, true, dst, src);
}

// iv doubles as the working block and ends as the last ciphertext block, so a later call can
// continue the chain. A tail shorter than 8 bytes is neither read nor written.
void corvane_des3_cbc_encrypt(const corvane_des3_ctx *ctx, uint8_t iv[8], size_t length,
                              uint8_t *dst, const uint8_t *src) {
  for (; length >= 8; length -= 8, src += 8, dst += 8) {
    for (int i = 0; i < 8; i++) iv[i] ^= src[i];
    des3_block(ctx, false, iv, iv);
    memcpy(dst, iv, 8);
  }
}

// Each block is decrypted and then xored with the ciphertext before it, which iv carries from
// block to block and from call to call.
void corvane_des3_cbc_decrypt(const corvane_des3_ctx *ctx, uint8_t iv[8], size_t length,
                              uint8_t *dst, const uint8_t *src) {
  uint8_t in[8], out[8];
  for (; length >= 8; length -= 8, src += 8, dst += 8) {
    memcpy(in, src, 8);  // dst may be src
    des3_block(ctx, true, out, in);
    for (int i = 0; i < 8; i++) dst[i] = out[i] ^ iv[i];
    memcpy(iv, in, 8);
  }
  // out still holds the last block before its xor with ciphertext, which would reveal plaintext;
  // in holds only ciphertext and is left.
  corvane_wipe(out, sizeof out);
}
