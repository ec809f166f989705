// SPDX-License-Identifier: MIT
// What the key-integer tests share: a number record released on every
// path, and the rows of Python's modular-power fixture.
#ifndef TESTS_UNIT_BIGNUM_HELPERS_H
#define TESTS_UNIT_BIGNUM_HELPERS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ostrand/bignum.h"
#include "tests/harness.h"

// A number held in a record and released on every path.
struct Number {
  corvane_bignum x;
  explicit Number(const std::string &bytes = "") {
    corvane_bignum_init(&x);
    if (bytes.empty()) return;
    x.data = static_cast<uint8_t *>(malloc(bytes.size()));
    memcpy(x.data, bytes.data(), bytes.size());
    x.length = bytes.size();
  }
  ~Number() { corvane_bignum_clear(&x); }
  Number(const Number &) = delete;
  Number &operator=(const Number &) = delete;
  std::string bytes() const {
    return std::string(reinterpret_cast<const char *>(x.data), x.length);
  }
};

// Calls row(base, exponent, modulus, result, line), all in hexadecimal, for
// each line of powm_vectors.txt; fails the test when the file is missing,
// empty or malformed.
template <typename Row>
void for_each_powm_vector(Row row) {
  std::ifstream f(data_path("powm_vectors.txt"));
  ASSERT_TRUE(f) << "missing fixture";
  std::string line;
  size_t count = 0;
  while (std::getline(f, line)) {
    std::istringstream fields(line);
    std::string base, exponent, modulus, result;
    ASSERT_TRUE(fields >> base >> exponent >> modulus >> result) << line;
    row(base, exponent, modulus, result, line);
    count++;
  }
  EXPECT_GT(count, 0u);  // the file was read
}

#endif
