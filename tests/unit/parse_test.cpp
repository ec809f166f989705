// SPDX-License-Identifier: MIT
#include "tools/sexp/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"
#include "tests/unit/memstream.h"

namespace {

// A parser over an in-memory stream, with its token record.
struct Parsing {
  LoadedInput loaded;
  sexp_parser parser;
  sexp_compound_token token;
  Parsing(std::string input, sexp_mode mode) : loaded(std::move(input)) {
    sexp_parse_init(&parser, &loaded.in, mode);
  }
  void next() { sexp_parse(&parser, &token); }
};

// Parses `input` item by item to the end and renders each item with the
// parser's `level` and `transport` after the call, e.g. "open 2/0",
// "atom \"a\" 2/0", "hinted [\"a\"]\"b\" 1/0", "eof 1/0".
std::string items(const std::string &input, sexp_mode mode = SEXP_MODE_ADVANCED) {
  Parsing p(input, mode);
  const sexp_parser &parser = p.parser;
  const sexp_compound_token &token = p.token;
  std::string out;
  for (;;) {
    p.next();
    if (!out.empty()) out += ", ";
    switch (token.type) {
      case SEXP_TOKEN_ATOM:
        out += "atom " + quoted(token.string);
        break;
      case SEXP_TOKEN_HINTED_ATOM:
        out += "hinted [" + quoted(token.hint) + "]" + quoted(token.string);
        break;
      case SEXP_TOKEN_COMMENT:
        out += "comment " + quoted(token.string);
        break;
      case SEXP_TOKEN_OPEN:
        out += "open";
        break;
      case SEXP_TOKEN_CLOSE:
        out += "close";
        break;
      case SEXP_TOKEN_EOF:
        out += "eof";
        break;
      default:
        out += "type " + std::to_string(token.type);
        break;
    }
    out += " " + std::to_string(parser.level) + "/" + std::to_string(parser.transport);
    if (token.type >= SEXP_TOKEN_EOF) return out;
  }
}

struct ItemCase {
  std::string input;
  std::string expected;
};

TEST(Parse, Items) {
  const ItemCase cases[] = {
      {"", "eof 1/0"},
      {"a 1:b", "atom \"a\" 1/0, atom \"b\" 1/0, eof 1/0"},
      {"(a (b) c)",
       "open 2/0, atom \"a\" 2/0, open 3/0, atom \"b\" 3/0, close 2/0, atom \"c\" 2/0, "
       "close 1/0, eof 1/0"},
      // Display hints, with white space anywhere between the parts in
      // advanced syntax and any atom form.
      {"[a]b", "hinted [\"a\"]\"b\" 1/0, eof 1/0"},
      {"[a] b", "hinted [\"a\"]\"b\" 1/0, eof 1/0"},
      {"[ a ]b", "hinted [\"a\"]\"b\" 1/0, eof 1/0"},
      {"([#61#] |Yg==|)", "open 2/0, hinted [\"a\"]\"b\" 2/0, close 1/0, eof 1/0"},
      // Comments are items and leave the level alone.
      {"; c\n(a ;d\n)",
       "comment \"; c\" 1/0, open 2/0, atom \"a\" 2/0, comment \";d\" 2/0, close 1/0, eof 1/0"},
      // Transport blocks: the caller sees the block's item only.
      {"(a {KDE6Yik=})",
       "open 2/0, atom \"a\" 2/0, open 4/3, atom \"b\" 4/3, close 2/0, close 1/0, eof 1/0"},
      {"{MTph}", "atom \"a\" 1/0, eof 1/0"},
      {"({MTph} b)", "open 2/0, atom \"a\" 2/0, atom \"b\" 2/0, close 1/0, eof 1/0"},
      {"{WzE6YV0xOmI=}", "hinted [\"a\"]\"b\" 1/0, eof 1/0"},  // [1:a]1:b
      {"{KCgxOmEpKQ==}",                                       // ((1:a))
       "open 3/2, open 4/2, atom \"a\" 4/2, close 3/2, close 1/0, eof 1/0"},
      {"{MTph}{MTpi}", "atom \"a\" 1/0, atom \"b\" 1/0, eof 1/0"},
  };
  for (const ItemCase &c : cases) EXPECT_EQ(items(c.input), c.expected) << c.input;
}

TEST(Parse, NestingNeedsNoMemoryPerLevel) {
  const size_t depth = 1000000;
  Parsing p(std::string(depth, '(') + std::string(depth, ')'), SEXP_MODE_ADVANCED);
  for (size_t i = 0; i < depth; i++) p.next();
  EXPECT_EQ(p.parser.level, depth + 1);
  for (size_t i = 0; i < depth; i++) p.next();
  EXPECT_EQ(p.parser.level, 1u);
  p.next();
  EXPECT_EQ(p.token.type, SEXP_TOKEN_EOF);
}

struct DieCase {
  std::string input;
  std::string message;
  sexp_mode mode = SEXP_MODE_ADVANCED;
};

TEST(Parse, Refusals) {
  const DieCase cases[] = {
      {"[a b]c", "Syntax error.\n"},
      {"[(a)]b", "Syntax error.\n"},
      {"[]a", "Syntax error.\n"},
      {"[;c\na]b", "Syntax error.\n"},
      {"[a])", "Syntax error.\n"},
      {"[a]", "Syntax error.\n"},
      {"[a][b]c", "Syntax error.\n"},
      {"]", "Syntax error.\n"},
      {"(a]", "Syntax error.\n"},
      {"{MTphMTpi}", "Syntax error.\n"},  // 1:a1:b
      {"{MTphKQ==}", "Syntax error.\n"},  // 1:a)
      {"{WzE6YQ==}", "Syntax error.\n"},  // [1:a
      {")", "Unmatched end of list.\n"},
      {"(a))", "Unmatched end of list.\n"},
      {"(a", "Unexpected end of file.\n"},
      {"(()", "Unexpected end of file.\n"},
      {"{}", "Unexpected end of transport encoding.\n"},
      {"({})", "Unexpected end of transport encoding.\n"},
      {"{KA==}", "Unexpected end of transport encoding.\n"},  // (
      {"{KQ==}", "Unmatched end of list in transport encoded data.\n"},
      {"({KQ==}", "Unmatched end of list in transport encoded data.\n"},
      // The reader refuses before the parser could: a nested block's "{",
      // white space inside a block, and a broken block end.
      {"{", "Unexpected transport data in canonical mode.\n", SEXP_MODE_CANONICAL},
      {"{MTphIDE6Yg==}", "Whitespace encountered in canonical mode.\n"},  // 1:a 1:b
      {"{K}", "Invalid coded data.\n"},
  };
  for (const DieCase &c : cases) {
    Outcome o = without_position(run_child([&] { items(c.input, c.mode); }));
    EXPECT_EQ(o, (Outcome{"", c.message, 1})) << c.input;
  }
}

}  // namespace
