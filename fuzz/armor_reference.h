// SPDX-License-Identifier: MIT
// Slow coders written from the armors' stated rules alone, one character at
// a time, for the fuzz targets to hold the fast ones against: lower-case hex
// out, either case in; the standard base64 alphabet with '=' padding only as
// "xx==" or "xxx=" in the last group; white space exactly SP, HT, CR and LF
// anywhere in decoded text.
#ifndef FUZZ_ARMOR_REFERENCE_H
#define FUZZ_ARMOR_REFERENCE_H

#include <cstdint>
#include <string>
#include <vector>

namespace armor_reference {

using Bytes = std::vector<uint8_t>;

inline bool is_space(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline Bytes without_space(const Bytes &text) {
  Bytes kept;
  for (uint8_t c : text)
    if (!is_space(c)) kept.push_back(c);
  return kept;
}

inline const std::string kHexLower = "0123456789abcdef";
inline const std::string kHexUpper = "0123456789ABCDEF";
inline const std::string kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline Bytes base16_encode(const Bytes &data) {
  Bytes text;
  for (uint8_t b : data) {
    text.push_back(static_cast<uint8_t>(kHexLower[b / 16]));
    text.push_back(static_cast<uint8_t>(kHexLower[b % 16]));
  }
  return text;
}

inline int hex_value(uint8_t c) {
  for (int v = 0; v < 16; v++)
    if (c == kHexLower[v] || c == kHexUpper[v]) return v;
  return -1;
}

// False for a character that is neither a digit nor white space, or an odd
// number of digits.
inline bool base16_decode(const Bytes &text, Bytes *data) {
  Bytes digits = without_space(text);
  data->clear();
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = hex_value(digits[i]), low = hex_value(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    data->push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

inline Bytes base64_encode(const Bytes &data) {
  Bytes text;
  for (size_t i = 0; i < data.size(); i += 3) {
    size_t n = data.size() - i < 3 ? data.size() - i : 3;
    uint32_t group = 0;
    for (size_t k = 0; k < 3; k++) group = group * 256 + (k < n ? data[i + k] : 0);
    for (size_t k = 0; k < 4; k++) {
      uint32_t sextet = (group >> (18 - 6 * k)) % 64;
      text.push_back(k <= n ? static_cast<uint8_t>(kBase64[sextet]) : '=');
    }
  }
  return text;
}

inline int base64_value(uint8_t c) {
  size_t at = kBase64.find(static_cast<char>(c));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// Whole groups of four once white space is gone, '=' only as the last one
// or two characters of the last group; the bits under the padding are not
// data and may have any value.
inline bool base64_decode(const Bytes &text, Bytes *data) {
  Bytes chars = without_space(text);
  data->clear();
  if (chars.size() % 4) return false;
  for (size_t i = 0; i < chars.size(); i += 4) {
    const bool last = i + 4 == chars.size();
    size_t pad = 0;
    if (last && chars[i + 3] == '=') pad = chars[i + 2] == '=' ? 2 : 1;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; k++) {
      int v = k < 4 - pad ? base64_value(chars[i + k]) : 0;
      if (v < 0) return false;
      group = group * 64 + static_cast<uint32_t>(v);
    }
    for (size_t k = 0; k < 3 - pad; k++)
      data->push_back(static_cast<uint8_t>(group >> (16 - 8 * k)));
  }
  return true;
}

// Text near the coding of `data`: the reference encoding of a fuzz-chosen
// payload with fuzz-chosen edits, so that most texts are valid or broken in
// one place, where raw fuzz bytes would nearly always be refused at once.
// `alphabet` gives the characters an edit puts in besides white space and '='.
inline Bytes near_coding(const uint8_t *data, size_t size, Bytes (*encode)(const Bytes &),
                         const std::string &alphabet) {
  if (size == 0) return {};
  size_t length = data[0] < size - 1 ? data[0] : size - 1;
  Bytes text = encode(Bytes(data + 1, data + 1 + length));
  static const char kSpace[] = " \t\r\n";
  // Besides the alphabet: padding, white space, and characters close to
  // both (the other space characters, NUL, the high bit set).
  const std::string others = std::string("=\v\f\x00\x80\xff-_.:", 11) + kSpace;
  for (size_t i = 1 + length; i + 3 <= size; i += 3) {
    uint8_t op = data[i], value = data[i + 1];
    size_t at = text.empty() ? 0 : data[i + 2] % (text.size() + 1);
    uint8_t c = value & 0x80 ? static_cast<uint8_t>(others[value % others.size()])
                             : static_cast<uint8_t>(alphabet[value % alphabet.size()]);
    switch (op % 4) {
      case 0:  // a run of white space, as line breaks and indentation give
        for (int k = 0; k <= value % 8; k++)
          text.insert(text.begin() + static_cast<long>(at), kSpace[(value >> (k % 4)) % 4]);
        break;
      case 1:
        if (at < text.size()) text[at] = c;
        break;
      case 2:
        if (at < text.size()) text.erase(text.begin() + static_cast<long>(at));
        break;
      default:
        text.insert(text.begin() + static_cast<long>(at), c);
    }
  }
  return text;
}

}  // namespace armor_reference

#endif
