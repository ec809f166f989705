#include "tools/input.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"
#include "tests/unit/memstream.h"

using namespace std::literals;

namespace {

constexpr sexp_mode C = SEXP_MODE_CANONICAL;
constexpr sexp_mode A = SEXP_MODE_ADVANCED;
constexpr sexp_mode T = SEXP_MODE_TRANSPORT;

// Reads `input` token by token to the end, as the parser would drive the
// reader (canonical mode inside a transport block), and renders each token:
// atoms quoted, comments as ';' and the quoted text, '{' and '}' for the
// opening and end of a transport block, '$' for end of file.
std::string tokens(const std::string &input, sexp_mode mode, corvane_buffer *buffer) {
  LoadedInput loaded(input);
  sexp_input &in = loaded.in;
  std::string out;
  bool in_block = false;
  for (;;) {
    sexp_get_token(&in, in_block ? SEXP_MODE_CANONICAL : mode, buffer);
    if (!out.empty()) out += ' ';
    switch (in.token) {
      case SEXP_TOKEN_ATOM:
        out += quoted(*buffer);
        break;
      case SEXP_TOKEN_COMMENT:
        out += ";" + quoted(*buffer);
        break;
      case SEXP_TOKEN_OPEN:
        out += "(";
        break;
      case SEXP_TOKEN_CLOSE:
        out += ")";
        break;
      case SEXP_TOKEN_HINT_OPEN:
        out += "[";
        break;
      case SEXP_TOKEN_HINT_CLOSE:
        out += "]";
        break;
      case SEXP_TOKEN_TRANSPORT_OPEN:
        out += "{";
        in_block = true;
        break;
      case SEXP_TOKEN_CODING_END:
        out += "}";
        in_block = false;
        break;
      case SEXP_TOKEN_EOF:
        return out + "$";
      default:
        return out + "?";
    }
  }
}

std::string tokens(const std::string &input, sexp_mode mode) {
  Buffer buffer;
  return tokens(input, mode, &buffer.b);
}

struct TokenCase {
  std::string input;
  sexp_mode mode;
  std::string expected;
};

TEST(Tokens, Sequences) {
  const TokenCase cases[] = {
      {"", A, "$"},
      {" \t\r\n( ) [ ] ", A, "( ) [ ] $"},
      // Empty atoms in every form.
      {"0:", C, "\"\" $"},
      {"0:", A, "\"\" $"},
      {"0##", A, "\"\" $"},
      {"0||", A, "\"\" $"},
      {"##", A, "\"\" $"},
      {"||", A, "\"\" $"},
      {"\"\"", A, "\"\" $"},
      {"0\"\"", A, "\"\" $"},
      // Verbatim: exactly `length` bytes of anything, then the next token.
      {"3:abcd", A, "\"abc\" \"d\" $"},
      {"6:) \n\0\"x"s, C, "\") \\n\\x00\\\"x\" $"},
      {"(3:abc1:d)", C, "( \"abc\" \"d\" ) $"},
      {"10:0123456789", C, "\"0123456789\" $"},
      // Quoted with a length: the length counts bytes after escapes.
      {"3\"a\\nb\"", A, "\"a\\nb\" $"},
      {"2\"\\x41\\x6a\"", A, "\"Aj\" $"},
      // Coded with a length: the length counts decoded bytes; padding and
      // line breaks are skipped.
      {"3#616263#", A, "\"abc\" $"},
      {"3|YWJj|", A, "\"abc\" $"},
      {"2|YWI=|", A, "\"ab\" $"},
      {"3|YW\r\nJj|", A, "\"abc\" $"},
      {"2# 61\n62 #", C, "\"ab\" $"},
      // Coded without a length; a decoded terminator is data.
      {"#4A4b#", A, "\"JK\" $"},
      {"#612362#", A, "\"a#b\" $"},
      {"|fA==|", A, "\"|\" $"},
      {"|YW\nJj|x", A, "\"abc\" \"x\" $"},
      // Bare tokens.
      {":x", A, "\":x\" $"},
      {"abc(", A, "\"abc\" ( $"},
      {"a1b2 *+-./=_", A, "\"a1b2\" \"*+-./=_\" $"},
      // Quoted strings and escapes.
      {"\"a\\qb\"", A, "\"aqb\" $"},
      {"\"a\\\"b\"", A, "\"a\\\"b\" $"},
      {"\"\\b\\t\\n\\f\\r\\\\\\v\\'\"", A, "\"\\x08\\t\\n\\x0c\\r\\\\v'\" $"},
      {"\"a\tb\x80\n\x01\"", A, "\"a\\tb\\x80\\n\\x01\" $"},
      {"\"\\x00\\xfF\\x7e\"", A, "\"\\x00\\xff~\" $"},
      {"\"a\"b", A, "\"a\" \"b\" $"},
      // Line continuations: LF, CR, LF CR and CR LF vanish; the character
      // after them is read like any other.
      {"\"a\\\nb\"", A, "\"ab\" $"},
      {"\"a\\\rb\"", A, "\"ab\" $"},
      {"\"a\\\r\nb\"", A, "\"ab\" $"},
      {"\"a\\\n\rb\"", A, "\"ab\" $"},
      {"\"a\\\n\nb\"", A, "\"a\\nb\" $"},
      {"\"a\\\n\"", A, "\"a\" $"},
      {"\"a\\\n\\nb\"", A, "\"a\\nb\" $"},
      {"\"a\\\n\\\nb\"", A, "\"ab\" $"},
      {"2\"a\\\r\nb\"", A, "\"ab\" $"},
      {"1\"a\\\n\"", A, "\"a\" $"},
      // Comments run to the line feed, read raw, and keep a CR.
      {"; c\r\n(", A, ";\"; c\\r\" ( $"},
      {";x", A, ";\";x\" $"},
      {";{|#\"\n;\n", A, ";\";{|#\\\"\" ;\";\" $"},
      // Transport blocks: content decoded and read as canonical syntax.
      {"{}", A, "{ } $"},
      {"{KDE6Yik=}", A, "{ ( \"b\" ) } $"},
      {"{MzphfWI=} x", A, "{ \"a}b\" } \"x\" $"},
      {"{KD\nE6 Yik=}", A, "{ ( \"b\" ) } $"},
      // Transport mode allows white space but no advanced strings.
      {" (\t1:a) ", T, "( \"a\" ) $"},
  };
  for (const TokenCase &c : cases) {
    EXPECT_EQ(tokens(c.input, c.mode), c.expected)
        << "input " << quoted(reinterpret_cast<const uint8_t *>(c.input.data()), c.input.size());
  }
}

// The parser keeps a display hint in the buffer it reads "]" into, and the
// atom that ended a block in the buffer it reads the block's end into.
TEST(Tokens, BufferUntouchedExceptForAtomsAndComments) {
  LoadedInput loaded("( ) [ ] {KQ==} \n");
  sexp_input &in = loaded.in;
  Buffer keep;
  corvane_buffer *buffer = &keep.b;
  ASSERT_TRUE(corvane_buffer_write(buffer, 4, reinterpret_cast<const uint8_t *>("keep")));
  const sexp_token expected[] = {
      SEXP_TOKEN_OPEN,           SEXP_TOKEN_CLOSE, SEXP_TOKEN_HINT_OPEN,  SEXP_TOKEN_HINT_CLOSE,
      SEXP_TOKEN_TRANSPORT_OPEN, SEXP_TOKEN_CLOSE, SEXP_TOKEN_CODING_END, SEXP_TOKEN_EOF};
  bool in_block = false;
  for (sexp_token t : expected) {
    sexp_get_token(&in, in_block ? SEXP_MODE_CANONICAL : SEXP_MODE_ADVANCED, buffer);
    EXPECT_EQ(in.token, t);
    EXPECT_EQ(quoted(*buffer), "\"keep\"");
    in_block = in.token == SEXP_TOKEN_TRANSPORT_OPEN;
  }
}

struct CurrentCase {
  std::string input;
  sexp_char_type ctype;
  uint8_t c;
};

// What is current after the first token: the character after it, except the
// comment's line feed and a block's first decoded character.
TEST(Tokens, CurrentCharacterAfterFirstToken) {
  const CurrentCase cases[] = {
      {"abc(", SEXP_NORMAL_CHAR, '('},   {"3:abcd", SEXP_NORMAL_CHAR, 'd'},
      {"\"a\"b", SEXP_NORMAL_CHAR, 'b'}, {"#61#x", SEXP_NORMAL_CHAR, 'x'},
      {";x\ny", SEXP_NORMAL_CHAR, '\n'}, {"{KA==}", SEXP_NORMAL_CHAR, '('},
      {"{}", SEXP_CODING_END_CHAR, '}'}, {"(", SEXP_END_OF_FILE_CHAR, '('},
  };
  for (const CurrentCase &c : cases) {
    LoadedInput loaded(c.input);
    Buffer buffer;
    sexp_get_token(&loaded.in, SEXP_MODE_ADVANCED, &buffer.b);
    EXPECT_EQ(loaded.in.ctype, c.ctype) << c.input;
    EXPECT_EQ(loaded.in.c, c.c) << c.input;
  }
}

TEST(Input, EmptyStreamIsEndOfFileAtOnce) {
  MemStream stream("");
  sexp_input in;
  sexp_input_init(&in, stream.file);
  EXPECT_EQ(in.coding, nullptr);
  sexp_get_char(&in);
  EXPECT_EQ(in.ctype, SEXP_END_OF_FILE_CHAR);
}

struct DieCase {
  std::string input;
  sexp_mode mode;
  std::string message;
};

TEST(Tokens, Refusals) {
  const DieCase cases[] = {
      {"#61", A, "Unexpected end of file in coded data.\n"},
      {"|YQ", A, "Unexpected end of file in coded data.\n"},
      {"{KA", A, "Unexpected end of file in coded data.\n"},
      {"1#6", A, "Unexpected end of file in coded data.\n"},
      {"#6g#", A, "Invalid coded data.\n"},
      {"|!|", A, "Invalid coded data.\n"},
      {"#616#", A, "Invalid coded data.\n"},
      {"{K}", A, "Invalid coded data.\n"},
      {"3:ab", A, "Unexpected end of file.\n"},
      {"12", A, "Unexpected end of file.\n"},
      {"0", A, "Unexpected end of file.\n"},
      {"\"abc", A, "Unexpected end of file.\n"},
      {"\"a\\", A, "Unexpected end of file.\n"},
      {"\"a\\\n", A, "Unexpected end of file.\n"},
      {"\"\\x4", A, "Unexpected end of file.\n"},
      {"4#616263#", A, "Unexpected end of file.\n"},
      {"{MQ==}", A, "Unexpected end of file.\n"},  // "1", then the block ends
      {"{MTo=}", A, "Unexpected end of file.\n"},  // "1:", then the block ends
      {"4294967295:", A, "Unexpected end of file.\n"},
      {" ", C, "Whitespace encountered in canonical mode.\n"},
      {"{IA==}", A, "Whitespace encountered in canonical mode.\n"},
      {";", C, "Comment encountered in canonical mode.\n"},
      {"{Ow==}", A, "Comment encountered in canonical mode.\n"},
      {"{", C, "Unexpected transport data in canonical mode.\n"},
      {"{ew==}", A, "Unexpected transport data in canonical mode.\n"},
      {"a", C, "Encountered advanced string in canonical mode.\n"},
      {"\"a\"", C, "Encountered advanced string in canonical mode.\n"},
      {"#61#", C, "Encountered advanced string in canonical mode.\n"},
      {"a", T, "Encountered advanced string in canonical mode.\n"},
      {"{YQ==}", A, "Encountered advanced string in canonical mode.\n"},
      {"1\"a\"", C, "Encountered quoted string in canonical mode.\n"},
      {"1\"a\"", T, "Encountered quoted string in canonical mode.\n"},
      {"{MSJhIg==}", A, "Encountered quoted string in canonical mode.\n"},
      {"01:a", A, "Invalid string.\n"},
      {"3 :abc", A, "Invalid string.\n"},
      {"3x", A, "Invalid string.\n"},
      {"4\"abc\"", A, "Unexpected end of string.\n"},
      {"2\"abc\"", A, "Quoted string longer than expected.\n"},
      {"2\"a\\\n\"", A, "Unexpected end of string.\n"},
      {"2#616263#", A, "Coded string too long.\n"},
      {"2|YWJj|", A, "Coded string too long.\n"},
      {"}", A, "Invalid token.\n"},
      {"\v", A, "Invalid token.\n"},
      {"\f", A, "Invalid token.\n"},
      {"\x01", A, "Invalid token.\n"},
      {"\x80", A, "Invalid token.\n"},
      {",", A, "Invalid token.\n"},
      {"\"\\o12\"", A, "Invalid escape sequence.\n"},
      {"\"\\x4g\"", A, "Invalid escape sequence.\n"},
      {"\"\\xg0\"", A, "Invalid escape sequence.\n"},
      {"\"\\x\"", A, "Invalid escape sequence.\n"},
      {"4294967296:", A, "String length too large.\n"},
      {"99999999999:", A, "String length too large.\n"},
      {"{MSM2MSM=}", A, "Coded string with length inside transport data.\n"},  // 1#61#
  };
  for (const DieCase &c : cases) {
    Outcome o = run_child([&] { tokens(c.input, c.mode); });
    EXPECT_EQ(o, (Outcome{"", c.message, 1}))
        << "input " << quoted(reinterpret_cast<const uint8_t *>(c.input.data()), c.input.size());
  }
}

TEST(Input, ReadErrorNamesTheSystemError) {
  Outcome o = run_child([] {
    FILE *dir = fopen(".", "r");  // reading a directory fails with EISDIR
    if (!dir) return 2;
    sexp_input in;
    sexp_input_init(&in, dir);
    sexp_get_char(&in);
    return 0;
  });
  EXPECT_EQ(o, (Outcome{"", "Read error: Is a directory\n", 1}));
}

void *refuse_realloc(void *, void *p, size_t length) {
  if (length == 0) free(p);
  return nullptr;
}

TEST(Input, FailedGrowthIsReported) {
  for (const char *input : {"a", "1:a", "\"a\"", ";", "#61#"}) {
    Outcome o = run_child([&] {
      corvane_buffer buffer;
      corvane_buffer_init_realloc(&buffer, nullptr, refuse_realloc);
      tokens(input, SEXP_MODE_ADVANCED, &buffer);
    });
    EXPECT_EQ(o, (Outcome{"", "Virtual memory exhasuted.\n", 1})) << input;
  }
}

}  // namespace
