// SPDX-License-Identifier: MIT
#include "crypto/base64.h"

#include <array>
#include <cstring>

#include "crypto/endian.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding classes: 0 to 63 a character's value; the rest below.
constexpr int8_t kBad = -1;
constexpr int8_t kSpace = -2;
constexpr int8_t kPad = -3;

constexpr std::array<int8_t, 256> make_decode_table() {
  std::array<int8_t, 256> t{};
  for (auto &v : t) v = kBad;
  for (int i = 0; i < 64; i++) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kSpace;
  t['='] = kPad;
  return t;
}
constexpr std::array<int8_t, 256> kDecode = make_decode_table();

inline uint8_t encode_char(unsigned sextet) {
  return static_cast<uint8_t>(kAlphabet[sextet & 0x3f]);
}

// The two characters of every 12-bit value, in text order: a group of three
// bytes is two lookups.
constexpr std::array<std::array<uint8_t, 2>, 4096> make_pair_table() {
  std::array<std::array<uint8_t, 2>, 4096> t{};
  for (unsigned v = 0; v < 4096; v++)
    t[v] = {static_cast<uint8_t>(kAlphabet[v >> 6]), static_cast<uint8_t>(kAlphabet[v & 0x3f])};
  return t;
}
constexpr std::array<std::array<uint8_t, 2>, 4096> kPairs = make_pair_table();

}  // namespace

void corvane_base64_encode_init(corvane_base64_encode_ctx *ctx) {
  ctx->word = 0;
  ctx->bits = 0;
}

size_t corvane_base64_encode_update(corvane_base64_encode_ctx *ctx, uint8_t *output, size_t length,
                                    const uint8_t *input) {
  size_t n = 0;
  size_t i = 0;
  while (i < length) {
    // On a group boundary whole triples go straight to four characters.
    if (ctx->bits == 0) {
      // Six bytes (four pairs) from each 8-byte load while 8 can be read.
      for (; length - i >= 8; i += 6) {
        uint64_t w = corvane_load64_be(input + i);
        memcpy(output + n, kPairs[w >> 52].data(), 2);
        memcpy(output + n + 2, kPairs[(w >> 40) & 0xfff].data(), 2);
        memcpy(output + n + 4, kPairs[(w >> 28) & 0xfff].data(), 2);
        memcpy(output + n + 6, kPairs[(w >> 16) & 0xfff].data(), 2);
        n += 8;
      }
      for (; length - i >= 3; i += 3) {
        unsigned w = (unsigned{input[i]} << 16) | (unsigned{input[i + 1]} << 8) | input[i + 2];
        memcpy(output + n, kPairs[w >> 12].data(), 2);
        memcpy(output + n + 2, kPairs[w & 0xfff].data(), 2);
        n += 4;
      }
      if (i == length) break;
    }
    unsigned w = (unsigned{ctx->word} << 8) | input[i++];
    unsigned bits = ctx->bits + 8u;
    while (bits >= 6) {
      bits -= 6;
      output[n++] = encode_char(w >> bits);
    }
    ctx->word = static_cast<uint16_t>(w & ((1u << bits) - 1));
    ctx->bits = static_cast<uint8_t>(bits);
  }
  return n;
}

size_t corvane_base64_encode_final(corvane_base64_encode_ctx *ctx, uint8_t *output) {
  size_t n = 0;
  if (ctx->bits) {
    // The last character carries the pending bits followed by zero bits;
    // 2 pending bits end a one-byte group (two '='), 4 a two-byte group.
    output[n++] = encode_char(unsigned{ctx->word} << (6 - ctx->bits));
    for (unsigned pad = ctx->bits == 2 ? 2 : 1; pad; pad--) output[n++] = '=';
  }
  corvane_base64_encode_init(ctx);
  return n;
}

void corvane_base64_decode_init(corvane_base64_decode_ctx *ctx) {
  ctx->word = 0;
  ctx->bits = 0;
  ctx->padding = 0;
  ctx->count = 0;
}

// `count` is the position in the current 4-character group, padding
// included; `padding` is nonzero once a '=' has been read. A group ended by
// padding (count back at 0, padding set) ends the text: nothing but white
// space may follow.
//
// Output is written only after the characters that make it have been read,
// three bytes per four characters at most, so the output never overtakes
// the input and decoding in place is safe.
int corvane_base64_decode_update(corvane_base64_decode_ctx *ctx, size_t *produced, uint8_t *output,
                                 size_t length, const uint8_t *input) {
  size_t n = 0;
  int ok = 1;
  for (size_t i = 0; i < length; i++) {
    // Whole groups on a group boundary are decoded four characters at a
    // time, and a run of white space between them is passed over at once.
    if (ctx->count == 0 && ctx->padding == 0) {
      for (;;) {
        for (; length - i >= 4; i += 4) {
          int a = kDecode[input[i]], b = kDecode[input[i + 1]];
          int c = kDecode[input[i + 2]], d = kDecode[input[i + 3]];
          if ((a | b | c | d) < 0) break;  // anything but four data characters
          unsigned w = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
          output[n] = static_cast<uint8_t>(w >> 16);
          output[n + 1] = static_cast<uint8_t>(w >> 8);
          output[n + 2] = static_cast<uint8_t>(w);
          n += 3;
        }
        size_t j = i;
        while (j < length && kDecode[input[j]] == kSpace) j++;
        if (j == i) break;  // the character at i is taken one at a time below
        i = j;
      }
      if (i == length) break;
    }
    int v = kDecode[input[i]];
    if (v == kSpace) continue;
    if (v == kBad) {
      ok = 0;
      break;
    }
    if (v == kPad) {
      // RFC 4648: '=' only as the third and fourth character of a group
      // ("xx==") or as the fourth ("xxx="); a second '=' must complete its group.
      if (ctx->padding ? ctx->count != 3 : ctx->count < 2) {
        ok = 0;
        break;
      }
      ctx->padding++;
      ctx->count = (ctx->count + 1) & 3;
      // The bits under the padding are not data.
      ctx->word = 0;
      ctx->bits = 0;
      continue;
    }
    if (ctx->padding) {  // data after padding
      ok = 0;
      break;
    }
    unsigned w = (unsigned{ctx->word} << 6) | unsigned(v);
    unsigned bits = ctx->bits + 6u;
    if (bits >= 8) {
      bits -= 8;
      output[n++] = static_cast<uint8_t>(w >> bits);
    }
    ctx->word = static_cast<uint16_t>(w & ((1u << bits) - 1));
    ctx->bits = static_cast<uint8_t>(bits);
    ctx->count = (ctx->count + 1) & 3;
  }
  *produced = n;
  return ok;
}

// The text must end on a group boundary: whole groups, the last one
// possibly padded.
int corvane_base64_decode_final(corvane_base64_decode_ctx *ctx) {
  return ctx->count == 0;
}

static void base64_encode_init(void *state) {
  corvane_base64_encode_init(static_cast<corvane_base64_encode_ctx *>(state));
}

static size_t base64_encode_update(void *state, uint8_t *output, size_t length,
                                   const uint8_t *input) {
  return corvane_base64_encode_update(static_cast<corvane_base64_encode_ctx *>(state), output,
                                      length, input);
}

static size_t base64_encode_final(void *state, uint8_t *output) {
  return corvane_base64_encode_final(static_cast<corvane_base64_encode_ctx *>(state), output);
}

static void base64_decode_init(void *state) {
  corvane_base64_decode_init(static_cast<corvane_base64_decode_ctx *>(state));
}

static int base64_decode_update(void *state, size_t *produced, uint8_t *output, size_t length,
                                const uint8_t *input) {
  return corvane_base64_decode_update(static_cast<corvane_base64_decode_ctx *>(state), produced,
                                      output, length, input);
}

static int base64_decode_final(void *state) {
  return corvane_base64_decode_final(static_cast<corvane_base64_decode_ctx *>(state));
}

const corvane_armor corvane_base64 = {
    "base64",
    sizeof(corvane_base64_encode_ctx),
    sizeof(corvane_base64_decode_ctx),
    base64_encode_init,
    base64_encode_update,
    base64_encode_final,
    base64_decode_init,
    base64_decode_update,
    base64_decode_final,
};
