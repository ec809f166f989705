// SPDX-License-Identifier: MIT
#include "corvane/armor/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/armor_helpers.h"

namespace {

const uint8_t *bytes(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}

std::string encode(const std::string &raw) {
  corvane_base64_encode_ctx ctx;
  corvane_base64_encode_init(&ctx);
  std::string text(CORVANE_BASE64_ENCODE_LENGTH(raw.size()), '?');
  auto *out = reinterpret_cast<uint8_t *>(text.data());
  size_t n = corvane_base64_encode_update(&ctx, out, raw.size(), bytes(raw));
  n += corvane_base64_encode_final(&ctx, out + n);
  EXPECT_EQ(n, text.size());
  return text.substr(0, n);
}

Decoded decode(const std::string &text) {
  return decode_text(corvane_base64_decode_init, corvane_base64_decode_update,
                     corvane_base64_decode_final, text);
}

}  // namespace

TEST(Base64, WholeAlphabetBothWays) {
  // 48 bytes whose sextets run through 0 to 63 in order.
  std::string raw;
  for (unsigned i = 0; i < 64; i += 4) {
    unsigned w = (i << 18) | ((i + 1) << 12) | ((i + 2) << 6) | (i + 3);
    raw += static_cast<char>(w >> 16);
    raw += static_cast<char>(w >> 8);
    raw += static_cast<char>(w);
  }
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  EXPECT_EQ(encode(raw), alphabet);
  EXPECT_EQ(decode(alphabet).bytes, raw);
}

// Whole groups are encoded two 12-bit halves at a time, six bytes to a load
// where eight can be read: every 12-bit value, in each half and each place
// of such a load, gives its two characters, and decodes back.
TEST(Base64, EveryTwelveBitValueInEveryPlace) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw;
  for (unsigned v = 0; v < 4096; v++) {
    // Six bytes holding v four times.
    uint64_t w = (uint64_t{v} << 36) | (uint64_t{v} << 24) | (v << 12) | v;
    for (int shift = 40; shift >= 0; shift -= 8) raw += static_cast<char>(w >> shift);
  }
  std::string text = encode(raw);
  ASSERT_EQ(text.size(), raw.size() / 3 * 4);
  for (unsigned v = 0; v < 4096; v++) {
    std::string pair = {alphabet[v >> 6], alphabet[v & 63]};
    ASSERT_EQ(text.substr(8 * v, 8), pair + pair + pair + pair) << v;
  }
  EXPECT_EQ(decode(text).bytes, raw);
  // Tails shorter than a load take the three-byte road.
  for (size_t n = 1; n <= 9; n++) EXPECT_EQ(encode(raw.substr(0, 6 * n)), text.substr(0, 8 * n));
}

// Each call writes exactly the characters whose six bits are complete, so a
// reader of the text sees it as soon as it can exist.
TEST(Base64, EncodeUpdateWritesEveryCompleteCharacter) {
  corvane_base64_encode_ctx ctx;
  corvane_base64_encode_init(&ctx);
  std::string text;
  for (size_t k = 1; k <= 7; k++) {
    uint8_t out[2];
    uint8_t b = static_cast<uint8_t>("foobar!"[k - 1]);
    size_t n = corvane_base64_encode_update(&ctx, out, 1, &b);
    text.append(reinterpret_cast<char *>(out), n);
    EXPECT_EQ(text.size(), 8 * k / 6) << k;
  }
  uint8_t tail[3];
  size_t n = corvane_base64_encode_final(&ctx, tail);
  text.append(reinterpret_cast<char *>(tail), n);
  EXPECT_EQ(text, "Zm9vYmFyIQ==");
  // Final leaves the state ready for a new text.
  EXPECT_EQ(corvane_base64_encode_final(&ctx, tail), 0u);
}

TEST(Base64, SkipsWhiteSpaceAnywhere) {
  const struct {
    std::string text, raw;
  } cases[] = {
      {"Zm9v\r\nYmFy\n", "foobar"},
      {" Z m\t9 v ", "foo"},
      {"Zg=\n=", "f"},  // between the two padding characters
      {"Zm8=\r\n \t", "fo"},
      {"\n", ""},
  };
  for (const auto &c : cases) {
    Decoded d = decode(c.text);
    EXPECT_TRUE(d.final_ok) << c.text;
    EXPECT_EQ(d.bytes, c.raw) << c.text;
  }
}

// Bits under the padding are not checked: they are dropped.
TEST(Base64, IgnoresNonZeroBitsUnderPadding) {
  EXPECT_EQ(decode("Zh==").bytes, "f");
  EXPECT_EQ(decode("Zm9=").bytes, "fo");
}

TEST(Base64, Refusals) {
  const struct {
    std::string text;
    bool update_ok;  // false: refused by update; true: refused only by final
  } cases[] = {
      // characters outside the alphabet
      {"Zm9v!", false},
      {"Zm-v", false},  // the URL-safe alphabet is not this one
      {"Zm_v", false},
      {"Zm\v9v", false},
      {std::string("Zm\0v", 4), false},
      {"Zm\xc3\xa4", false},
      // padding where RFC 4648 has none
      {"=", false},
      {"Z=", false},
      {"Z==", false},
      {"Z===", false},
      {"Zm9v=", false},
      {"Zg===", false},
      {"Zm8==", false},
      {"Zg=a", false},
      {"Zm=9", false},
      // data after padding: the text ended there
      {"Zg==Zg==", false},
      {"Zm8=Zm9v", false},
      {"Zg== Zm9v", false},
      // text that stopped inside a group
      {"Z", true},
      {"Zm", true},
      {"Zm9", true},
      {"Zm9vY", true},
      {"Zg=", true},
      {"Zg", true},  // padding is required
  };
  for (const auto &c : cases) {
    Decoded d = decode(c.text);
    EXPECT_EQ(d.update_ok, c.update_ok) << c.text;
    EXPECT_FALSE(d.final_ok) << c.text;
  }
}

TEST(Base64, DataAfterPaddingIsRefusedInALaterCallToo) {
  corvane_base64_decode_ctx ctx;
  corvane_base64_decode_init(&ctx);
  uint8_t out[8];
  size_t produced;
  ASSERT_TRUE(corvane_base64_decode_update(&ctx, &produced, out, 4, bytes("Zm8=")));
  EXPECT_EQ(produced, 2u);
  EXPECT_TRUE(corvane_base64_decode_update(&ctx, &produced, out, 2, bytes("\r\n")));
  EXPECT_EQ(produced, 0u);
  EXPECT_FALSE(corvane_base64_decode_update(&ctx, &produced, out, 1, bytes("Z")));
  // A new init starts a new text.
  corvane_base64_decode_init(&ctx);
  EXPECT_TRUE(corvane_base64_decode_update(&ctx, &produced, out, 4, bytes("Zm9v")));
  EXPECT_TRUE(corvane_base64_decode_final(&ctx));
}
