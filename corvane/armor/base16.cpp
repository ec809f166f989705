// SPDX-License-Identifier: MIT
#include "corvane/armor/base16.h"

#include <array>
#include <cstring>

#include "corvane/armor/armor_space.h"
#include "corvane/armor/base16_kernels.h"
#include "corvane/cpu.h"

namespace {

constexpr const char *kDigits = corvane_base16_digits;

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
  for (int c = 0; c < 256; c++)
    if (corvane_armor_is_space(static_cast<uint8_t>(c))) t[c] = kSpace;
  return t;
}
constexpr std::array<int8_t, 256> kDecode = make_decode_table();

// A digit's value in its place in a byte, high or low nibble; anything but a
// digit sets a bit above the byte, so one test tells a pair, or four.
constexpr uint16_t kNotDigit = 0x100;

constexpr std::array<uint16_t, 256> make_nibble_table(unsigned shift) {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 256; c++)
    t[c] = kDecode[c] < 0 ? kNotDigit : static_cast<uint16_t>(kDecode[c] << shift);
  return t;
}
constexpr std::array<uint16_t, 256> kHigh = make_nibble_table(4);
constexpr std::array<uint16_t, 256> kLow = make_nibble_table(0);

// The two digits of every byte, in text order.
constexpr std::array<std::array<uint8_t, 2>, 256> make_pair_table() {
  std::array<std::array<uint8_t, 2>, 256> t{};
  for (int v = 0; v < 256; v++)
    t[v] = {static_cast<uint8_t>(kDigits[v >> 4]), static_cast<uint8_t>(kDigits[v & 0x0f])};
  return t;
}
constexpr std::array<std::array<uint8_t, 2>, 256> kPairs = make_pair_table();

}  // namespace

void corvane_base16_encode_update(uint8_t *output, size_t length, const uint8_t *input) {
  size_t i = 0;
#if CORVANE_HAVE_X86
  if (length >= 16 && corvane_armor_form_in_use() >= CORVANE_ARMOR_SSSE3)
    i = corvane_base16_encode_ssse3(output, length, input);
#endif
  for (; i < length; i++) memcpy(output + 2 * i, kPairs[input[i]].data(), 2);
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
  const corvane_armor_form form = corvane_armor_form_in_use();
  size_t n = 0;
  int ok = 1;
  for (size_t i = 0; i < length; i++) {
    // Whole pairs are decoded in blocks, 32 or 16 digits in the vector forms
    // and eight or two in the portable one, and a run of white space between
    // pairs is passed over at once.
    if (ctx->bits == 0) {
      for (;;) {
        // The vector forms tell how many digits lead the block they
        // stopped at: those pairs need no further test, and the loops below
        // would only fail at the same place.
        size_t digits = corvane_armor_no_block;
#if CORVANE_HAVE_X86
        if (length - i >= 32 && form >= CORVANE_ARMOR_AVX2)
          digits = corvane_base16_decode_avx2(output, &n, length, input, &i);
        if (digits >= 16 && length - i >= 16 && form >= CORVANE_ARMOR_SSSE3)
          digits = corvane_base16_decode_ssse3(output, &n, length, input, &i);
#endif
        if (digits != corvane_armor_no_block) {
          for (; digits >= 2; digits -= 2, i += 2)
            output[n++] = static_cast<uint8_t>(kDecode[input[i]] << 4 | kDecode[input[i + 1]]);
        } else {
          for (; length - i >= 8; i += 8) {
            unsigned b[4];
            for (int k = 0; k < 4; k++) b[k] = kHigh[input[i + 2 * k]] | kLow[input[i + 2 * k + 1]];
            if ((b[0] | b[1] | b[2] | b[3]) & kNotDigit) break;
            for (int k = 0; k < 4; k++) output[n + k] = static_cast<uint8_t>(b[k]);
            n += 4;
          }
          for (; length - i >= 2; i += 2) {
            int high = kDecode[input[i]], low = kDecode[input[i + 1]];
            if ((high | low) < 0) break;
            output[n++] = static_cast<uint8_t>(high << 4 | low);
          }
        }
        size_t j = corvane_armor_skip_space(form, input, i, length);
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

const corvane_armor corvane_base16 = {
    "base16",
    0,  // hexadecimal encoding keeps no state between calls
    sizeof(corvane_base16_decode_ctx),
    base16_encode_init,
    base16_encode_update,
    base16_encode_final,
    corvane_armor_thunk<corvane_base16_decode_init>::call,
    corvane_armor_thunk<corvane_base16_decode_update>::call,
    corvane_armor_thunk<corvane_base16_decode_final>::call,
};
