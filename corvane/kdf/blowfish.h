// SPDX-License-Identifier: MIT
// Blowfish, for bcrypt_pbkdf: the cipher's state, its block function and
// the two key expansions of Eksblowfish (the plain key schedule is the
// second of them over the initial state).
#ifndef CORVANE_KDF_BLOWFISH_H
#define CORVANE_KDF_BLOWFISH_H

#include <cstdint>
#include <span>

#define CORVANE_BLOWFISH_BLOCK_SIZE 8

// Key material throughout: wiped by its destructor.
struct corvane_blowfish_ctx {
  uint32_t p[18];
  uint32_t s[4][256];

  corvane_blowfish_ctx() = default;
  corvane_blowfish_ctx(const corvane_blowfish_ctx &) = delete;
  corvane_blowfish_ctx &operator=(const corvane_blowfish_ctx &) = delete;
  ~corvane_blowfish_ctx();
};

// The initial state: the digits of pi.
void corvane_blowfish_init(corvane_blowfish_ctx *ctx);
// The plain key schedule: the initial state, then `key` (1 to 72 bytes)
// mixed in.
void corvane_blowfish_set_key(corvane_blowfish_ctx *ctx, std::span<const uint8_t> key);

// One block as its two big-endian halves.
void corvane_blowfish_encrypt_words(const corvane_blowfish_ctx *ctx, uint32_t *left,
                                    uint32_t *right);
// Whole 8-byte blocks, each on its own (ECB); `out` as long as `in`.
void corvane_blowfish_encrypt(const corvane_blowfish_ctx *ctx, std::span<uint8_t> out,
                              std::span<const uint8_t> in);

// Eksblowfish's expansions: the subkeys take `key` cyclically, then the
// subkeys and S-boxes are replaced by successive encryptions, each of the
// previous output XORed with the next 8 bytes of `data` taken cyclically
// (expand), or of the previous output alone (expand0). Neither span may be
// empty.
void corvane_blowfish_expand(corvane_blowfish_ctx *ctx, std::span<const uint8_t> data,
                             std::span<const uint8_t> key);
void corvane_blowfish_expand0(corvane_blowfish_ctx *ctx, std::span<const uint8_t> key);

#endif
