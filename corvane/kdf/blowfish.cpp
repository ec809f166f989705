// SPDX-License-Identifier: MIT
// Blowfish: a 16-round Feistel network over two 32-bit halves whose round
// function reads four key-dependent S-boxes at indexes taken from the data.
// Those reads are the cipher's design, and bcrypt's, whose cost lies in
// rebuilding the boxes: the one place of the library where a table is
// indexed by secret bytes, so bcrypt_pbkdf stays out of the constant-time
// check.
#include "corvane/kdf/blowfish.h"

#include <cstring>

#include "corvane/endian.h"
#include "corvane/kdf/blowfish_pi.h"
#include "corvane/wipe.h"

namespace {

inline uint32_t f(const corvane_blowfish_ctx *ctx, uint32_t x) {
  return ((ctx->s[0][x >> 24] + ctx->s[1][(x >> 16) & 0xff]) ^ ctx->s[2][(x >> 8) & 0xff]) +
         ctx->s[3][x & 0xff];
}

inline void encipher(const corvane_blowfish_ctx *ctx, uint32_t *left, uint32_t *right) {
  uint32_t l = *left ^ ctx->p[0], r = *right;
  for (int i = 1; i <= 16; i += 2) {
    r ^= f(ctx, l) ^ ctx->p[i];
    l ^= f(ctx, r) ^ ctx->p[i + 1];
  }
  *left = r ^ ctx->p[17];
  *right = l;
}

// The next four bytes of `data`, big-endian, wrapping around its end.
inline uint32_t stream_word(std::span<const uint8_t> data, size_t *at) {
  uint32_t word = 0;
  for (int i = 0; i < 4; i++) {
    word = (word << 8) | data[*at];
    if (++*at == data.size()) *at = 0;
  }
  return word;
}

void mix_key(corvane_blowfish_ctx *ctx, std::span<const uint8_t> key) {
  size_t at = 0;
  for (uint32_t &p : ctx->p) p ^= stream_word(key, &at);
}

// Refills the subkeys and S-boxes with a chain of encryptions, `data`
// (when not empty) XORed into each input.
void refill(corvane_blowfish_ctx *ctx, std::span<const uint8_t> data) {
  size_t at = 0;
  uint32_t l = 0, r = 0;
  auto next = [&](uint32_t *out) {
    if (!data.empty()) {
      l ^= stream_word(data, &at);
      r ^= stream_word(data, &at);
    }
    encipher(ctx, &l, &r);
    out[0] = l;
    out[1] = r;
  };
  for (int i = 0; i < 18; i += 2) next(ctx->p + i);
  for (auto &box : ctx->s)
    for (int k = 0; k < 256; k += 2) next(box + k);
}

}  // namespace

corvane_blowfish_ctx::~corvane_blowfish_ctx() {
  corvane_wipe(this, sizeof *this);
}

void corvane_blowfish_init(corvane_blowfish_ctx *ctx) {
  memcpy(ctx->p, corvane_blowfish_pi_p, sizeof ctx->p);
  memcpy(ctx->s, corvane_blowfish_pi_s, sizeof ctx->s);
}

void corvane_blowfish_set_key(corvane_blowfish_ctx *ctx, std::span<const uint8_t> key) {
  corvane_blowfish_init(ctx);
  corvane_blowfish_expand0(ctx, key);
}

void corvane_blowfish_encrypt_words(const corvane_blowfish_ctx *ctx, uint32_t *left,
                                    uint32_t *right) {
  encipher(ctx, left, right);
}

void corvane_blowfish_encrypt(const corvane_blowfish_ctx *ctx, std::span<uint8_t> out,
                              std::span<const uint8_t> in) {
  for (size_t i = 0; i + CORVANE_BLOWFISH_BLOCK_SIZE <= in.size();
       i += CORVANE_BLOWFISH_BLOCK_SIZE) {
    uint32_t l = corvane_load32_be(in.data() + i), r = corvane_load32_be(in.data() + i + 4);
    encipher(ctx, &l, &r);
    corvane_store32_be(out.data() + i, l);
    corvane_store32_be(out.data() + i + 4, r);
  }
}

void corvane_blowfish_expand(corvane_blowfish_ctx *ctx, std::span<const uint8_t> data,
                             std::span<const uint8_t> key) {
  mix_key(ctx, key);
  refill(ctx, data);
}

void corvane_blowfish_expand0(corvane_blowfish_ctx *ctx, std::span<const uint8_t> key) {
  mix_key(ctx, key);
  refill(ctx, {});
}
