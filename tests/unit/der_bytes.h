// SPDX-License-Identifier: MIT
// Hand-written DER for tests: bytes from hexadecimal text, and elements
// built from a tag and contents with the length in its minimal form.
#ifndef TESTS_UNIT_DER_BYTES_H
#define TESTS_UNIT_DER_BYTES_H

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

// "30 03 02 01 05" -> those five bytes; anything but hex digits is skipped.
inline std::string hex(const std::string &text) {
  std::string out, digits;
  for (char c : text) {
    if (!isxdigit(static_cast<unsigned char>(c))) continue;
    digits += c;
    if (digits.size() == 2) {
      out += static_cast<char>(strtol(digits.c_str(), nullptr, 16));
      digits.clear();
    }
  }
  return out;
}

// The reverse: bytes to lower-case hexadecimal, no separators.
inline std::string to_hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string tlv(uint8_t tag, const std::string &contents) {
  std::string out(1, static_cast<char>(tag));
  size_t n = contents.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    std::string octets;
    for (; n; n >>= 8) octets.insert(octets.begin(), static_cast<char>(n & 0xff));
    out += static_cast<char>(0x80 | octets.size());
    out += octets;
  }
  return out + contents;
}

inline std::string cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string &p : parts) out += p;
  return out;
}

inline std::string der_seq(std::initializer_list<std::string> parts) {
  return tlv(0x30, cat(parts));
}
// An INTEGER with the given contents, written in hexadecimal.
inline std::string der_int(const std::string &contents_hex) {
  return tlv(0x02, hex(contents_hex));
}
inline std::string der_null() {
  return tlv(0x05, "");
}
inline std::string der_oid(const std::string &contents_hex) {
  return tlv(0x06, hex(contents_hex));
}
// A BIT STRING without unused bits carrying `contents`.
inline std::string der_bits(const std::string &contents) {
  return tlv(0x03, std::string(1, '\0') + contents);
}

inline const uint8_t *bytes_of(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}

#endif
