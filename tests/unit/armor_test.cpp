// SPDX-License-Identifier: MIT
// Properties that hold for every armor, driven through the descriptors the
// way the reader, the writer and the PEM decoder drive them.
#include "corvane/armor/armor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/cpu.h"
#include "corvane/cpu_override.h"

namespace {

struct ArmorCase {
  const corvane_armor *armor;
  std::string raw, text;   // a known coding
  std::string bad_char;    // refused by decode-update
  std::string unfinished;  // accepted by decode-update, refused by decode-final
};

std::ostream &operator<<(std::ostream &os, const ArmorCase &c) {
  return os << c.armor->name;
}

class Armor : public testing::TestWithParam<ArmorCase> {};

// Deterministic bytes of every value.
std::string pattern(size_t n) {
  std::string s;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245 + 12345;
    s += static_cast<char>(x >> 23);
  }
  return s;
}

// Encodes `raw` cut into chunks of the given lengths (the rest in one last
// chunk), checking the per-call bounds the writer's buffers rely on.
std::string encode(const corvane_armor *a, const std::string &raw,
                   const std::vector<size_t> &cuts = {}) {
  corvane_armor_encode_state state;
  a->encode_init(&state);
  std::string text;
  size_t pos = 0;
  auto put = [&](size_t n) {
    std::string out(2 * n, '?');
    size_t k = a->encode_update(&state, reinterpret_cast<uint8_t *>(out.data()), n,
                                reinterpret_cast<const uint8_t *>(raw.data() + pos));
    EXPECT_LE(k, 2 * n);
    text.append(out, 0, k);
    pos += n;
  };
  for (size_t n : cuts) put(n);
  put(raw.size() - pos);
  uint8_t tail[3];
  size_t k = a->encode_final(&state, tail);
  EXPECT_LE(k, 3u);
  text.append(reinterpret_cast<char *>(tail), k);
  return text;
}

// Decodes in place, as the PEM decoder does: one call over the whole text,
// output at the input's own address.
bool decode_in_place(const corvane_armor *a, std::string text, std::string *raw) {
  corvane_armor_decode_state state;
  a->decode_init(&state);
  auto *p = reinterpret_cast<uint8_t *>(text.data());
  size_t produced;
  if (!a->decode_update(&state, &produced, p, text.size(), p) || !a->decode_final(&state))
    return false;
  *raw = text.substr(0, produced);
  return true;
}

// Decodes one raw character per call, in place inside that character, as the
// character input does.
bool decode_by_char(const corvane_armor *a, const std::string &text, std::string *raw) {
  corvane_armor_decode_state state;
  a->decode_init(&state);
  raw->clear();
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    size_t count = 1;
    if (!a->decode_update(&state, &count, &c, 1, &c)) return false;
    EXPECT_LE(count, 1u);
    if (count) *raw += static_cast<char>(c);
  }
  return a->decode_final(&state);
}

// Decodes in two calls cut at `cut`, into a separate buffer.
bool decode_split(const corvane_armor *a, const std::string &text, size_t cut, std::string *raw) {
  corvane_armor_decode_state state;
  a->decode_init(&state);
  std::string out(text.size(), '?');
  auto *o = reinterpret_cast<uint8_t *>(out.data());
  auto *in = reinterpret_cast<const uint8_t *>(text.data());
  size_t n1, n2;
  if (!a->decode_update(&state, &n1, o, cut, in)) return false;
  if (!a->decode_update(&state, &n2, o + n1, text.size() - cut, in + cut)) return false;
  if (!a->decode_final(&state)) return false;
  *raw = out.substr(0, n1 + n2);
  return true;
}

// Breaks text into lines as PEM bodies and coded runs carry it.
std::string with_line_breaks(const std::string &text, size_t width) {
  std::string s;
  for (size_t i = 0; i < text.size(); i += width) s += text.substr(i, width) + "\r\n";
  return s;
}

}  // namespace

TEST_P(Armor, StateFitsTheUnions) {
  const corvane_armor *a = GetParam().armor;
  EXPECT_LE(a->encode_context_size, sizeof(corvane_armor_encode_state));
  EXPECT_LE(a->decode_context_size, sizeof(corvane_armor_decode_state));
}

// RFC 4648, section 10, both ways through each descriptor, in place and a
// character at a time.
TEST(Armor, Rfc4648Vectors) {
  const struct {
    const corvane_armor *armor;
    std::string raw, text;
  } cases[] = {
      {&corvane_base16, "", ""},
      {&corvane_base16, "f", "66"},
      {&corvane_base16, "fo", "666f"},
      {&corvane_base16, "foo", "666f6f"},
      {&corvane_base16, "foob", "666f6f62"},
      {&corvane_base16, "fooba", "666f6f6261"},
      {&corvane_base16, "foobar", "666f6f626172"},
      {&corvane_base64, "", ""},
      {&corvane_base64, "f", "Zg=="},
      {&corvane_base64, "fo", "Zm8="},
      {&corvane_base64, "foo", "Zm9v"},
      {&corvane_base64, "foob", "Zm9vYg=="},
      {&corvane_base64, "fooba", "Zm9vYmE="},
      {&corvane_base64, "foobar", "Zm9vYmFy"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(encode(c.armor, c.raw), c.text) << c.armor->name;
    std::string raw;
    EXPECT_TRUE(decode_in_place(c.armor, c.text, &raw)) << c.text;
    EXPECT_EQ(raw, c.raw) << c.text;
    EXPECT_TRUE(decode_by_char(c.armor, c.text, &raw)) << c.text;
    EXPECT_EQ(raw, c.raw) << c.text;
  }
}

TEST_P(Armor, KnownCodingThroughTheDescriptor) {
  const ArmorCase &c = GetParam();
  EXPECT_EQ(encode(c.armor, c.raw), c.text);
  std::string raw;
  ASSERT_TRUE(decode_in_place(c.armor, c.text, &raw));
  EXPECT_EQ(raw, c.raw);
}

TEST_P(Armor, RefusalsThroughTheDescriptor) {
  const ArmorCase &c = GetParam();
  corvane_armor_decode_state state;
  uint8_t out[64];
  size_t produced;
  c.armor->decode_init(&state);
  EXPECT_FALSE(c.armor->decode_update(&state, &produced, out, c.bad_char.size(),
                                      reinterpret_cast<const uint8_t *>(c.bad_char.data())));
  c.armor->decode_init(&state);
  EXPECT_TRUE(c.armor->decode_update(&state, &produced, out, c.unfinished.size(),
                                     reinterpret_cast<const uint8_t *>(c.unfinished.data())));
  EXPECT_FALSE(c.armor->decode_final(&state));
  std::string raw;
  EXPECT_FALSE(decode_by_char(c.armor, c.bad_char, &raw));
  EXPECT_FALSE(decode_by_char(c.armor, c.unfinished, &raw));
}

TEST_P(Armor, EncodeInAnySplitEqualsOneShot) {
  const corvane_armor *a = GetParam().armor;
  for (size_t n = 0; n <= 13; n++) {
    std::string raw = pattern(n);
    std::string whole = encode(a, raw);
    for (size_t i = 0; i <= n; i++) {
      for (size_t j = 0; i + j <= n; j++) ASSERT_EQ(encode(a, raw, {i, j}), whole) << n << i << j;
    }
    ASSERT_EQ(encode(a, raw, std::vector<size_t>(n, 1)), whole) << n;
  }
  std::string big = pattern(10007);
  EXPECT_EQ(encode(a, big, {1, 2, 4096, 1, 3000}), encode(a, big));
}

TEST_P(Armor, DecodeInAnySplitOrCharByCharEqualsWhole) {
  const corvane_armor *a = GetParam().armor;
  for (size_t n = 0; n <= 40; n++) {
    std::string raw = pattern(n);
    std::string text = with_line_breaks(encode(a, raw), 7);
    for (size_t cut = 0; cut <= text.size(); cut++) {
      std::string got;
      ASSERT_TRUE(decode_split(a, text, cut, &got)) << n << " " << cut;
      ASSERT_EQ(got, raw) << n << " " << cut;
    }
    std::string got;
    ASSERT_TRUE(decode_by_char(a, text, &got)) << n;
    ASSERT_EQ(got, raw) << n;
  }
}

// Whole units are decoded several at a time and runs of white space passed
// over at once; a run of any length inside or between units, and a refused
// character anywhere in a long text, come out as one character at a time.
TEST_P(Armor, WhiteSpaceRunsAndRefusalsAnywhereInALongText) {
  const corvane_armor *a = GetParam().armor;
  const std::string raw = pattern(30);
  const std::string text = encode(a, raw);
  const std::string spaces = " \t\r\n  \n\t\r ";
  for (size_t at = 0; at <= text.size(); at++) {
    for (size_t run = 1; run <= spaces.size(); run += 4) {
      std::string spaced = text.substr(0, at) + spaces.substr(0, run) + text.substr(at);
      std::string got;
      ASSERT_TRUE(decode_in_place(a, spaced, &got)) << at << " " << run;
      ASSERT_EQ(got, raw) << at << " " << run;
      ASSERT_TRUE(decode_by_char(a, spaced, &got)) << at << " " << run;
      ASSERT_EQ(got, raw) << at << " " << run;
    }
  }
  for (size_t at = 0; at < text.size(); at++) {
    std::string bad = text;
    bad[at] = '*';
    std::string got;
    EXPECT_FALSE(decode_in_place(a, bad, &got)) << at;
    EXPECT_FALSE(decode_by_char(a, bad, &got)) << at;
  }
}

TEST_P(Armor, BulkRoundTripInPlace) {
  const corvane_armor *a = GetParam().armor;
  std::string raw = pattern(100003);
  for (size_t width : {64, 76}) {
    std::string got;
    ASSERT_TRUE(decode_in_place(a, with_line_breaks(encode(a, raw), width), &got));
    EXPECT_EQ(got, raw);
  }
}

namespace {

struct Outcome {
  int update_ok, final_ok;
  std::string bytes;  // what the update call produced, even when it refused
  bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
  return os << o.update_ok << o.final_ok << " " << testing::PrintToString(o.bytes);
}

// One update call over `text` into a separate buffer, then final.
Outcome decode_whole(const corvane_armor *a, const std::string &text) {
  corvane_armor_decode_state state;
  a->decode_init(&state);
  std::string out(text.size(), '?');
  size_t produced = 0;
  Outcome o;
  o.update_ok = a->decode_update(&state, &produced, reinterpret_cast<uint8_t *>(out.data()),
                                 text.size(), reinterpret_cast<const uint8_t *>(text.data()));
  o.final_ok = o.update_ok && a->decode_final(&state);
  o.bytes = out.substr(0, produced);
  return o;
}

// Restores the automatic choice of form when a test ends.
struct FormGuard {
  ~FormGuard() { corvane_armor_reset_form(); }
};

// The vector forms this CPU has, each compared with the portable one.
std::vector<corvane_armor_form> vector_forms() {
  std::vector<corvane_armor_form> forms;
  for (corvane_armor_form f : {CORVANE_ARMOR_SSE2, CORVANE_ARMOR_SSSE3, CORVANE_ARMOR_AVX2}) {
    if (corvane_armor_set_form(f)) forms.push_back(f);
  }
  corvane_armor_reset_form();
  return forms;
}

}  // namespace

TEST(ArmorForm, TheBestTheCpuHasUnlessForced) {
  FormGuard guard;
  const corvane_armor_form best = !corvane_cpu_has_ssse3()       ? CORVANE_ARMOR_SSE2
                                  : !corvane_cpu_has_avx2_bmi2() ? CORVANE_ARMOR_SSSE3
                                                                 : CORVANE_ARMOR_AVX2;
  EXPECT_EQ(corvane_armor_form_in_use(), best);
  ASSERT_TRUE(corvane_armor_set_form(CORVANE_ARMOR_PORTABLE));
  EXPECT_EQ(corvane_armor_form_in_use(), CORVANE_ARMOR_PORTABLE);
  // The hashes' override leaves the armors alone.
  corvane_hash_set_path(CORVANE_HASH_PATH_HARDWARE);
  EXPECT_EQ(corvane_armor_form_in_use(), CORVANE_ARMOR_PORTABLE);
  corvane_hash_set_path(CORVANE_HASH_PATH_AUTO);
  if (best < CORVANE_ARMOR_AVX2) {
    EXPECT_FALSE(corvane_armor_set_form(CORVANE_ARMOR_AVX2));
    EXPECT_EQ(corvane_armor_form_in_use(), CORVANE_ARMOR_PORTABLE);
  }
  corvane_armor_reset_form();
  EXPECT_EQ(corvane_armor_form_in_use(), best);
}

namespace {

// Decoding and encoding in `form` against the portable form.
void forms_agree(const corvane_armor *a, corvane_armor_form form) {
  const std::string text = encode(a, pattern(51));
  for (size_t start = 0; start < 4; start++) {
    for (size_t at = start; at < text.size(); at++) {
      for (int c = 0; c < 256; c++) {
        std::string t = text.substr(start);
        t[at - start] = static_cast<char>(c);
        corvane_armor_set_form(CORVANE_ARMOR_PORTABLE);
        Outcome portable = decode_whole(a, t);
        corvane_armor_set_form(form);
        ASSERT_EQ(decode_whole(a, t), portable) << start << " " << at << " " << c;
      }
    }
  }
  // Runs of white space of every length past two blocks, mostly spaces (which
  // are passed over eight at a time), ended by data, a refused character or
  // padding.
  for (size_t at = 0; at <= text.size(); at++) {
    for (size_t run = 1; run <= 40; run++) {
      for (const char *end : {"", "*", "="}) {
        std::string spaces(run, ' ');
        spaces[run / 2] = "\t\r\n"[run % 3];
        std::string t = text.substr(0, at) + spaces + end + text.substr(at);
        corvane_armor_set_form(CORVANE_ARMOR_PORTABLE);
        Outcome portable = decode_whole(a, t);
        corvane_armor_set_form(form);
        ASSERT_EQ(decode_whole(a, t), portable) << at << " " << run << " " << end;
      }
    }
  }
  for (size_t n = 0; n <= 70; n++) {
    const std::string raw = pattern(n);
    for (size_t cut = 0; cut <= n; cut++) {
      corvane_armor_set_form(CORVANE_ARMOR_PORTABLE);
      std::string portable = encode(a, raw, {cut});
      corvane_armor_set_form(form);
      ASSERT_EQ(encode(a, raw, {cut}), portable) << n << " " << cut;
    }
  }
}

}  // namespace

// The AVX2 form takes 32 characters (or 24 bytes) at a time, the SSSE3 form
// 16 (or 12) of what remains or of a block the AVX2 form refused, and both
// leave any block that is not all data to the portable form; text of a few
// blocks runs all three. Every byte value in every place
// of a text long enough for several blocks, the text starting at each place
// within a unit, and runs of white space anywhere, must give the same verdict
// and the same bytes (refusals included) as the portable form alone; so must
// encoding every length cut anywhere.
TEST_P(Armor, VectorFormsAgreeWithPortable) {
  FormGuard guard;
  const corvane_armor *a = GetParam().armor;
  for (corvane_armor_form form : vector_forms()) {
    SCOPED_TRACE(form);
    forms_agree(a, form);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Armors, Armor,
                         testing::Values(ArmorCase{&corvane_base16, std::string("\x00\xff\x7f", 3),
                                                   "00ff7f", "0G", "0ff"},
                                         ArmorCase{&corvane_base64, "foobar!",
                                                   "Zm9vYmFyIQ==", "Zm9v*", "Zm9vYmFyIQ="}),
                         [](const auto &info) { return std::string(info.param.armor->name); });
