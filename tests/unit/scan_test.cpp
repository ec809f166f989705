// SPDX-License-Identifier: MIT
#include "tools/sexp/scan.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tests/unit/memstream.h"

using namespace std::literals;

namespace {

constexpr sexp_mode A = SEXP_MODE_ADVANCED;
constexpr sexp_mode C = SEXP_MODE_CANONICAL;

std::span<const uint8_t> bytes_of(const std::string &s, size_t from = 0, size_t n = SIZE_MAX) {
  return {reinterpret_cast<const uint8_t *>(s.data()) + from, std::min(n, s.size() - from)};
}

struct PrefixCase {
  std::string input;  // one token, then the byte after it
  sexp_mode mode;
  sexp_token token;
  size_t size;         // the token's own bytes
  bool shown_by_next;  // its end is seen only at the byte after it
  std::string atom;    // its bytes, for an atom or a comment
};

const PrefixCase prefix_cases[] = {
    {"()", A, SEXP_TOKEN_OPEN, 1, false, ""},
    {")(", A, SEXP_TOKEN_CLOSE, 1, false, ""},
    {"[a", A, SEXP_TOKEN_HINT_OPEN, 1, false, ""},
    {"]a", A, SEXP_TOKEN_HINT_CLOSE, 1, false, ""},
    {"{K", A, SEXP_TOKEN_TRANSPORT_OPEN, 1, false, ""},
    {"  \t\r\n(", A, SEXP_TOKEN_OPEN, 6, false, ""},
    {"0:(", C, SEXP_TOKEN_ATOM, 2, false, ""},
    {"3:a)c(", C, SEXP_TOKEN_ATOM, 5, false, "a)c"},
    {"12:0123456789ab)", C, SEXP_TOKEN_ATOM, 15, false, "0123456789ab"},
    {"4294967295:"s, C, SEXP_TOKEN_ATOM, SIZE_MAX, false, ""},  // never whole here
    {"abc(", A, SEXP_TOKEN_ATOM, 3, true, "abc"},
    {"a1:x ", A, SEXP_TOKEN_ATOM, 4, true, "a1:x"},
    {"\"a\\\"b\\n\\x41\\101\\\n\"x", A, SEXP_TOKEN_ATOM, 18, false, "a\"b\nAA"},
    {"3\"a\\tb\"x", A, SEXP_TOKEN_ATOM, 7, false, "a\tb"},
    {"#61 62#(", A, SEXP_TOKEN_ATOM, 7, false, "ab"},
    {"|YWI=|(", A, SEXP_TOKEN_ATOM, 6, false, "ab"},
    {"2#6162 #(", A, SEXP_TOKEN_ATOM, 8, false, "ab"},
    {"2|YWI=|(", A, SEXP_TOKEN_ATOM, 7, false, "ab"},
    {";c d\r\n", A, SEXP_TOKEN_COMMENT, 5, true, ";c d\r"},
};

// Over every prefix of the input, with a fresh state: "more" exactly while
// the token is not whole in the prefix, every byte taken; then the token,
// with its own bytes taken and no more. Taken in two pieces, cut anywhere,
// the token is the same.
TEST(Scan, MoreExactlyWhileTheTokenIsIncomplete) {
  for (const PrefixCase &c : prefix_cases) {
    size_t whole = c.size == SIZE_MAX ? SIZE_MAX : c.size + (c.shown_by_next ? 1 : 0);
    for (size_t k = 0; k <= c.input.size(); k++) {
      Buffer atom;
      sexp_scan_state state;
      const sexp_scan_rules rules = {c.mode, false, UINT32_MAX, false};
      sexp_scan_status r = sexp_scan(&state, bytes_of(c.input, 0, k), false, rules, &atom.b);
      if (k < whole) {
        EXPECT_EQ(r, SEXP_SCAN_MORE) << c.input << " prefix " << k;
        EXPECT_EQ(state.used, k) << c.input << " prefix " << k;
        continue;
      }
      ASSERT_EQ(r, SEXP_SCAN_DONE) << c.input << " prefix " << k;
      EXPECT_EQ(state.token, static_cast<uint8_t>(c.token)) << c.input << " prefix " << k;
      EXPECT_EQ(state.used, c.size) << c.input << " prefix " << k;
      EXPECT_EQ(quoted(atom.b),
                quoted(reinterpret_cast<const uint8_t *>(c.atom.data()), c.atom.size()))
          << c.input << " prefix " << k;
      EXPECT_EQ(state.kind, SEXP_SCAN_BETWEEN);
    }
    if (whole == SIZE_MAX) continue;
    for (size_t cut = 0; cut <= whole; cut++) {
      Buffer atom;
      sexp_scan_state state;
      const sexp_scan_rules rules = {c.mode, false, UINT32_MAX, false};
      sexp_scan_status first = sexp_scan(&state, bytes_of(c.input, 0, cut), false, rules, &atom.b);
      size_t taken = state.used;
      if (first == SEXP_SCAN_MORE) {
        sexp_scan_status rest = sexp_scan(&state, bytes_of(c.input, cut), false, rules, &atom.b);
        ASSERT_EQ(rest, SEXP_SCAN_DONE) << c.input << " cut " << cut;
        EXPECT_EQ(state.token, static_cast<uint8_t>(c.token)) << c.input << " cut " << cut;
        taken += state.used;
      }
      EXPECT_EQ(taken, c.size) << c.input << " cut " << cut;
      EXPECT_EQ(quoted(atom.b),
                quoted(reinterpret_cast<const uint8_t *>(c.atom.data()), c.atom.size()))
          << c.input << " cut " << cut;
    }
  }
}

// A token that the end of input completes, and one it leaves unfinished.
TEST(Scan, EndOfInput) {
  const sexp_scan_rules rules = {A, false, UINT32_MAX, false};
  for (const char *input : {"abc", ";c", ""}) {
    Buffer atom;
    sexp_scan_state state;
    std::string s = input;
    sexp_scan_status r = sexp_scan(&state, bytes_of(s), true, rules, &atom.b);
    EXPECT_EQ(r, SEXP_SCAN_DONE) << input;
    EXPECT_EQ(state.used, s.size()) << input;
  }
  const std::pair<std::string, std::string> unfinished[] = {
      {"3:ab", "Unexpected end of file.\n"},
      {"12", "Unexpected end of file.\n"},
      {"\"ab", "Unexpected end of file.\n"},
      {"#61", "Unexpected end of file in coded data.\n"},
  };
  for (const auto &[input, message] : unfinished) {
    Buffer atom;
    sexp_scan_state state;
    sexp_scan_status r = sexp_scan(&state, bytes_of(input), true, rules, &atom.b);
    EXPECT_EQ(r, SEXP_SCAN_ERROR) << input;
    EXPECT_EQ(state.used, input.size()) << input;  // the fault is the end itself
    EXPECT_EQ(state.message, message) << input;
  }
}

// A dropped comment keeps nothing, however long; an atom past the limit is
// refused at the first byte beyond it, in every form without a length.
TEST(Scan, DroppedCommentsAndTheAtomLimit) {
  Buffer atom;
  sexp_scan_state state;
  std::string comment = ";" + std::string(100000, 'c') + "\n";
  sexp_scan_status r =
      sexp_scan(&state, bytes_of(comment), false, {A, true, UINT32_MAX, false}, &atom.b);
  EXPECT_EQ(r, SEXP_SCAN_DONE);
  EXPECT_EQ(state.token, uint8_t{SEXP_TOKEN_COMMENT});
  EXPECT_EQ(atom.b.size, 0u);
  EXPECT_EQ(atom.b.alloc, 0u);

  const std::pair<std::string, size_t> long_atoms[] = {
      {"abcdefghij", 8},          {"\"abcdefghij\"", 9},
      {"\"ab\\x41defghij\"", 12}, {"#6162636465666768696a#", 18},
      {"|YWJjZGVmZ2hpag==|", 12},
  };
  for (const auto &[input, at] : long_atoms) {
    Buffer limited;
    sexp_scan_state s;
    sexp_scan_status refused =
        sexp_scan(&s, bytes_of(input), true, {A, false, 8, false}, &limited.b);
    EXPECT_EQ(refused, SEXP_SCAN_ERROR) << input;
    EXPECT_EQ(s.message, "Atom too long.\n"s) << input;
    EXPECT_EQ(s.used, at) << input;
    Buffer fits;
    sexp_scan_state t;
    EXPECT_EQ(sexp_scan(&t, bytes_of(input), true, {A, false, 10, false}, &fits.b), SEXP_SCAN_DONE)
        << input;
  }
}

}  // namespace
