// SPDX-License-Identifier: MIT
// keyport's input side: BEGIN and END lines, blocks, line and file reading,
// in-place base64 decoding.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <string>

#include "tests/harness.h"
#include "tests/unit/der_bytes.h"
#include "tests/unit/memstream.h"
#include "tools/keyport/keyport.h"

using namespace std::string_literals;

namespace {

struct Start {
  int result;
  std::string label;
};

Start start(const std::string &line) {
  uint32_t offset = 99, length = 99;
  int r = match_pem_start(static_cast<uint32_t>(line.size()), bytes_of(line), &offset, &length);
  if (!r) {
    EXPECT_EQ(offset, 99u);
    EXPECT_EQ(length, 99u);
    return {0, ""};
  }
  EXPECT_EQ(offset, 11u);
  return {r, line.substr(offset, length)};
}

int end(const std::string &line, const std::string &label) {
  return match_pem_end(static_cast<uint32_t>(line.size()), bytes_of(line),
                       static_cast<uint32_t>(label.size()), bytes_of(label));
}

std::string text(const corvane_buffer &b, size_t offset, size_t length) {
  return std::string(reinterpret_cast<const char *>(b.contents) + offset, length);
}

}  // namespace

TEST(PemStart, Lines) {
  const std::pair<std::string, Start> cases[] = {
      {"-----BEGIN RSA PRIVATE KEY-----\n", {1, "RSA PRIVATE KEY"}},
      {"-----BEGIN RSA PRIVATE KEY-----\r\n", {1, "RSA PRIVATE KEY"}},
      {"-----BEGIN RSA PRIVATE KEY----- \t\v\f\r\n", {1, "RSA PRIVATE KEY"}},
      {"-----BEGIN RSA PRIVATE KEY-----", {1, "RSA PRIVATE KEY"}},
      // A space before the closing hyphens belongs to the label.
      {"-----BEGIN RSA PRIVATE KEY -----\n", {1, "RSA PRIVATE KEY "}},
      {"-----BEGIN  X-----\n", {1, " X"}},
      {"-----BEGIN X-----\n", {1, "X"}},  // 17 bytes: the shortest
      {"-----BEGIN -----\n", {0, ""}},    // 16 bytes: no label
      {"-----BEGIN ----\n", {0, ""}},
      {" -----BEGIN X-----\n", {0, ""}},
      {"-----BEGIN X----\n", {0, ""}},
      {"-----BEGIN X-----x\n", {0, ""}},
      {"-----BEGIN X-----\x01\n", {0, ""}},
      {"-----begin X-----\n", {0, ""}},
      {"-----BEGINX-----\n", {0, ""}},
      {"-----END X-----\n", {0, ""}},
      {"", {0, ""}},
      {"\n", {0, ""}},
  };
  for (const auto &[line, want] : cases) {
    Start got = start(line);
    EXPECT_EQ(got.result, want.result) << quoted(bytes_of(line), line.size());
    EXPECT_EQ(got.label, want.label) << quoted(bytes_of(line), line.size());
  }
}

TEST(PemEnd, Lines) {
  const std::string label = "RSA PRIVATE KEY";
  const std::pair<std::string, int> cases[] = {
      {"-----END RSA PRIVATE KEY-----\n", 1},
      {"-----END RSA PRIVATE KEY-----\r\n", 1},
      {"-----END RSA PRIVATE KEY-----  \t", 1},
      {"-----END DSA PRIVATE KEY-----\n", -1},
      {"-----END RSA PRIVATE KEYS-----\n", -1},
      {"-----END RSA PRIVATE KEY -----\n", -1},
      {"-----END RSA PRIVATE-----\n", -1},
      {"-----END X-----\n", -1},  // 15 bytes: the shortest END line
      {"-----END -----\n", 0},    // an empty label: body
      {"-----END RSA PRIVATE KEY\n", 0},
      {" -----END RSA PRIVATE KEY-----\n", 0},
      {"-----BEGIN RSA PRIVATE KEY-----\n", 0},
      {"MIIEowIBAAKCAQEAuK2z\n", 0},
      {"", 0},
  };
  for (const auto &[line, want] : cases)
    EXPECT_EQ(end(line, label), want) << quoted(bytes_of(line), line.size());
  EXPECT_EQ(end("-----END RSA PRIVATE KEY -----\n", "RSA PRIVATE KEY "), 1);
}

TEST(PemRead, LinesAndFiles) {
  MemStream s("one\ntwo\nlast");
  Buffer b;
  EXPECT_EQ(read_line(&b.b, s.file), 1);
  EXPECT_EQ(quoted(b.b), "\"one\\n\"");
  EXPECT_EQ(read_line(&b.b, s.file), 1);
  EXPECT_EQ(read_line(&b.b, s.file), -1);
  // A last line without a line feed stays appended.
  EXPECT_EQ(quoted(b.b), "\"one\\ntwo\\nlast\"");
  EXPECT_EQ(read_line(&b.b, s.file), -1);

  MemStream f("\x00\x01\n\xff rest"s);
  Buffer whole;
  ASSERT_EQ(corvane_buffer_putc(&whole.b, '>'), 1);
  EXPECT_EQ(read_file(&whole.b, f.file), 1);
  EXPECT_EQ(text(whole.b, 0, whole.b.size), ">\x00\x01\n\xff rest"s);
}

TEST(PemRead, ReadErrorIsReported) {
  TempDir dir;
  Outcome o = run_child([&] {
    FILE *stream = fopen(dir.path.c_str(), "rb");  // a directory: every read fails
    Buffer b;
    printf("%d %d", read_line(&b.b, stream), read_file(&b.b, stream));
    return 0;
  });
  EXPECT_EQ(o, (Outcome{"0 0", "Read failed: Is a directory\nRead failed: Is a directory\n", 0}));
}

// Offsets in the buffer are 32-bit, so reading stops, with a message, when
// it holds 2^32 - 1 bytes. The buffer is a reservation of that size of which
// only the last pages are touched.
TEST(PemRead, FourGibibytesAreTooMany) {
  const size_t reserved = size_t{UINT32_MAX} + 4096;
  void *map = mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const std::pair<bool, std::string> cases[] = {
      {true, "Input line too large: keyport reads lines below 4 GiB.\n"},
      {false, "Input too large: keyport reads objects below 4 GiB.\n"},
  };
  for (const auto &[line, message] : cases) {
    Outcome o = run_child([&, line = line] {
      MemStream s("abcdefgh\n");
      corvane_buffer b;
      corvane_buffer_init(&b);
      b.contents = static_cast<uint8_t *>(map);
      b.alloc = reserved;
      b.size = UINT32_MAX - 3;
      int r = line ? read_line(&b, s.file) : read_file(&b, s.file);
      printf("%d %zu %.3s", r, b.size, reinterpret_cast<char *>(b.contents) + UINT32_MAX - 3);
      return 0;
    });
    EXPECT_EQ(o, (Outcome{"0 4294967295 abc", message, 0})) << line;
  }
  munmap(map, reserved);
}

// The run's buffer keeps its bytes as it grows, and gives up its storage
// only wiped; running out of memory ends the run with status 1.
TEST(PemRead, KeyBuffer) {
  corvane_buffer b;
  key_buffer_init(&b);
  std::string bytes;
  for (int k = 0; k < 5000; k++) bytes += static_cast<char>(k * 7);
  for (char c : bytes) ASSERT_EQ(corvane_buffer_putc(&b, static_cast<uint8_t>(c)), 1);
  EXPECT_EQ(text(b, 0, b.size), bytes);
  corvane_buffer_clear(&b);
  EXPECT_EQ(b.contents, nullptr);
  // The sanitizer's allocator stops the process itself on so large a request.
  if (sanitized_build()) return;
  Outcome o = run_child([] {
    corvane_buffer huge;
    key_buffer_init(&huge);
    corvane_buffer_grow(&huge, SIZE_MAX / 2);
    return 0;
  });
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(reports_exhaustion(o.err)) << o.err;
}

namespace {

struct Block {
  int result;
  std::string label, body, after;  // `after`: the END line as left in the buffer
};

// Reads blocks from `input` until read_pem stops returning 1.
std::vector<Block> blocks(const std::string &input) {
  MemStream s(input);
  Buffer b;
  std::vector<Block> out;
  for (;;) {
    pem_frame f = {};
    int r = read_pem(&b.b, s.file, &f);
    if (r != 1) {
      out.push_back({r, "", "", ""});
      return out;
    }
    EXPECT_EQ(f.label_offset, 11u);
    EXPECT_EQ(b.b.contents[f.label_offset + f.label_length], 0);
    size_t end_at = f.body_offset + f.body_length;
    out.push_back({r, text(b.b, f.label_offset, f.label_length),
                   text(b.b, f.body_offset, f.body_length), text(b.b, end_at, b.b.size - end_at)});
  }
}

}  // namespace

TEST(PemBlocks, FoundInOrderWithTextAround) {
  std::vector<Block> got = blocks(
      "text before\n"
      "-----BEGIN A-----\n"
      "QUFB\n"
      "-----BEGIN B-----\n"  // inside a block: body
      "-----END -----\n"     // an empty label: body
      "-----END A-----\n"
      "between\n"
      "-----BEGIN RSA PRIVATE KEY-----  \r\n"
      "Proc-Type: 4,ENCRYPTED\r\n"
      "\r\n"
      "QkJC\r\n"
      "-----END RSA PRIVATE KEY-----\t\r\n"
      "after\n");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].result, 1);
  EXPECT_EQ(got[0].label, "A");
  EXPECT_EQ(got[0].body, "QUFB\n-----BEGIN B-----\n-----END -----\n");
  EXPECT_EQ(got[0].after, "-----END A-----\n");
  EXPECT_EQ(got[1].label, "RSA PRIVATE KEY");
  EXPECT_EQ(got[1].body, "Proc-Type: 4,ENCRYPTED\r\n\r\nQkJC\r\n");
  EXPECT_EQ(got[2].result, -1);
}

TEST(PemBlocks, EndsOfInput) {
  // No BEGIN line at all, DER bytes included, ends cleanly.
  for (std::string input :
       {""s, "no key here\n"s, hex("30 82 01 0a 02 82 01 01 00 c3 0a 0a"), "-----BEGIN -----\n"s,
        // A BEGIN line without a line feed is no line.
        "-----BEGIN A-----"s}) {
    std::vector<Block> got = blocks(input);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result, -1) << quoted(bytes_of(input), input.size());
  }
  // An END line without a line feed closes its block.
  std::vector<Block> got = blocks("-----BEGIN A-----\nQUFB\n-----END A-----  ");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body, "QUFB\n");
  EXPECT_EQ(got[0].after, "-----END A-----  ");
  EXPECT_EQ(got[1].result, -1);
}

TEST(PemBlocks, Failures) {
  const std::pair<std::string, std::string> cases[] = {
      {"-----BEGIN RSA PRIVATE KEY-----\nQUFB\n-----END DSA PRIVATE KEY-----\n",
       "PEM END line doesn't match BEGIN.\n"},
      {"-----BEGIN RSA PRIVATE KEY-----\nQUFB\n-----END RSA PRIVATE KEYS-----\n",
       "PEM END line doesn't match BEGIN.\n"},
      {"-----BEGIN RSA PRIVATE KEY -----\nQUFB\n-----END RSA PRIVATE KEY-----\n",
       "PEM END line doesn't match BEGIN.\n"},
      {"-----BEGIN A-----\nQUFB\n-----END B-----", "PEM END line doesn't match BEGIN.\n"},
      {"-----BEGIN A-----\nQUFB\n", "PEM END line missing.\n"},
      {"-----BEGIN A-----\nQUFB\n-----END A", "PEM END line missing.\n"},
      {"-----BEGIN A-----\n", "PEM END line missing.\n"},
  };
  for (const auto &[input, message] : cases) {
    Outcome o = run_child([&] {
      std::vector<Block> got = blocks(input);
      printf("%zu %d", got.size(), got.back().result);
    });
    EXPECT_EQ(o, (Outcome{"1 0", message, 0})) << input;
  }
}

TEST(PemDecode, InPlaceAtAnOffset) {
  Buffer b;
  std::string text_in = "head:QUJD\r\nREVG Rw==\n";
  ASSERT_EQ(corvane_buffer_write(&b.b, text_in.size(), bytes_of(text_in)), 1);
  uint32_t length = static_cast<uint32_t>(text_in.size()) - 5;
  EXPECT_EQ(decode_base64(&b.b, 5, &length), 1);
  ASSERT_EQ(length, 7u);
  EXPECT_EQ(text(b.b, 0, 12), "head:ABCDEFG");
  EXPECT_EQ(b.b.size, text_in.size());  // the buffer's size is not touched

  Buffer empty;
  uint32_t zero = 0;
  EXPECT_EQ(decode_base64(&empty.b, 0, &zero), 1);
  EXPECT_EQ(zero, 0u);
}

TEST(PemDecode, RefusedText) {
  for (std::string bad : {"QUJD!"s, "QUJ"s, "QQ==QUJD"s, "Proc-Type: 4,ENCRYPTED\n"s}) {
    Outcome o = run_child([&] {
      Buffer b;
      corvane_buffer_write(&b.b, bad.size(), bytes_of(bad));
      uint32_t length = static_cast<uint32_t>(bad.size());
      return decode_base64(&b.b, 0, &length);
    });
    EXPECT_EQ(o, (Outcome{"", "Invalid base64 date.\n", 0})) << bad;
  }
}
