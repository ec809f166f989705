// SPDX-License-Identifier: MIT
// In-memory input streams and a readable rendering of byte strings, and loaded
// readers, shared by the reader and parser tests.
#ifndef TESTS_UNIT_MEMSTREAM_H
#define TESTS_UNIT_MEMSTREAM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "corvane/buffer.h"
#include "tests/harness.h"
#include "tools/sexp/input.h"

// How much the reader takes from the stream in one read: all its buffer
// holds, or a single byte, the byte-by-byte reference.
constexpr size_t kDefaultBuffer = SIZE_MAX;
constexpr size_t kUnbuffered = 1;

// A read-only stream over its own copy of `bytes`.
struct MemStream {
  std::string bytes;
  FILE *file;
  explicit MemStream(std::string b)
      : bytes(std::move(b)), file(fmemopen(bytes.data(), bytes.size(), "r")) {}
  ~MemStream() { fclose(file); }
  MemStream(const MemStream &) = delete;
  MemStream &operator=(const MemStream &) = delete;
};

// A reader over an in-memory stream that reads at most `read_size` bytes at
// a time.
struct LoadedInput {
  MemStream stream;
  sexp_input in;
  explicit LoadedInput(std::string bytes, size_t read_size = kDefaultBuffer)
      : stream(std::move(bytes)) {
    sexp_input_init(&in, stream.file);
    if (read_size < in.capacity) in.capacity = read_size;
  }
};

// The outcome with the line that says where an input error is found taken
// off its standard error, for tests of the messages alone.
inline Outcome without_position(Outcome o) {
  size_t at = o.err.find("treeform: at line ");
  if (at != std::string::npos && (at == 0 || o.err[at - 1] == '\n')) o.err.erase(at);
  return o;
}

// A buffer with the library's default allocation, released on scope exit.
struct Buffer {
  corvane_buffer b;
  Buffer() { corvane_buffer_init(&b); }
  ~Buffer() { corvane_buffer_clear(&b); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
};

// The bytes in double quotes, with C escapes for quotes, backslashes and
// anything unprintable.
inline std::string quoted(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "\"";
  for (size_t i = 0; i < n; i++) {
    uint8_t c = p[i];
    switch (c) {
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          s += static_cast<char>(c);
        } else {
          s += "\\x";
          s += digits[c >> 4];
          s += digits[c & 15];
        }
    }
  }
  return s + "\"";
}

inline std::string quoted(const corvane_buffer &b) {
  return quoted(b.contents, b.size);
}

#endif
