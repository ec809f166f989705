// SPDX-License-Identifier: MIT
// In-memory input streams and a readable rendering of byte strings, and loaded
// readers, shared by the reader and parser tests.
#ifndef TESTS_UNIT_MEMSTREAM_H
#define TESTS_UNIT_MEMSTREAM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "crypto/buffer.h"
#include "tools/input.h"

// Stream buffer sizes for MemStream: the C library's own choice, or none at
// all, so that every byte is read by a call into the library.
constexpr size_t kDefaultBuffer = SIZE_MAX;
constexpr size_t kUnbuffered = 0;

// A read-only stream over its own copy of `bytes`, buffered in
// `buffer_size` bytes.
struct MemStream {
  std::string bytes;
  std::vector<char> buffer;
  FILE *file;
  explicit MemStream(std::string b, size_t buffer_size = kDefaultBuffer)
      : bytes(std::move(b)), file(fmemopen(bytes.data(), bytes.size(), "r")) {
    if (buffer_size == kUnbuffered) {
      setvbuf(file, nullptr, _IONBF, 0);
    } else if (buffer_size != kDefaultBuffer) {
      buffer.resize(buffer_size);
      setvbuf(file, buffer.data(), _IOFBF, buffer_size);
    }
  }
  ~MemStream() { fclose(file); }
  MemStream(const MemStream &) = delete;
  MemStream &operator=(const MemStream &) = delete;
};

// A reader over an in-memory stream, its first character loaded as the
// driver does before the first token.
struct LoadedInput {
  MemStream stream;
  sexp_input in;
  explicit LoadedInput(std::string bytes, size_t buffer_size = kDefaultBuffer)
      : stream(std::move(bytes), buffer_size) {
    sexp_input_init(&in, stream.file);
    sexp_get_char(&in);
  }
};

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
