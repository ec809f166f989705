// SPDX-License-Identifier: MIT
#include "crypto/base16.h"

#include <array>

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Decoding classes: 0 to 15 a digit's value; kSpace skipped; kBad refused.
constexpr int8_t kSpace = -2;
constexpr int8_t kBad = -1;

constexpr std::array<int8_t, 256> make_decode_table() {
  std::array<int8_t, 256> t{};
  for (auto &v : t) v = kBad;
  for (int i = 0; i < 10; i++) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; i++) {
    t['a' + i] = static_cast<int8_t>(10 + i);
    t['A' + i] = static_cast<int8_t>(10 + i);
  }
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kSpace;
  return t;
}
constexpr std::array<int8_t, 256> kDecode = make_decode_table();

}  // namespace

void corvane_base16_encode_update(uint8_t *output, size_t length, const uint8_t *input) {
  for (size_t i = 0; i < length; i++) {
    output[2 * i] = static_cast<uint8_t>(kDigits[input[i] >> 4]);
    output[2 * i + 1] = static_cast<uint8_t>(kDigits[input[i] & 0x0f]);
  }
}

void corvane_base16_decode_init(corvane_base16_decode_ctx *ctx) {
  ctx->word = 0;
  ctx->bits = 0;
}

// Each output byte is written only after the second digit of its pair has
// been read, so the output index stays below the input index: decoding in
// place is safe.
int corvane_base16_decode_update(corvane_base16_decode_ctx *ctx, size_t *produced, uint8_t *output,
                                 size_t length, const uint8_t *input) {
  size_t n = 0;
  int ok = 1;
  for (size_t i = 0; i < length; i++) {
    // Whole pairs are decoded eight digits, then two, at a time, and a run
    // of white space between pairs is passed over at once.
    if (ctx->bits == 0) {
      for (;;) {
        for (; length - i >= 8; i += 8) {
          int v[8];
          for (int k = 0; k < 8; k++) v[k] = kDecode[input[i + k]];
          if ((v[0] | v[1] | v[2] | v[3] | v[4] | v[5] | v[6] | v[7]) < 0) break;
          for (int k = 0; k < 4; k++)
            output[n + k] = static_cast<uint8_t>(v[2 * k] << 4 | v[2 * k + 1]);
          n += 4;
        }
        for (; length - i >= 2; i += 2) {
          int high = kDecode[input[i]], low = kDecode[input[i + 1]];
          if ((high | low) < 0) break;
          output[n++] = static_cast<uint8_t>(high << 4 | low);
        }
        size_t j = i;
        while (j < length && kDecode[input[j]] == kSpace) j++;
        if (j == i) break;  // the character at i is taken one at a time below
        i = j;
      }
      if (i == length) break;
    }
    int8_t v = kDecode[input[i]];
    if (v == kSpace) continue;
    if (v == kBad) {
      ok = 0;
      break;
    }
    if (ctx->bits == 0) {
      ctx->word = static_cast<uint8_t>(v);
      ctx->bits = 4;
    } else {
      output[n++] = static_cast<uint8_t>((ctx->word << 4) | v);
      ctx->bits = 0;
    }
  }
  *produced = n;
  return ok;
}

// A pending high nibble means an odd number of digits.
int corvane_base16_decode_final(corvane_base16_decode_ctx *ctx) {
  return ctx->bits == 0;
}

static void base16_encode_init(void *) {}

static size_t base16_encode_update(void *, uint8_t *output, size_t length, const uint8_t *input) {
  corvane_base16_encode_update(output, length, input);
  return 2 * length;
}

static size_t base16_encode_final(void *, uint8_t *) {
  return 0;
}

static void base16_decode_init(void *state) {
  corvane_base16_decode_init(static_cast<corvane_base16_decode_ctx *>(state));
}

static int base16_decode_update(void *state, size_t *produced, uint8_t *output, size_t length,
                                const uint8_t *input) {
  return corvane_base16_decode_update(static_cast<corvane_base16_decode_ctx *>(state), produced,
                                      output, length, input);
}

static int base16_decode_final(void *state) {
  return corvane_base16_decode_final(static_cast<corvane_base16_decode_ctx *>(state));
}

const corvane_armor corvane_base16 = {
    "base16",
    0,  // hexadecimal encoding keeps no state between calls
    sizeof(corvane_base16_decode_ctx),
    base16_encode_init,
    base16_encode_update,
    base16_encode_final,
    base16_decode_init,
    base16_decode_update,
    base16_decode_final,
};
