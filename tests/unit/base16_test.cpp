// SPDX-License-Identifier: MIT
#include "corvane/armor/base16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/unit/armor_helpers.h"

namespace {

// Checks base16 coding both ways against known text and bytes. Encoding needs no context: the text
// buffer is sized up front at two characters a byte and filled in one call. Decoding goes through
// decode_text, which keeps the results of update and final apart, so a test can tell a bad
// character from a digit left without its pair.
std::string encode(const std::string &raw) {
  std::string text(2 * raw.size(), '?');
  corvane_base16_encode_update(reinterpret_cast<uint8_t *>(text.data()), raw.size(),
                               reinterpret_cast<const uint8_t *>(raw.data()));
  return text;
}

Decoded decode(const std::string &text) {
  return decode_text(corvane_base16_decode_init, corvane_base16_decode_update,
                     corvane_base16_decode_final, text);
}

}  // namespace

TEST(Base16, EveryByteEncodesAsTwoLowerCaseDigitsAndBack) {
  std::string raw;
  for (int i = 0; i < 256; i++) raw += static_cast<char>(i);
  std::string expected;
  for (int i = 0; i < 256; i++) {
    // Room for two digits and the terminating zero that snprintf writes.
    char b[3];
    snprintf(b, sizeof b, "%02x", i);
    expected += b;
  }
  EXPECT_EQ(encode(raw), expected);
  EXPECT_EQ(decode(expected).bytes, raw);
}

TEST(Base16, AcceptsEitherCaseAndSkipsWhiteSpace) {
  const struct {
    std::string text, raw;
  } cases[] = {
      {"ABCDEF", "\xab\xcd\xef"},
      {"aBcD", "\xab\xcd"},
      {" 0 1\t\r\n2f\n", "\x01\x2f"},  // white space even inside a pair
      {" \r\n\t", ""},
  };
  for (const auto &c : cases) {
    Decoded d = decode(c.text);
    // final_ok is 0 when update fails, so this one check covers both steps.
    EXPECT_TRUE(d.final_ok) << c.text;
    EXPECT_EQ(d.bytes, c.raw) << c.text;
  }
}

TEST(Base16, RefusesCharactersOutsideTheAlphabetAndOddDigitCounts) {
  const struct {
    std::string text;
    bool update_ok;  // false: refused by update; true: refused only by final
  } cases[] = {
      {"0g", false},
      {"G0", false},
      {"12#", false},
      {"0x12", false},
      {"1\v2", false},  // vertical tab is not among the skipped white space
      {std::string("1\0", 2), false},
      {"\xc3\xa4", false},
      {"a", true},
      {"abc", true},
      {"ab c\n", true},
  };
  for (const auto &c : cases) {
    Decoded d = decode(c.text);
    // For abc, update accepts all three digits and c is left without a partner, so only final can
    // refuse; 12# already fails in update.
    EXPECT_EQ(d.update_ok, c.update_ok) << c.text;
    EXPECT_FALSE(d.final_ok) << c.text;
  }
}
