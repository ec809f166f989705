// SPDX-License-Identifier: MIT
#include "tools/sexp/input.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "corvane/armor/base16.h"
#include "corvane/armor/base64.h"
#include "tests/harness.h"
#include "tests/unit/memstream.h"
#include "tools/sexp/token_chars.h"

using namespace std::literals;

namespace {

TEST(TokenChars, ExactlyTheSeventyListed) {
  constexpr std::string_view expected =
      "*+-./0123456789:=ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  static_assert(expected.size() == 70);
  for (int c = 0; c < 128; c++) {
    bool listed = expected.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(sexp_token_chars[c], listed ? 1 : 0) << "code " << c;
  }
}

constexpr sexp_mode C = SEXP_MODE_CANONICAL;
constexpr sexp_mode A = SEXP_MODE_ADVANCED;
constexpr sexp_mode T = SEXP_MODE_TRANSPORT;

// Reads `input` token by token to the end, as the parser would drive the
// reader (canonical mode inside a transport block), and renders each token:
// atoms quoted, comments as ';' and the quoted text, '{' and '}' for the
// opening and end of a transport block, '$' for end of file.
std::string tokens(const std::string &input, sexp_mode mode, corvane_buffer *buffer,
                   size_t stream_buffer = kDefaultBuffer) {
  LoadedInput loaded(input, stream_buffer);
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

const TokenCase sequence_cases[] = {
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
    // Octal escapes: exactly three digits, at most 0377; \8 and \9 are digits.
    {"\"Zo\\353\"", A, "\"Zo\\xeb\" $"},
    {"\"\\000\\377\\0101\\8\\9\"", A, "\"\\x00\\xff\\x08189\" $"},
    {"3\"Zo\\353\"", A, "\"Zo\\xeb\" $"},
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

TEST(Tokens, Sequences) {
  for (const TokenCase &c : sequence_cases) {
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

struct TakenCase {
  std::string input;
  uint64_t taken;
};

// A token takes exactly its own bytes: the byte that shows a bare token or
// a comment to be over stays for the next token, and a delimiter, a string
// that closes itself and a verbatim atom leave the byte after them unread.
TEST(Tokens, InputTakenByFirstToken) {
  const TakenCase cases[] = {
      {"abc(", 3},  {"3:abcd", 5}, {"\"a\"b", 3}, {"#61#x", 4}, {"2#6162#x", 7},
      {";x\ny", 2}, {"{KA==}", 1}, {"{}", 1},     {"(", 1},     {")x", 1},
  };
  for (const TakenCase &c : cases) {
    for (size_t read_size : {kUnbuffered, kDefaultBuffer}) {
      LoadedInput loaded(c.input, read_size);
      Buffer buffer;
      sexp_get_token(&loaded.in, SEXP_MODE_ADVANCED, &buffer.b);
      EXPECT_EQ(sexp_input_where(&loaded.in).byte, c.taken) << c.input << " " << read_size;
    }
  }
}

TEST(Input, EmptyStreamIsEndOfFileAtOnce) {
  MemStream stream("");
  sexp_input in;
  sexp_input_init(&in, stream.file);
  Buffer buffer;
  sexp_get_token(&in, SEXP_MODE_ADVANCED, &buffer.b);
  EXPECT_EQ(in.token, SEXP_TOKEN_EOF);
  EXPECT_EQ(sexp_input_token_start(&in).byte, 0u);
}

struct DieCase {
  std::string input;
  sexp_mode mode;
  std::string message;
};

const DieCase refusal_cases[] = {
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
    // The end of "a" in sight, and room for it left by the atom before.
    {"3:abca(", C, "Encountered advanced string in canonical mode.\n"},
    {"{MzphYmNhKQ==}", A, "Encountered advanced string in canonical mode.\n"},  // 3:abca)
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
    {"\"\\1\"", A, "Invalid escape sequence.\n"},
    {"\"\\12\"", A, "Invalid escape sequence.\n"},
    {"\"\\128\"", A, "Invalid escape sequence.\n"},
    {"\"\\400\"", A, "Invalid escape sequence.\n"},
    {"\"\\7\"", A, "Invalid escape sequence.\n"},
    {"2\"\\0a\"", A, "Invalid escape sequence.\n"},
    {"\"\\01", A, "Unexpected end of file.\n"},
    {"\"\\x4g\"", A, "Invalid escape sequence.\n"},
    {"\"\\xg0\"", A, "Invalid escape sequence.\n"},
    {"\"\\x\"", A, "Invalid escape sequence.\n"},
    {"4294967296:", A, "String length too large.\n"},
    {"99999999999:", A, "String length too large.\n"},
    {"{MSM2MSM=}", A, "Coded string with length inside transport data.\n"},  // 1#61#
};

TEST(Tokens, Refusals) {
  for (const DieCase &c : refusal_cases) {
    Outcome o = without_position(run_child([&] { tokens(c.input, c.mode); }));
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
    Buffer buffer;
    sexp_get_token(&in, SEXP_MODE_ADVANCED, &buffer.b);
    return 0;
  });
  EXPECT_EQ(o, (Outcome{"", "Read error: Is a directory\n", 1}));
}

// What was written before a failed read still goes out, as before every
// error the input meets.
TEST(Input, ReadErrorHandsOnTheOutputFirst) {
  Outcome o = run_child([] {
    // A stream with no descriptor, so that no read is awaited first.
    cookie_io_functions_t failing = {};
    failing.read = [](void *, char *, size_t) -> ssize_t {
      errno = EIO;
      return -1;
    };
    FILE *stream = fopencookie(nullptr, "r", failing);
    if (!stream) return 2;
    sexp_input in;
    sexp_input_init(&in, stream);
    in.flush_output = [](void *) {
      fputs("(a)\n", stdout);
      fflush(stdout);
      return 0;
    };
    Buffer buffer;
    sexp_get_token(&in, SEXP_MODE_ADVANCED, &buffer.b);
    return 0;
  });
  EXPECT_EQ(o, (Outcome{"(a)\n", "Read error: Input/output error\n", 1}));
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

// Runs of bytes are taken straight from the stream's buffer where it holds
// them. With no buffer every byte comes through a call into the library, so
// the unbuffered run is the byte-by-byte reference that every buffer size,
// wherever its edges fall, must match: the same tokens, or the same error.

// Bytes of every value, in an order that is not the natural one.
std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>(i * 7 + 3);
  return s;
}

std::string base64(const std::string &raw) {
  std::string text(CORVANE_BASE64_ENCODE_LENGTH(raw.size()), '\0');
  corvane_armor_encode_state state;
  corvane_base64.encode_init(&state);
  auto *out = reinterpret_cast<uint8_t *>(text.data());
  size_t n = corvane_base64.encode_update(&state, out, raw.size(),
                                          reinterpret_cast<const uint8_t *>(raw.data()));
  n += corvane_base64.encode_final(&state, out + n);
  text.resize(n);
  return text;
}

std::string hex(const std::string &raw) {
  std::string text(2 * raw.size(), '\0');
  corvane_base16_encode_update(reinterpret_cast<uint8_t *>(text.data()), raw.size(),
                               reinterpret_cast<const uint8_t *>(raw.data()));
  return text;
}

// Coded text laid out as the writer does: lines of `width`, continuation
// lines indented.
std::string wrapped(const std::string &text, size_t width, size_t indent) {
  std::string out;
  for (size_t i = 0; i < text.size(); i += width) {
    if (i) out += "\n" + std::string(indent, ' ');
    out += text.substr(i, width);
  }
  return out;
}

struct ReadCase {
  std::string input;
  sexp_mode mode;
};

// Long atoms of every form the reader takes in runs, with the errors that can
// stop such a run in its middle or at its end.
std::vector<ReadCase> run_cases() {
  std::vector<ReadCase> cases;
  // Verbatim atoms around the string buffer's doublings and the stream
  // buffer's sizes; the token after each must follow undisturbed.
  for (size_t n : {63, 64, 65, 127, 128, 129, 4095, 4096, 4097, 70000})
    cases.push_back({std::to_string(n) + ":" + pattern(n) + "x", A});
  cases.push_back({"(3:abc5000:" + pattern(5000) + "1:z)", C});
  cases.push_back({"(a 5000:" + pattern(4999), A});  // end of file inside the atom
  cases.push_back({std::string(5, ' ') + "1234:" + pattern(1234), A});
  cases.push_back({"  429496729" + std::string(5, '6') + ":", A});  // too large
  const std::string raw = pattern(3000);
  const std::string b64 = wrapped(base64(raw), 64, 5), b16 = wrapped(hex(raw), 64, 3);
  for (const std::string &coded : {"|" + b64 + "|", "#" + b16 + "#"}) {
    const char d = coded[0];
    const std::string body = coded.substr(1, coded.size() - 2);
    cases.push_back({coded + "x", A});
    cases.push_back({"3000" + coded + "x", A});
    cases.push_back({"2999" + coded, A});            // too long
    cases.push_back({"3001" + coded, A});            // terminator before the length
    cases.push_back({d + body.substr(0, 2001), A});  // end of file inside the run
    cases.push_back({d + body.substr(0, 2001) + "!" + body.substr(2001) + d, A});
    cases.push_back(
        {"3000" + std::string(1, d) + body.substr(0, 1501) + "*" + body.substr(1501), A});
  }
  cases.push_back({"#" + hex(raw) + "a#", A});     // odd digit count
  cases.push_back({"|" + base64(raw) + "A|", A});  // unfinished group
  // Transport blocks: a verbatim atom in the decoded content, whole, cut
  // short by the block's end, or with a character the armor refuses.
  const std::string block = base64("(5000:" + pattern(5000) + ")");
  cases.push_back({"{" + wrapped(block, 72, 1) + "} a", A});
  cases.push_back({"{" + base64("(5000:" + pattern(100) + ")") + "}", A});
  cases.push_back({"{" + block.substr(0, 4000) + "!" + block.substr(4000) + "}", A});
  cases.push_back({"{" + block.substr(0, 4000), A});
  // Runs of white space, token characters, quoted characters between
  // escapes, and comments.
  std::string white, escaped;
  for (int i = 0; i < 1000; i++) white += " \t\r\n ", escaped += "abc\\n\\\"";
  cases.push_back({"(" + white + "a" + white + ")" + white, A});
  // Short tokens between indentations of every width around eight spaces.
  std::string indented = "(";
  for (size_t n = 0; n < 40; n++) indented += "t" + std::to_string(n) + "\n" + std::string(n, ' ');
  cases.push_back({indented + ")", A});
  cases.push_back({"\"" + std::string(5000, 'q') + "\" " + std::string(5000, 't') + "(", A});
  cases.push_back({std::string(5000, 't'), A});
  cases.push_back({"\"" + escaped + "\"x", A});
  cases.push_back({"\"" + std::string(5000, 'q'), A});  // end of file inside the string
  // Five bytes a repeat after escapes: exact, one short, one over.
  for (const char *length : {"5000", "4999", "5001"})
    cases.push_back({length + ("\"" + escaped + "\"x"), A});
  cases.push_back(
      {";" + std::string(5000, 'c') + "\r\n" + white + ";" + std::string(5000, 'd'), A});
  return cases;
}

// The tokens read from `input` on standard output, or how reading ended.
Outcome read_buffered(const std::string &input, sexp_mode mode, size_t stream_buffer,
                      corvane_realloc_func *grow = nullptr) {
  return run_child([&] {
    corvane_buffer buffer;
    if (grow)
      corvane_buffer_init_realloc(&buffer, nullptr, grow);
    else
      corvane_buffer_init(&buffer);
    std::string out = tokens(input, mode, &buffer, stream_buffer);
    fwrite(out.data(), 1, out.size(), stdout);
    corvane_buffer_clear(&buffer);
  });
}

void expect_same_whatever_the_buffer(const ReadCase &c, corvane_realloc_func *grow = nullptr) {
  Outcome bytewise = read_buffered(c.input, c.mode, kUnbuffered, grow);
  for (size_t size :
       {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{4096}, kDefaultBuffer}) {
    EXPECT_EQ(read_buffered(c.input, c.mode, size, grow), bytewise)
        << "stream buffer " << size << ", input of " << c.input.size() << " bytes "
        << quoted(reinterpret_cast<const uint8_t *>(c.input.data()),
                  std::min<size_t>(c.input.size(), 40));
  }
}

TEST(Tokens, SameWhateverTheStreamBuffer) {
  for (const TokenCase &c : sequence_cases) expect_same_whatever_the_buffer({c.input, c.mode});
  for (const DieCase &c : refusal_cases) expect_same_whatever_the_buffer({c.input, c.mode});
  for (const ReadCase &c : run_cases()) expect_same_whatever_the_buffer(c);
}

// Two rows pinned outright, so that the reference itself is checked.
TEST(Tokens, LongAtomsAndTheirErrors) {
  const std::string atom = pattern(70000);
  EXPECT_EQ(
      read_buffered("70000:" + atom + "x", A, kDefaultBuffer),
      (Outcome{quoted(reinterpret_cast<const uint8_t *>(atom.data()), atom.size()) + " \"x\" $", "",
               0}));
  EXPECT_EQ(
      read_buffered("(a 5000:" + pattern(4999), A, kDefaultBuffer),
      (Outcome{
          "",
          "Unexpected end of file.\ntreeform: at line 21, column 134 (byte 5007 of the input)\n",
          1}));
}

// Growth stops at 256 bytes of capacity.
void *capped_realloc(void *, void *p, size_t length) {
  if (length == 0) {
    free(p);
    return nullptr;
  }
  return length > 256 ? nullptr : realloc(p, length);
}

// An atom's buffer grows only when full and only for a byte already read: a
// run that outgrows it fails as the byte path fails, and one that ends first
// reports its own end, before or after a decoding error as the bytes come.
TEST(Tokens, FailedGrowthInARunComesWhereTheByteWouldCome) {
  const std::string b64 = base64(pattern(300));
  const DieCase cases[] = {
      {"1000:" + pattern(1000), A, "Virtual memory exhasuted.\n"},
      {"1000:" + pattern(200), A, "Unexpected end of file.\n"},
      {"|" + b64 + "|", A, "Virtual memory exhasuted.\n"},
      {"|" + b64.substr(0, 200), A, "Unexpected end of file in coded data.\n"},
      // Byte 257 is decoded from character 343.
      {"|" + b64.substr(0, 100) + "!" + b64.substr(100) + "|", A, "Invalid coded data.\n"},
      {"|" + b64.substr(0, 380) + "!" + b64.substr(380) + "|", A, "Virtual memory exhasuted.\n"},
  };
  for (const DieCase &c : cases) {
    EXPECT_EQ(without_position(read_buffered(c.input, c.mode, kDefaultBuffer, capped_realloc)),
              (Outcome{"", c.message, 1}))
        << c.input.substr(0, 20);
    expect_same_whatever_the_buffer({c.input, c.mode}, capped_realloc);
  }
}

}  // namespace
