#include "tools/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/armor.h"
#include "tests/harness.h"

namespace {

// A writer on a memory stream.
struct Sink {
  char *buf = nullptr;
  size_t len = 0;
  FILE *file;
  sexp_output out;

  explicit Sink(uint32_t width = 72, int hex_atoms = 0) {
    file = open_memstream(&buf, &len);
    sexp_output_init(&out, file, width, hex_atoms);
  }
  ~Sink() {
    fclose(file);
    free(buf);
  }
  std::string text() {
    fflush(file);
    return std::string(buf, len);
  }
  void put(const std::string &s) {
    sexp_put_data(&out, static_cast<uint32_t>(s.size()),
                  reinterpret_cast<const uint8_t *>(s.data()));
  }
  void put_string(sexp_mode mode, const std::string &s) {
    corvane_buffer b;
    corvane_buffer_init(&b);
    corvane_buffer_write(&b, s.size(), reinterpret_cast<const uint8_t *>(s.data()));
    sexp_put_string(&out, mode, &b);
    corvane_buffer_clear(&b);
  }
};

// A hash whose "digest" is the bytes it was fed (zero-padded to 20), so a
// digest line shows exactly what reached the hash.
struct record_ctx {
  uint8_t bytes[20];
  size_t n;
};
void record_init(void *ctx) {
  static_cast<record_ctx *>(ctx)->n = 0;
}
void record_update(void *ctx, size_t length, const uint8_t *data) {
  auto *r = static_cast<record_ctx *>(ctx);
  for (size_t i = 0; i < length; i++)
    if (r->n < sizeof r->bytes) r->bytes[r->n++] = data[i];
}
void record_digest(void *ctx, size_t length, uint8_t *digest) {
  auto *r = static_cast<record_ctx *>(ctx);
  for (size_t i = 0; i < length; i++) digest[i] = i < r->n ? r->bytes[i] : 0;
  r->n = 0;
}
const corvane_hash recording_hash = {"record",    sizeof(record_ctx), 20,           64,
                                     record_init, record_update,      record_digest};

struct StringCase {
  sexp_mode mode;
  int hex_atoms;
  std::string atom;
  std::string written;
};

TEST(PutString, FormsByModeAndContent) {
  const StringCase cases[] = {
      {SEXP_MODE_ADVANCED, 0, "", "\"\""},
      {SEXP_MODE_CANONICAL, 0, "", "0:"},
      {SEXP_MODE_TRANSPORT, 0, "", "0:"},
      {SEXP_MODE_ADVANCED, 0, "abc", "abc"},
      {SEXP_MODE_CANONICAL, 0, "abc", "3:abc"},
      {SEXP_MODE_CANONICAL, 0, std::string("\0\xff(", 3), std::string("3:\0\xff(", 5)},
      // Token characters only, but a leading digit would read back as a length.
      {SEXP_MODE_ADVANCED, 0, "123", "\"123\""},
      {SEXP_MODE_ADVANCED, 0, "a1", "a1"},
      {SEXP_MODE_ADVANCED, 0, "-1", "-1"},
      {SEXP_MODE_ADVANCED, 0, ":x=_*+./", ":x=_*+./"},
      {SEXP_MODE_ADVANCED, 0, "a b", "\"a b\""},
      {SEXP_MODE_ADVANCED, 0, "~", "\"~\""},
      {SEXP_MODE_ADVANCED, 0, "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {SEXP_MODE_ADVANCED, 0, "a\"b\\c", "\"a\\\"b\\\\c\""},
      // Bytes with no escape letter force the coded form.
      {SEXP_MODE_ADVANCED, 0, "\x0b", "|Cw==|"},
      {SEXP_MODE_ADVANCED, 0, std::string("\0", 1), "|AA==|"},
      {SEXP_MODE_ADVANCED, 0, "a\x7f", "|YX8=|"},
      {SEXP_MODE_ADVANCED, 0, "\x80xy", "|gHh5|"},
      {SEXP_MODE_ADVANCED, 1, "a\xff", "#61ff#"},
      {SEXP_MODE_ADVANCED, 1, "abc", "abc"},
      {SEXP_MODE_CANONICAL, 1, "\xff", "1:\xff"},
  };
  for (const StringCase &c : cases) {
    Sink s(72, c.hex_atoms);
    s.put_string(c.mode, c.atom);
    EXPECT_EQ(s.text(), c.written) << "mode " << c.mode << " atom \"" << c.atom << "\"";
  }
}

TEST(PutLength, DecimalWithoutLeadingZeros) {
  const std::pair<uint32_t, std::string> cases[] = {
      {0, "0"}, {9, "9"}, {10, "10"}, {1000000000, "1000000000"}, {4294967295u, "4294967295"}};
  for (const auto &[length, digits] : cases) {
    Sink s;
    sexp_put_length(&s.out, length);
    EXPECT_EQ(s.text(), digits);
  }
}

TEST(Newline, IndentsAndSetsColumn) {
  Sink s;
  s.put("ab");
  EXPECT_EQ(s.out.column, 2u);
  sexp_put_newline(&s.out, 3);
  EXPECT_EQ(s.out.column, 3u);
  s.put("c");
  EXPECT_EQ(s.text(), "ab\n   c");
  EXPECT_EQ(s.out.column, 4u);
}

TEST(SoftNewline, AbsorbsOnlyAnImmediateNewline) {
  {
    Sink s;
    sexp_put_soft_newline(&s.out, 2);
    sexp_put_newline(&s.out, 5);
    EXPECT_EQ(s.text(), "\n  ");
    EXPECT_EQ(s.out.column, 2u);
    // Absorbed once: the next request breaks the line again.
    sexp_put_newline(&s.out, 0);
    EXPECT_EQ(s.text(), "\n  \n");
  }
  {
    Sink s;
    sexp_put_soft_newline(&s.out, 2);
    s.put("x");
    sexp_put_newline(&s.out, 0);
    EXPECT_EQ(s.text(), "\n  x\n");
  }
  {
    Sink s;
    sexp_put_soft_newline(&s.out, 1);
    sexp_put_soft_newline(&s.out, 4);
    sexp_put_newline(&s.out, 0);
    EXPECT_EQ(s.text(), "\n ");
  }
}

struct BreakCase {
  std::string before;  // written to the stream before the run starts
  uint32_t width;
  const corvane_armor *armor;
  std::string data;
  std::string written;
};

std::string bytes_upto(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += static_cast<char>(i);
  return s;
}

TEST(CodedRun, BreaksAtWidthButNotBeforeTenTextBytes) {
  const std::string a71(71, 'A');
  const std::string prefix80(80, '.');
  const BreakCase cases[] = {
      // Transport-style run after "{": 200 zero bytes are 266 text bytes plus
      // the closing "A=", which follow the last text byte past the width.
      {"{", 72, &corvane_base64, std::string(200, '\0'),
       "{" + a71 + "\n " + a71 + "\n " + a71 + "\n " + std::string(53, 'A') + "A="},
      // Run starting at column 3 with width 5: breaks at column 13.
      {"abc", 5, &corvane_base16, bytes_upto(12), "abc0001020304\n   0506070809\n   0a0b"},
      // Started past the width: still 10 text bytes before the first break.
      {prefix80, 72, &corvane_base16, bytes_upto(6),
       prefix80 + "0001020304\n" + std::string(80, ' ') + "05"},
      // No break after the last text byte, only before a further one.
      {"", 10, &corvane_base16, bytes_upto(5), "0001020304"},
      {"", 10, &corvane_base16, bytes_upto(6), "0001020304\n05"},
      {"", 0, &corvane_base16, std::string(100, '\x11'), std::string(200, '1')},
  };
  for (const BreakCase &c : cases) {
    Sink s(c.width);
    s.put(c.before);
    sexp_put_code_start(&s.out, c.armor);
    s.put(c.data);
    sexp_put_code_end(&s.out);
    EXPECT_EQ(s.text(), c.written) << "width " << c.width << " after \"" << c.before << "\"";
    EXPECT_EQ(s.out.coding, nullptr);
  }
}

TEST(CodedRun, ColumnFollowsTheTextAndBreaks) {
  Sink s(12);
  s.put("ab");
  sexp_put_code_start(&s.out, &corvane_base16);
  s.put(bytes_upto(7));  // 14 digits: 10 on the first line, 4 after the indent
  sexp_put_code_end(&s.out);
  EXPECT_EQ(s.text(), "ab0001020304\n  0506");
  EXPECT_EQ(s.out.column, 6u);
}

TEST(Hash, BytesOutsideCodedRunsReachOnlyTheHash) {
  Sink s(0);
  record_ctx ctx;
  sexp_output_hash_init(&s.out, &recording_hash, &ctx);
  s.put_string(SEXP_MODE_CANONICAL, "ab");
  EXPECT_EQ(s.text(), "");
  EXPECT_EQ(s.out.column, 0u);
  sexp_put_newline(&s.out, 2);  // newlines and indentation go to the stream
  // A coded run's text goes to the stream, its closing bytes ("Q==") to the hash.
  s.put("|");
  sexp_put_code_start(&s.out, &corvane_base64);
  s.put("a");
  sexp_put_code_end(&s.out);
  s.put("|");
  EXPECT_EQ(s.text(), "\n  Y");
  sexp_put_digest(&s.out);
  EXPECT_EQ(s.text(), "\n  Y323a61627c513d3d7c" + std::string(22, '0'));
  // The digest left the context ready for the next expression.
  sexp_put_newline(&s.out, 0);
  s.put("z");
  sexp_put_digest(&s.out);
  EXPECT_EQ(s.text().substr(s.text().rfind('\n') + 1), "7a" + std::string(38, '0'));
}

TEST(Hash, DigestLinesAreBrokenAtTheWidth) {
  const std::pair<uint32_t, std::string> cases[] = {
      {0, "6162636465666768696a6b6c6d6e6f7071727374\n"},
      {16, "6162636465666768\n696a6b6c6d6e6f70\n71727374\n"},
      // A width below 10 still leaves 10 digits per line.
      {4, "6162636465\n666768696a\n6b6c6d6e6f\n7071727374\n"},
  };
  for (const auto &[width, written] : cases) {
    Sink s(width);
    record_ctx ctx;
    sexp_output_hash_init(&s.out, &recording_hash, &ctx);
    s.put("abcdefghijklmnopqrst");
    sexp_put_digest(&s.out);
    sexp_put_newline(&s.out, 0);
    EXPECT_EQ(s.text(), written) << "width " << width;
  }
}

TEST(Hash, DigestOfNothingIsTheEmptyMessage) {
  Sink s;
  record_ctx ctx;
  sexp_output_hash_init(&s.out, &recording_hash, &ctx);
  sexp_put_digest(&s.out);
  EXPECT_EQ(s.text(), std::string(40, '0'));
}

TEST(PutRawChar, WriteFailureDies) {
  Outcome o = run_child([] {
    FILE *f = fopen("/dev/full", "w");
    setvbuf(f, nullptr, _IONBF, 0);
    sexp_output out;
    sexp_output_init(&out, f, 72, 0);
    sexp_put_char(&out, 'a');
    return 0;
  });
  EXPECT_EQ(o, (Outcome{"", "Write failed: No space left on device\n", 1}));
}

TEST(PutString, AtomBeyondThirtyTwoBitsDiesInEveryMode) {
  for (sexp_mode mode : {SEXP_MODE_CANONICAL, SEXP_MODE_ADVANCED}) {
    Outcome o = run_child([mode] {
      // Never read: the length alone settles it.
      static uint8_t byte = 'a';
      corvane_buffer b;
      corvane_buffer_init(&b);
      b.contents = &byte;
      b.size = size_t{1} << 32;
      sexp_output out;
      sexp_output_init(&out, stdout, 72, 0);
      sexp_put_string(&out, mode, &b);
      return 0;
    });
    EXPECT_EQ(o, (Outcome{"", "Atom too long.\n", 1})) << "mode " << mode;
  }
}

}  // namespace
