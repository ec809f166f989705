// SPDX-License-Identifier: MIT
#include "corvane/armor/base64.h"

#include <array>
#include <cstring>

#include "corvane/armor/armor_space.h"
#include "corvane/armor/base64_kernels.h"
#include "corvane/armor/base64_step.h"
#include "corvane/cpu.h"
#include "corvane/endian.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding classes: 0 to 63 a character's value; the rest below.
constexpr int8_t kBad = corvane_base64_bad;
constexpr int8_t kSpace = corvane_base64_space;
constexpr int8_t kPad = corvane_base64_pad;

constexpr std::array<int8_t, 256> make_decode_table() {
  std::array<int8_t, 256> t{};
  for (auto &v : t) v = kBad;
  for (int i = 0; i < 64; i++) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  for (int c = 0; c < 256; c++)
    if (corvane_armor_is_space(static_cast<uint8_t>(c))) t[c] = kSpace;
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

// A character's value already shifted to its place in the 24 bits of a
// group (`shift` 18, 12, 6 or 0); anything but a data character sets the top
// byte, so one test of four ORed lookups tells a whole group of data.
constexpr uint32_t kNotData = 0xff000000u;

constexpr std::array<uint32_t, 256> make_placed_table(unsigned shift) {
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = kDecode[c] < 0 ? kNotData : uint32_t(kDecode[c]) << shift;
  return t;
}
constexpr std::array<uint32_t, 256> kPlaced0 = make_placed_table(18);
constexpr std::array<uint32_t, 256> kPlaced1 = make_placed_table(12);
constexpr std::array<uint32_t, 256> kPlaced2 = make_placed_table(6);
constexpr std::array<uint32_t, 256> kPlaced3 = make_placed_table(0);

inline uint32_t decode_group(const uint8_t *text) {
  return kPlaced0[text[0]] | kPlaced1[text[1]] | kPlaced2[text[2]] | kPlaced3[text[3]];
}

inline void store_group(uint8_t *out, uint32_t w) {
  out[0] = static_cast<uint8_t>(w >> 16);
  out[1] = static_cast<uint8_t>(w >> 8);
  out[2] = static_cast<uint8_t>(w);
}

}  // namespace

void corvane_base64_encode_init(corvane_base64_encode_ctx *ctx) {
  ctx->word = 0;
  ctx->bits = 0;
}

size_t corvane_base64_encode_update(corvane_base64_encode_ctx *ctx, uint8_t *output, size_t length,
                                    const uint8_t *input) {
  const corvane_armor_form form = corvane_armor_form_in_use();
  size_t n = 0;
  size_t i = 0;
  while (i < length) {
    // On a group boundary whole triples go straight to four characters.
    if (ctx->bits == 0) {
#if CORVANE_HAVE_X86
      if (length - i >= 28 && form >= CORVANE_ARMOR_AVX2)
        corvane_base64_encode_avx2(output, &n, length, input, &i);
      if (length - i >= 12 && form >= CORVANE_ARMOR_SSSE3)
        corvane_base64_encode_ssse3(output, &n, length, input, &i);
#endif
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
  const corvane_armor_form form = corvane_armor_form_in_use();
  size_t n = 0;
  int ok = 1;
  for (size_t i = 0; i < length; i++) {
    // Whole groups on a group boundary are decoded in blocks, 32 or 16
    // characters in the vector forms and eight or four in the portable one,
    // and a run of white space between them is passed over at once.
    if (ctx->count == 0 && ctx->padding == 0) {
      for (;;) {
        // The vector forms tell how many data characters lead the block
        // they stopped at: those groups need no further test, and the loops
        // below would only fail at the same place.
        size_t data = corvane_armor_no_block;
#if CORVANE_HAVE_X86
        if (length - i >= 32 && form >= CORVANE_ARMOR_AVX2)
          data = corvane_base64_decode_avx2(output, &n, length, input, &i);
        if (data >= 16 && length - i >= 16 && form >= CORVANE_ARMOR_SSSE3)
          data = corvane_base64_decode_ssse3(output, &n, length, input, &i);
#endif
        if (data != corvane_armor_no_block) {
          for (; data >= 4; data -= 4, i += 4, n += 3)
            store_group(output + n, decode_group(input + i));
        } else {
          for (; length - i >= 8; i += 8) {
            uint32_t a = decode_group(input + i), b = decode_group(input + i + 4);
            if ((a | b) & kNotData) break;  // anything but eight data characters
            store_group(output + n, a);
            store_group(output + n + 3, b);
            n += 6;
          }
          for (; length - i >= 4; i += 4) {
            uint32_t w = decode_group(input + i);
            if (w & kNotData) break;
            store_group(output + n, w);
            n += 3;
          }
        }
        // A last group "xx==" or "xxx=" at once, leaving the state that its
        // characters one at a time leave: the padding counted, no bits pending.
        if (length - i >= 4 && input[i + 3] == '=') {
          const bool two = input[i + 2] == '=';
          uint32_t w =
              kPlaced0[input[i]] | kPlaced1[input[i + 1]] | (two ? 0 : kPlaced2[input[i + 2]]);
          if (!(w & kNotData)) {
            output[n++] = static_cast<uint8_t>(w >> 16);
            if (!two) output[n++] = static_cast<uint8_t>(w >> 8);
            ctx->padding = two ? 2 : 1;
            i += 4;
            break;
          }
        }
        size_t j = corvane_armor_skip_space(form, input, i, length);
        if (j == i) break;  // the character at i is taken one at a time below
        i = j;
      }
      if (i == length) break;
    }
    int v = kDecode[input[i]];
    if (!corvane_base64_step(ctx, output, &n, v < 0 ? v : corvane_base64_data, unsigned(v))) {
      ok = 0;
      break;
    }
  }
  *produced = n;
  return ok;
}

// The text must end on a group boundary: whole groups, the last one
// possibly padded.
int corvane_base64_decode_final(corvane_base64_decode_ctx *ctx) {
  return ctx->count == 0;
}

const corvane_armor corvane_base64 = {
    "base64",
    sizeof(corvane_base64_encode_ctx),
    sizeof(corvane_base64_decode_ctx),
    corvane_armor_thunk<corvane_base64_encode_init>::call,
    corvane_armor_thunk<corvane_base64_encode_update>::call,
    corvane_armor_thunk<corvane_base64_encode_final>::call,
    corvane_armor_thunk<corvane_base64_decode_init>::call,
    corvane_armor_thunk<corvane_base64_decode_update>::call,
    corvane_armor_thunk<corvane_base64_decode_final>::call,
};
