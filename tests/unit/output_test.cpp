// SPDX-License-Identifier: MIT
#include "tools/sexp/output.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/armor/armor.h"
#include "tests/harness.h"

namespace {

// Chunk sizes for Sink: the writer's own, or a single byte.
constexpr size_t kDefaultBuffer = SIZE_MAX;
constexpr size_t kUnbuffered = 1;

// A writer on a stream whose bytes are collected in memory, written out in
// chunks of `buffer_size` bytes.
struct Sink {
  std::string written;
  FILE *file;
  sexp_output out;

  static ssize_t collect(void *cookie, const char *data, size_t n) {
    static_cast<Sink *>(cookie)->written.append(data, n);
    return static_cast<ssize_t>(n);
  }

  explicit Sink(uint32_t width = 72, int hex_atoms = 0, size_t buffer_size = kDefaultBuffer) {
    file = fopencookie(this, "w", {nullptr, collect, nullptr, nullptr});
    sexp_output_init(&out, file, width, hex_atoms);
    if (buffer_size < out.capacity) out.capacity = buffer_size;
  }
  ~Sink() { fclose(file); }
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;
  std::string text() {
    sexp_output_flush(&out);
    return written;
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
const corvane_hash recording_hash = {"record",      sizeof(record_ctx), 20,     64, record_init,
                                     record_update, record_digest,      nullptr};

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
  const std::pair<uint32_t, std::string> cases[] = {{0, "0"},
                                                    {9, "9"},
                                                    {10, "10"},
                                                    {99, "99"},
                                                    {100, "100"},
                                                    {1005, "1005"},
                                                    {12345, "12345"},
                                                    {1000000000, "1000000000"},
                                                    {4294967295u, "4294967295"}};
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

// In hashing mode everything meant for the stream, newlines, indentation and
// coded text included, feeds the hash and moves the column as on the
// stream; only digest lines are written.
TEST(Hash, AnExpressionsTextFeedsTheHashAndOnlyDigestLinesAreWritten) {
  const std::string first = "323a61620a20207c59513d3d7c" + std::string(14, '0') + "\n";
  // Whatever the chunk size, and though flushes come amid an expression.
  for (size_t buffer_size : {kDefaultBuffer, kUnbuffered, size_t{5}}) {
    Sink s(0, 0, buffer_size);
    record_ctx ctx;
    sexp_output_hash_init(&s.out, &recording_hash, &ctx);
    s.put_string(SEXP_MODE_CANONICAL, "ab");
    EXPECT_EQ(s.out.column, 4u);
    sexp_put_newline(&s.out, 2);
    s.put("|");
    sexp_put_code_start(&s.out, &corvane_base64);
    s.put("a");
    sexp_put_code_end(&s.out);
    s.put("|");
    EXPECT_EQ(s.text(), "");
    EXPECT_EQ(s.out.column, 8u);
    sexp_put_digest(&s.out);  // of "2:ab\n  |YQ==|"
    EXPECT_EQ(s.out.column, 0u);
    // The digest left the context ready for the next expression.
    s.put("z");
    EXPECT_EQ(s.text(), first) << buffer_size;
    s.put("y");
    sexp_put_digest(&s.out);
    EXPECT_EQ(s.text(), first + "7a79" + std::string(36, '0') + "\n") << buffer_size;
  }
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
    // The hashed text leaves the column at 20; the digest line starts at 0.
    s.put("abcdefghijklmnopqrst");
    sexp_put_digest(&s.out);
    EXPECT_EQ(s.text(), written) << "width " << width;
  }
}

TEST(Hash, DigestOfNothingIsTheEmptyMessage) {
  Sink s;
  record_ctx ctx;
  sexp_output_hash_init(&s.out, &recording_hash, &ctx);
  sexp_put_digest(&s.out);
  EXPECT_EQ(s.text(), std::string(40, '0') + "\n");
}

TEST(PutRawChar, WriteFailureDies) {
  Outcome o = run_child([] {
    FILE *f = fopen("/dev/full", "w");
    sexp_output out;
    sexp_output_init(&out, f, 72, 0);
    out.capacity = 1;  // the second byte finds the buffer full
    sexp_put_char(&out, 'a');
    sexp_put_char(&out, 'b');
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

// sexp_put_data hands a run to the encoder, the hash or the stream in one
// go; it must leave exactly what sexp_put_char byte by byte leaves, in every
// state of the writer and whatever the stream's buffer.
struct RouteState {
  const corvane_armor *armor;  // coded run in force, or none
  bool hash;
  uint32_t width;
  std::string before;  // written to the stream first
  bool soft;           // then a soft newline, still pending
};

std::string route(const RouteState &st, const std::string &data, bool bulk, size_t buffer_size) {
  Sink s(st.width, 0, buffer_size);
  std::vector<uint8_t> ctx(corvane_sha1.context_size);
  s.put(st.before);
  if (st.soft) sexp_put_soft_newline(&s.out, 2);
  if (st.hash) sexp_output_hash_init(&s.out, &corvane_sha1, ctx.data());
  if (st.armor) sexp_put_code_start(&s.out, st.armor);
  if (bulk) {
    s.put(data);
  } else {
    for (char c : data) sexp_put_char(&s.out, static_cast<uint8_t>(c));
  }
  // Inside a coded run the column counts text only once the encoder has had
  // the bytes, so it is compared after the run.
  if (st.armor) sexp_put_code_end(&s.out);
  std::string state = " column " + std::to_string(s.out.column) + " soft " +
                      std::to_string(s.out.soft_newline_pending);
  // The digest shows what reached the hash, closing bytes included.
  if (st.hash) sexp_put_digest(&s.out);
  return s.text() + state;
}

TEST(PutData, SameAsByteByByteInEveryState) {
  const std::string data = bytes_upto(256) + bytes_upto(256) + bytes_upto(256) + bytes_upto(256);
  std::vector<RouteState> states;
  for (const corvane_armor *armor :
       {(const corvane_armor *)nullptr, &corvane_base16, &corvane_base64})
    for (bool hash : {false, true})
      for (uint32_t width : {0u, 5u, 72u})
        for (const std::string &before : {std::string(), std::string("abc"), std::string(80, '.')})
          for (bool soft : {false, true}) states.push_back({armor, hash, width, before, soft});
  for (const RouteState &st : states) {
    for (size_t n : {0, 1, 2, 3, 4, 383, 384, 385, 1000}) {
      std::string piece = data.substr(0, n);
      std::string bytewise = route(st, piece, false, kDefaultBuffer);
      for (size_t buffer_size : {kDefaultBuffer, kUnbuffered, size_t{1}, size_t{16}}) {
        ASSERT_EQ(route(st, piece, true, buffer_size), bytewise)
            << (st.armor ? st.armor->name : "plain") << (st.hash ? " hash" : "") << " width "
            << st.width << " after " << st.before.size() << (st.soft ? " soft" : "") << ", " << n
            << " bytes, stream buffer " << buffer_size;
      }
    }
  }
}

// Where an atom's whole canonical form fits the stream's buffer it is placed
// there at once; wherever the buffer's edge falls, the text is the same.
TEST(PutString, SameWhateverTheStreamBuffer) {
  const std::string binary = bytes_upto(256);
  const std::string atoms[] = {"", "a", "abc", "12", "a b\t\"\\", binary, binary + binary + binary};
  for (size_t before : {0, 1, 7, 15}) {
    for (const std::string &atom : atoms) {
      for (sexp_mode mode : {SEXP_MODE_CANONICAL, SEXP_MODE_ADVANCED}) {
        std::string expected;
        for (size_t buffer_size :
             {kUnbuffered, size_t{1}, size_t{16}, size_t{300}, kDefaultBuffer}) {
          Sink s(72, 0, buffer_size);
          s.put(std::string(before, '.'));
          s.put_string(mode, atom);
          s.put_string(mode, atom);
          std::string text = s.text() + " column " + std::to_string(s.out.column);
          if (expected.empty()) expected = text;
          EXPECT_EQ(text, expected) << "mode " << mode << ", " << atom.size() << " bytes after "
                                    << before << ", stream buffer " << buffer_size;
        }
      }
    }
  }
}

// An atom in the coded form, taken whole where it fits the stream's buffer,
// is laid out as its coded run lays it out: the same line breaks and
// indentation, and the same column after it.
TEST(PutString, CodedAtomIsLaidOutAsItsRun) {
  const std::string binary = bytes_upto(256) + bytes_upto(256);
  for (int hex : {0, 1})
    for (uint32_t width : {0u, 5u, 12u, 72u})
      for (size_t before : {0, 3, 80})
        for (size_t n : {1, 2, 3, 4, 29, 30, 31, 100, 2048, 2049})
          for (size_t buffer_size : {size_t{300}, kDefaultBuffer}) {
            std::string atom;
            while (atom.size() < n) atom += binary;
            atom.resize(n);
            Sink run(width, hex, buffer_size), whole(width, hex, buffer_size);
            for (Sink *s : {&run, &whole}) s->put(std::string(before, '.'));
            run.put(hex ? "#" : "|");
            sexp_put_code_start(&run.out, hex ? &corvane_base16 : &corvane_base64);
            run.put(atom);
            sexp_put_code_end(&run.out);
            run.put(hex ? "#" : "|");
            whole.put_string(SEXP_MODE_ADVANCED, atom);
            EXPECT_EQ(whole.text(), run.text()) << (hex ? "hex" : "base64") << " width " << width
                                                << " after " << before << ", " << n << " bytes";
            EXPECT_EQ(whole.out.column, run.out.column);
          }
}

// A write that fails inside a run fails where the same bytes one by one
// would: the file holds the same bytes and the message is the same.
TEST(PutData, WriteFailureInARunLeavesWhatByteByByteLeaves) {
  TempDir dir;
  const std::string data = std::string(3000, 'a') + bytes_upto(256) + std::string(30000, 'z');
  std::string written[2];
  for (bool bulk : {false, true}) {
    std::string path = dir.file(bulk ? "bulk" : "bytes");
    Outcome o = run_child([&] {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {10000, 10000};
      setrlimit(RLIMIT_FSIZE, &limit);
      FILE *f = fopen(path.c_str(), "w");
      if (!f) return 2;
      sexp_output out;
      sexp_output_init(&out, f, 0, 0);
      out.capacity = 4096;  // several chunks before the limit
      sexp_put_char(&out, '(');
      auto *p = reinterpret_cast<const uint8_t *>(data.data());
      if (bulk)
        sexp_put_data(&out, static_cast<uint32_t>(data.size()), p);
      else
        for (size_t i = 0; i < data.size(); i++) sexp_put_char(&out, p[i]);
      return 0;
    });
    EXPECT_EQ(o, (Outcome{"", "Write failed: File too large\n", 1})) << "bulk " << bulk;
    written[bulk] = read_file(path);
  }
  EXPECT_EQ(written[true], written[false]);
  EXPECT_EQ(written[true], ("(" + data).substr(0, written[true].size()));
}

}  // namespace
