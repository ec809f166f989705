// SPDX-License-Identifier: MIT
#include "corvane/cipher/aes.h"

#include <cstring>

#include "corvane/cipher/aes_internal.h"
#include "corvane/cpu.h"
#include "corvane/endian.h"
#include "corvane/wipe.h"

// The portable form computes the S-box instead of looking it up: a table
// indexed by a secret byte leaks it through the cache. SubBytes works on up
// to 64 bytes at once in bit planes (plane k holds bit k of every byte),
// inverts in GF(2^8) as x^254 with bitsliced multiplications, and applies
// the affine map plane by plane. Everything else is byte moves at fixed
// places and masked arithmetic.
namespace {

constexpr size_t max_batch = 4;  // blocks per bitsliced SubBytes

using planes = uint64_t[8];

void to_planes(planes p, const uint8_t *b, size_t n) {
  for (int k = 0; k < 8; k++) p[k] = 0;
  for (size_t j = 0; j < n; j++)
    for (int k = 0; k < 8; k++) p[k] |= uint64_t((b[j] >> k) & 1) << j;
}

void from_planes(uint8_t *b, size_t n, const planes p) {
  for (size_t j = 0; j < n; j++) {
    unsigned v = 0;
    for (int k = 0; k < 8; k++) v |= unsigned((p[k] >> j) & 1) << k;
    b[j] = uint8_t(v);
  }
}

// Reduces a product of up to 15 coefficients modulo
// x^8 + x^4 + x^3 + x + 1 into r.
void gf_reduce(planes r, uint64_t c[15]) {
  for (int k = 14; k >= 8; k--) {
    c[k - 4] ^= c[k];
    c[k - 5] ^= c[k];
    c[k - 7] ^= c[k];
    c[k - 8] ^= c[k];
  }
  for (int k = 0; k < 8; k++) r[k] = c[k];
}

// r = a * b in GF(2^8), 64 lanes at once.
void gf_mul(planes r, const planes a, const planes b) {
  uint64_t c[15] = {};
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) c[i + j] ^= a[i] & b[j];
  gf_reduce(r, c);
}

// Squaring is linear: only the even coefficients, reduced.
void gf_square(planes r, const planes a) {
  uint64_t c[15] = {};
  for (int i = 0; i < 8; i++) c[2 * i] = a[i];
  gf_reduce(r, c);
}

// x^254, the inverse of x (and 0 for 0), by the chain 2, 3, 6, 12, 15, 30,
// 60, 120, 240, 252, 254.
void gf_invert(planes r, const planes x) {
  planes x2, x3, x12, t;
  gf_square(x2, x);
  gf_mul(x3, x2, x);
  gf_square(t, x3);    // 6
  gf_square(x12, t);   // 12
  gf_mul(t, x12, x3);  // 15
  gf_square(t, t);     // 30
  gf_square(t, t);     // 60
  gf_square(t, t);     // 120
  gf_square(t, t);     // 240
  gf_mul(t, t, x12);   // 252
  gf_mul(r, t, x2);    // 254
}

void sub_bytes(uint8_t *b, size_t n) {
  planes p, q;
  to_planes(p, b, n);
  gf_invert(q, p);
  // s_i = b_i ^ b_(i+4) ^ b_(i+5) ^ b_(i+6) ^ b_(i+7) ^ (bit i of 0x63)
  for (int i = 0; i < 8; i++)
    p[i] = q[i] ^ q[(i + 4) & 7] ^ q[(i + 5) & 7] ^ q[(i + 6) & 7] ^ q[(i + 7) & 7] ^
           (0 - uint64_t((0x63 >> i) & 1));
  from_planes(b, n, p);
}

void inv_sub_bytes(uint8_t *b, size_t n) {
  planes p, q;
  to_planes(p, b, n);
  // The inverse affine map: b_i = s_(i-1) ^ s_(i-3) ^ s_(i-6) ^ (bit i of 0x05)
  for (int i = 0; i < 8; i++)
    q[i] = p[(i + 7) & 7] ^ p[(i + 5) & 7] ^ p[(i + 2) & 7] ^ (0 - uint64_t((0x05 >> i) & 1));
  gf_invert(p, q);
  from_planes(b, n, p);
}

// Doubles the four bytes of a column word in GF(2^8).
uint32_t xtime4(uint32_t w) {
  return ((w & 0x7f7f7f7f) << 1) ^ (((w >> 7) & 0x01010101) * 0x1b);
}

// A column is a little-endian word: byte r of it is row r.
uint32_t mix_column(uint32_t w) {
  uint32_t r8 = corvane_rotr32(w, 8);
  return xtime4(w ^ r8) ^ r8 ^ corvane_rotr32(w, 16) ^ corvane_rotr32(w, 24);
}

// InvMixColumns is MixColumns after multiplying by {04}x^2 + {05}.
uint32_t inv_mix_column(uint32_t w) {
  return mix_column(w ^ xtime4(xtime4(w ^ corvane_rotr32(w, 16))));
}

void mix_columns(uint8_t *s) {
  for (int c = 0; c < 4; c++)
    corvane_store32_le(s + 4 * c, mix_column(corvane_load32_le(s + 4 * c)));
}

void inv_mix_columns(uint8_t *s) {
  for (int c = 0; c < 4; c++)
    corvane_store32_le(s + 4 * c, inv_mix_column(corvane_load32_le(s + 4 * c)));
}

// Row r moves r columns left (right to undo it).
void shift_rows(uint8_t *s, int direction) {
  uint8_t t[16];
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) t[4 * c + r] = s[4 * ((c + direction * r + 4) & 3) + r];
  memcpy(s, t, 16);
}

void add_round_key(uint8_t *s, const uint8_t *k) {
  for (int i = 0; i < 16; i++) s[i] ^= k[i];
}

void encrypt_portable(const corvane_aes_ctx *ctx, size_t count, uint8_t *dst, const uint8_t *src) {
  uint8_t s[max_batch * 16];
  while (count) {
    const size_t n = count < max_batch ? count : max_batch;
    memcpy(s, src, n * 16);
    for (size_t b = 0; b < n; b++) add_round_key(s + 16 * b, ctx->enc);
    for (unsigned round = 1; round <= ctx->rounds; round++) {
      sub_bytes(s, n * 16);
      for (size_t b = 0; b < n; b++) {
        shift_rows(s + 16 * b, 1);
        if (round != ctx->rounds) mix_columns(s + 16 * b);
        add_round_key(s + 16 * b, ctx->enc + 16 * round);
      }
    }
    memcpy(dst, s, n * 16);
    src += n * 16, dst += n * 16, count -= n;
  }
  corvane_wipe(s, sizeof s);
}

void decrypt_portable(const corvane_aes_ctx *ctx, size_t count, uint8_t *dst, const uint8_t *src) {
  uint8_t s[max_batch * 16];
  while (count) {
    const size_t n = count < max_batch ? count : max_batch;
    memcpy(s, src, n * 16);
    for (size_t b = 0; b < n; b++) add_round_key(s + 16 * b, ctx->enc + 16 * ctx->rounds);
    for (unsigned round = ctx->rounds; round-- > 0;) {
      for (size_t b = 0; b < n; b++) shift_rows(s + 16 * b, -1);
      inv_sub_bytes(s, n * 16);
      for (size_t b = 0; b < n; b++) {
        add_round_key(s + 16 * b, ctx->enc + 16 * round);
        if (round != 0) inv_mix_columns(s + 16 * b);
      }
    }
    memcpy(dst, s, n * 16);
    src += n * 16, dst += n * 16, count -= n;
  }
  corvane_wipe(s, sizeof s);
}

void cbc_encrypt_portable(const corvane_aes_ctx *ctx, uint8_t *iv, size_t length, uint8_t *dst,
                          const uint8_t *src) {
  for (; length >= 16; length -= 16, src += 16, dst += 16) {
    for (int i = 0; i < 16; i++) iv[i] ^= src[i];
    encrypt_portable(ctx, 1, iv, iv);
    memcpy(dst, iv, 16);
  }
}

void cbc_decrypt_portable(const corvane_aes_ctx *ctx, uint8_t *iv, size_t length, uint8_t *dst,
                          const uint8_t *src) {
  uint8_t in[max_batch * 16], out[max_batch * 16];
  while (length >= 16) {
    const size_t n = length / 16 < max_batch ? length / 16 : max_batch;
    memcpy(in, src, n * 16);  // dst may be src
    decrypt_portable(ctx, n, out, in);
    for (size_t i = 0; i < 16; i++) out[i] ^= iv[i];
    for (size_t i = 16; i < n * 16; i++) out[i] ^= in[i - 16];
    memcpy(iv, in + (n - 1) * 16, 16);
    memcpy(dst, out, n * 16);
    src += n * 16, dst += n * 16, length -= n * 16;
  }
  corvane_wipe(out, sizeof out);
}

void ctr_portable(const corvane_aes_ctx *ctx, uint8_t *counter, corvane_aes_counter kind,
                  size_t blocks, uint8_t *dst, const uint8_t *src) {
  uint8_t ks[max_batch * 16];
  while (blocks) {
    const size_t n = blocks < max_batch ? blocks : max_batch;
    for (size_t b = 0; b < n; b++) {
      memcpy(ks + 16 * b, counter, 16);
      corvane_aes_counter_add(counter, kind, 1);
    }
    encrypt_portable(ctx, n, ks, ks);
    for (size_t i = 0; i < n * 16; i++) dst[i] = src[i] ^ ks[i];
    src += n * 16, dst += n * 16, blocks -= n;
  }
  corvane_wipe(ks, sizeof ks);
}

const corvane_aes_form form_portable = {encrypt_portable, decrypt_portable, cbc_encrypt_portable,
                                        cbc_decrypt_portable, ctr_portable};

}  // namespace

void corvane_aes_counter_add(uint8_t counter[16], corvane_aes_counter kind, uint64_t n) {
  const uint64_t hi = corvane_load64_be(counter), lo = corvane_load64_be(counter + 8);
  if (kind == CORVANE_AES_COUNTER_32) {
    corvane_store32_be(counter + 12, uint32_t(lo + n));
    return;
  }
  // The counter may be secret: the carry is arithmetic, never a comparison.
  const unsigned __int128 v = ((unsigned __int128)hi << 64 | lo) + n;
  corvane_store64_be(counter, uint64_t(v >> 64));
  corvane_store64_be(counter + 8, uint64_t(v));
}

const corvane_aes_form *corvane_aes_form_get() {
#if defined(__x86_64__) || defined(__i386__)
  switch (corvane_aes_impl_in_use()) {
    case CORVANE_AES_VAES:
      return &corvane_aes_form_vaes;
    case CORVANE_AES_AESNI:
      return &corvane_aes_form_aesni;
    case CORVANE_AES_PORTABLE:
      break;
  }
#endif
  return &form_portable;
}

corvane_aes_ctx::~corvane_aes_ctx() {
  corvane_aes_clear(this);
}

void corvane_aes_clear(corvane_aes_ctx *ctx) {
  corvane_wipe(ctx->enc, sizeof ctx->enc);
  corvane_wipe(ctx->dec, sizeof ctx->dec);
  ctx->rounds = 0;
}

int corvane_aes_set_key(corvane_aes_ctx *ctx, std::span<const uint8_t> key) {
  const size_t nk = key.size() / 4;
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) return 0;
  ctx->rounds = unsigned(nk) + 6;
  const size_t words = 4 * (ctx->rounds + 1);
  uint8_t *w = ctx->enc;
  memcpy(w, key.data(), key.size());
  uint8_t rcon = 1;
  for (size_t i = nk; i < words; i++) {
    uint8_t t[4];
    memcpy(t, w + 4 * (i - 1), 4);
    if (i % nk == 0) {
      const uint8_t t0 = t[0];
      t[0] = t[1], t[1] = t[2], t[2] = t[3], t[3] = t0;
      sub_bytes(t, 4);
      t[0] ^= rcon;
      rcon = uint8_t((rcon << 1) ^ (0x1b & -(rcon >> 7)));
    } else if (nk > 6 && i % nk == 4) {
      sub_bytes(t, 4);
    }
    for (int j = 0; j < 4; j++) w[4 * i + j] = w[4 * (i - nk) + j] ^ t[j];
    corvane_wipe(t, sizeof t);
  }
  // The equivalent inverse cipher's keys.
  memcpy(ctx->dec, ctx->enc + 16 * ctx->rounds, 16);
  for (unsigned r = 1; r < ctx->rounds; r++) {
    memcpy(ctx->dec + 16 * r, ctx->enc + 16 * (ctx->rounds - r), 16);
    inv_mix_columns(ctx->dec + 16 * r);
  }
  memcpy(ctx->dec + 16 * ctx->rounds, ctx->enc, 16);
  return 1;
}

void corvane_aes_encrypt_blocks(const corvane_aes_ctx *ctx, size_t count, uint8_t *dst,
                                const uint8_t *src) {
  corvane_aes_form_get()->encrypt_blocks(ctx, count, dst, src);
}

void corvane_aes_decrypt_blocks(const corvane_aes_ctx *ctx, size_t count, uint8_t *dst,
                                const uint8_t *src) {
  corvane_aes_form_get()->decrypt_blocks(ctx, count, dst, src);
}
