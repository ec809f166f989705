// SPDX-License-Identifier: MIT
#include "corvane/armor/base64.h"

#include <array>
#include <cstring>

#include "corvane/armor/armor_space.h"
#include "corvane/cpu.h"
#include "corvane/endian.h"

#if CORVANE_HAVE_SHA_X86
#include <immintrin.h>
#endif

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

// The vector forms' report that they stopped for want of characters, not at
// a block that is not all data.
constexpr size_t kNoBlock = SIZE_MAX;

#if CORVANE_HAVE_SHA_X86
// Shuffles and lookups of 16 bytes, for each 128-bit lane of the SSSE3 and
// AVX2 forms.

// Each group of three bytes a, b, c spread over 32 bits as b a c b, so that
// the four sextets sit at fixed places of two 16-bit halves.
alignas(16) constexpr int8_t kSpread[16] = {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10};
// The offset from a sextet to its character, chosen by the sextet's range:
// 'a'..'z' (class 0), '0'..'9' (1 to 10), '+' (11), '/' (12), 'A'..'Z' (13).
alignas(16) constexpr int8_t kToChar[16] = {
    'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
    '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A',      0,        0};
// Data characters are those whose low-nibble class and high-nibble class
// share no bit.
alignas(16) constexpr int8_t kLowClass[16] = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                              0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a};
alignas(16) constexpr int8_t kHighClass[16] = {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                               0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
// The offset from a data character to its value, by high nibble; '/' is
// moved to slot 1 of its own.
alignas(16) constexpr int8_t kToValue[16] = {0, 16, 19, 4, -65, -65, -71, -71,
                                             0, 0,  0,  0, 0,   0,   0,   0};
// The three bytes of each group's 24 bits in text order, at the lane's start.
alignas(16) constexpr int8_t kOrder[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1};

inline __m128i load16(const void *p) {
  return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

// Sixteen characters for the twelve bytes at the start of `bytes`.
__attribute__((target("ssse3"))) inline __m128i encode_block_ssse3(__m128i bytes) {
  __m128i w = _mm_shuffle_epi8(bytes, load16(kSpread));
  // Sextets 0 and 2 moved down by a high multiply, 1 and 3 up by a low one.
  __m128i even =
      _mm_mulhi_epu16(_mm_and_si128(w, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
  __m128i odd =
      _mm_mullo_epi16(_mm_and_si128(w, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
  __m128i sextets = _mm_or_si128(even, odd);
  __m128i range = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
  __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), sextets);
  range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
  return _mm_add_epi8(_mm_shuffle_epi8(load16(kToChar), range), sextets);
}

// Twelve bytes at a time to sixteen characters while twelve are left,
// advancing the input position *i and the output position *n. The last
// twelve, whose 16-byte load would read past the input, go through a copy.
__attribute__((target("ssse3"))) void encode_ssse3(uint8_t *output, size_t *n, size_t length,
                                                   const uint8_t *input, size_t *i) {
  for (; length - *i >= 16; *i += 12, *n += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + *n),
                     encode_block_ssse3(load16(input + *i)));
  }
  if (length - *i >= 12) {
    uint8_t last[16] = {};
    memcpy(last, input + *i, 12);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + *n), encode_block_ssse3(load16(last)));
    *i += 12;
    *n += 16;
  }
}

// Sixteen data characters from each load to twelve bytes, up to the first
// 16 characters that are not all data, advancing the input position *i and
// the output position *n by whole groups. Returns the number of data
// characters that start the block it stopped at, or kNoBlock when fewer than
// 16 characters remain. Each store ends below the next unread character, so
// this is safe in place.
__attribute__((target("ssse3"))) size_t decode_ssse3(uint8_t *output, size_t *n, size_t length,
                                                     const uint8_t *input, size_t *i) {
  const __m128i low_class = load16(kLowClass), high_class = load16(kHighClass);
  const __m128i offsets = load16(kToValue), order = load16(kOrder);
  for (; length - *i >= 16; *i += 16, *n += 12) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + *i));
    __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), _mm_set1_epi8(0x0f));
    __m128i low = _mm_and_si128(text, _mm_set1_epi8(0x0f));
    __m128i clash =
        _mm_and_si128(_mm_shuffle_epi8(low_class, low), _mm_shuffle_epi8(high_class, high));
    unsigned data =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())));
    if (data != 0xffff) return static_cast<size_t>(__builtin_ctz(~data));
    __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
    __m128i values = _mm_add_epi8(text, _mm_shuffle_epi8(offsets, _mm_add_epi8(high, slash)));
    // Pairs of sextets to 12 bits, pairs of those to 24, bytes put in order.
    __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    __m128i bytes = _mm_shuffle_epi8(groups, order);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(output + *n), bytes);
    uint32_t tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    memcpy(output + *n + 8, &tail, 4);
  }
  return kNoBlock;
}

__attribute__((target("avx2"))) inline __m256i load32_lanes(const void *p) {
  return _mm256_broadcastsi128_si256(load16(p));
}

// As encode_ssse3, 24 bytes to 32 characters from two overlapping 16-byte
// loads while 28 bytes can be read.
__attribute__((target("avx2"))) void encode_avx2(uint8_t *output, size_t *n, size_t length,
                                                 const uint8_t *input, size_t *i) {
  const __m256i spread = load32_lanes(kSpread), offsets = load32_lanes(kToChar);
  for (; length - *i >= 28; *i += 24, *n += 32) {
    __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(input + *i)),
                                        load16(input + *i + 12), 1);
    w = _mm256_shuffle_epi8(w, spread);
    __m256i even = _mm256_mulhi_epu16(_mm256_and_si256(w, _mm256_set1_epi32(0x0fc0fc00)),
                                      _mm256_set1_epi32(0x04000040));
    __m256i odd = _mm256_mullo_epi16(_mm256_and_si256(w, _mm256_set1_epi32(0x003f03f0)),
                                     _mm256_set1_epi32(0x01000010));
    __m256i sextets = _mm256_or_si256(even, odd);
    __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
    __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    __m256i text = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), sextets);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(output + *n), text);
  }
}

// As decode_ssse3, 32 characters to 24 bytes.
__attribute__((target("avx2"))) size_t decode_avx2(uint8_t *output, size_t *n, size_t length,
                                                   const uint8_t *input, size_t *i) {
  const __m256i low_class = load32_lanes(kLowClass), high_class = load32_lanes(kHighClass);
  const __m256i offsets = load32_lanes(kToValue), order = load32_lanes(kOrder);
  // The twelve bytes at the start of each lane brought together.
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  for (; length - *i >= 32; *i += 32, *n += 24) {
    __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(input + *i));
    __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), _mm256_set1_epi8(0x0f));
    __m256i low = _mm256_and_si256(text, _mm256_set1_epi8(0x0f));
    __m256i clash = _mm256_and_si256(_mm256_shuffle_epi8(low_class, low),
                                     _mm256_shuffle_epi8(high_class, high));
    uint32_t data = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(clash, _mm256_setzero_si256())));
    if (data != 0xffffffffu) return static_cast<size_t>(__builtin_ctz(~data));
    __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
    __m256i values =
        _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(high, slash)));
    __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(output + *n), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(output + *n + 16),
                     _mm256_extracti128_si256(bytes, 1));
  }
  return kNoBlock;
}
#endif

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
#if CORVANE_HAVE_SHA_X86
      if (length - i >= 28 && corvane_armor_use_avx2()) encode_avx2(output, &n, length, input, &i);
      if (length - i >= 12 && corvane_armor_use_ssse3())
        encode_ssse3(output, &n, length, input, &i);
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
        size_t data = kNoBlock;
#if CORVANE_HAVE_SHA_X86
        if (length - i >= 32 && corvane_armor_use_avx2())
          data = decode_avx2(output, &n, length, input, &i);
        if (data >= 16 && length - i >= 16 && corvane_armor_use_ssse3())
          data = decode_ssse3(output, &n, length, input, &i);
#endif
        if (data != kNoBlock) {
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
        size_t j = corvane_armor_skip_space(input, i, length);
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
