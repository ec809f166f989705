// SPDX-License-Identifier: MIT
// Hexadecimal helpers and the fixture of tests/data/cipher_vectors.txt (made
// by cipher_vectors.py with an independent implementation), shared by the
// cipher and MAC tests.
#ifndef TESTS_UNIT_CIPHER_VECTORS_H
#define TESTS_UNIT_CIPHER_VECTORS_H

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

using bytes = std::vector<uint8_t>;

inline bytes unhex(const std::string &s) {
  bytes out;
  if (s == "-") return out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string hex(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) s += digits[p[i] >> 4], s += digits[p[i] & 15];
  return s;
}
inline std::string hex(const bytes &b) {
  return hex(b.data(), b.size());
}

struct CipherVector {
  std::string name;
  bytes key, iv, aad, plain, cipher, tag;
};

// The fixture's vectors named `name`.
inline std::vector<CipherVector> cipher_vectors(const std::string &name) {
  std::ifstream in(data_path("cipher_vectors.txt"));
  std::vector<CipherVector> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string n, k, iv, aad, p, c, t;
    fields >> n >> k >> iv >> aad >> p >> c >> t;
    if (n == name)
      out.push_back({n, unhex(k), unhex(iv), unhex(aad), unhex(p), unhex(c), unhex(t)});
  }
  return out;
}

// Deterministic bytes for the property tests.
inline bytes pattern(size_t n, unsigned seed) {
  bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b[i] = uint8_t(x >> 24);
  }
  return b;
}

#endif
