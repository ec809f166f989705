// SPDX-License-Identifier: MIT
#include "corvane/armor/base16.h"

#include <array>
#include <cstring>

#include "corvane/armor/armor_space.h"
#include "corvane/cpu.h"

#if CORVANE_HAVE_SHA_X86
#include <immintrin.h>
#endif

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

// The vector forms' report that they stopped for want of characters, not at
// a block that is not all digits.
constexpr size_t kNoBlock = SIZE_MAX;

#if CORVANE_HAVE_SHA_X86
// Sixteen bytes from each load to 32 digits. Returns the bytes taken, a
// multiple of 16.
__attribute__((target("ssse3"))) size_t encode_ssse3(uint8_t *output, size_t length,
                                                     const uint8_t *input) {
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kDigits));
  const __m128i nibble = _mm_set1_epi8(0x0f);
  size_t i = 0;
  for (; length - i >= 16; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + i));
    __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
    __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(bytes, nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + 2 * i), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + 2 * i + 16),
                     _mm_unpackhi_epi8(high, low));
  }
  return i;
}

// Sixteen digits from each load to eight bytes, up to the first 16
// characters that are not all digits, advancing the input position *i and
// the output position *n. Returns the number of digits that start the block
// it stopped at, or kNoBlock when fewer than 16 characters remain. Each store
// ends below the next unread character, so this is safe in place.
__attribute__((target("ssse3"))) size_t decode_ssse3(uint8_t *output, size_t *n, size_t length,
                                                     const uint8_t *input, size_t *i) {
  for (; length - *i >= 16; *i += 16, *n += 8) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + *i));
    // Signed compares: bytes from 0x80 up are negative and fall outside
    // both ranges. Folding to lower case is only for the letter test, since
    // it also moves control characters onto the digits.
    __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(text, _mm_set1_epi8('0' - 1)),
                                  _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), text));
    __m128i folded = _mm_or_si128(text, _mm_set1_epi8(0x20));
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                   _mm_cmpgt_epi8(_mm_set1_epi8('f' + 1), folded));
    unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
    if (digits != 0xffff) return static_cast<size_t>(__builtin_ctz(~digits));
    __m128i values =
        _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(text, _mm_set1_epi8('0'))),
                     _mm_and_si128(letter, _mm_sub_epi8(folded, _mm_set1_epi8('a' - 10))));
    // Each pair of digits to one byte: high * 16 + low.
    __m128i bytes = _mm_maddubs_epi16(values, _mm_set1_epi16(0x0110));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(output + *n), _mm_packus_epi16(bytes, bytes));
  }
  return kNoBlock;
}

// As decode_ssse3, 32 digits to 16 bytes.
__attribute__((target("avx2"))) size_t decode_avx2(uint8_t *output, size_t *n, size_t length,
                                                   const uint8_t *input, size_t *i) {
  for (; length - *i >= 32; *i += 32, *n += 16) {
    __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(input + *i));
    __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(text, _mm256_set1_epi8('0' - 1)),
                                     _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), text));
    __m256i folded = _mm256_or_si256(text, _mm256_set1_epi8(0x20));
    __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(folded, _mm256_set1_epi8('a' - 1)),
                                      _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), folded));
    uint32_t digits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(digit, letter)));
    if (digits != 0xffffffffu) return static_cast<size_t>(__builtin_ctz(~digits));
    __m256i values = _mm256_or_si256(
        _mm256_and_si256(digit, _mm256_sub_epi8(text, _mm256_set1_epi8('0'))),
        _mm256_and_si256(letter, _mm256_sub_epi8(folded, _mm256_set1_epi8('a' - 10))));
    __m256i bytes = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
    // Packing works within lanes: the low halves of both lanes brought together.
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(bytes, bytes), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + *n), _mm256_castsi256_si128(packed));
  }
  return kNoBlock;
}
#endif

}  // namespace

void corvane_base16_encode_update(uint8_t *output, size_t length, const uint8_t *input) {
  size_t i = 0;
#if CORVANE_HAVE_SHA_X86
  if (length >= 16 && corvane_armor_use_ssse3()) i = encode_ssse3(output, length, input);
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
        size_t digits = kNoBlock;
#if CORVANE_HAVE_SHA_X86
        if (length - i >= 32 && corvane_armor_use_avx2())
          digits = decode_avx2(output, &n, length, input, &i);
        if (digits >= 16 && length - i >= 16 && corvane_armor_use_ssse3())
          digits = decode_ssse3(output, &n, length, input, &i);
#endif
        if (digits != kNoBlock) {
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
        size_t j = corvane_armor_skip_space(input, i, length);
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
