// SPDX-License-Identifier: MIT
// For the MAC and key-derivation tests: byte strings as spans, and the rows
// of a committed vector fixture.
#ifndef TESTS_UNIT_KDF_HELPERS_H
#define TESTS_UNIT_KDF_HELPERS_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/hash/hash.h"
#include "tests/harness.h"
#include "tests/unit/der_bytes.h"

inline std::span<const uint8_t> span(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// A fixture field: hexadecimal bytes, "-" for none.
inline std::string field_bytes(const std::string &field) {
  return field == "-" ? std::string() : hex(field);
}

// The whitespace-separated fields of every line of tests/data/NAME that is
// neither empty nor a "#" comment.
inline std::vector<std::vector<std::string>> fixture_rows(const std::string &name) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream f(data_path(name));
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string w; fields >> w;) row.push_back(w);
    rows.push_back(row);
  }
  return rows;
}

inline const corvane_hash *hash_named(const std::string &name) {
  for (const corvane_hash *const *h = corvane_hashes; *h; h++)
    if (name == (*h)->name) return *h;
  return nullptr;
}

#endif
