// SPDX-License-Identifier: MIT
// The constant-time key integer arithmetic: the power against the fixture
// of Python's results, and every operation against the variable-time code
// of bignum.cpp on numbers of many lengths, leading zero bytes included.
#include "ostrand/bignum_ct.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"
#include "tests/unit/bignum_helpers.h"
#include "tests/unit/der_bytes.h"

namespace {

// The value's bytes without leading zeros, as hexadecimal ("" for zero).
std::string value(const Number &n) {
  std::string b = n.bytes();
  size_t k = b.find_first_not_of('\0');
  return to_hex(k == std::string::npos ? "" : b.substr(k));
}

// Bytes from a fixed generator: `length` of them, the first `zeros` zero.
std::string some_bytes(size_t length, size_t zeros, uint32_t *state) {
  std::string out;
  for (size_t k = 0; k < length; k++) {
    *state = *state * 1103515245u + 12345u;
    out += k < zeros ? '\0' : char(*state >> 16);
  }
  return out;
}

}  // namespace

TEST(BignumCtPowm, FixtureOfPythonResults) {
  size_t odd = 0;
  for_each_powm_vector([&odd](const std::string &base, const std::string &exponent,
                              const std::string &modulus, const std::string &result,
                              const std::string &line) {
    Number b(hex(base)), e(hex(exponent)), m(hex(modulus)), r(hex("2a"));
    int ok = corvane_bignum_ct_powm(&r.x, &b.x, &e.x, &m.x);
    if (!(hex(modulus).back() & 1)) {  // even moduli are refused, r untouched
      EXPECT_EQ(ok, 0) << line;
      EXPECT_EQ(r.bytes(), hex("2a")) << line;
      return;
    }
    ASSERT_EQ(ok, 1) << line;
    EXPECT_EQ(to_hex(r.bytes()), result) << line;
    odd++;
  });
  EXPECT_GT(odd, 100u);
}

TEST(BignumCtPowm, EdgeCases) {
  const struct {
    const char *base, *exponent, *modulus, *result;
  } cases[] = {
      {"03", "", "07", "01"},
      {"05", "03", "01", "00"},
      {"00 00 0e", "03", "00 07", "00"},  // leading zeros, a zero result
      {"02", "07", "03 e9", "0080"},      // a sign byte
      // Python: pow(2**72 - 1, 2, 2**64 + 1), across a limb edge
      {"ff ff ff ff ff ff ff ff ff", "02", "01 00 00 00 00 00 00 00 01", "010201"},
      // Python: pow(3, 0x0123456789abcdef01, 2**64 - 1); the modulus stored
      // with a zero byte past one limb, the exponent with leading zeros
      {"03", "00 00 01 23 45 67 89 ab cd ef 01", "00 ff ff ff ff ff ff ff ff", "379c62750c805971"},
      // Python: pow(b, 0x40, N) for b = a R^-1 mod N, R = 2^(64 n), so that
      // the first squaring is of a, whose columns carry out of the sum of
      // their doubled cross products: a = N - 1 for N = 2^192 - 59, and
      // a = N - 1 for N = 2^256 - 2^64 + 1
      {"49c34115b1e5f75270d0456c797dd49c34115b1e5f7526fc", "40",
       "ffffffffffffffffffffffffffffffffffffffffffffffc5",
       "00eb03e6ce39d44e3a0ece74bcf8c8079e35e8e3643ae5d7d1"},
      {"01000000000000000100000000000000010000000000000000", "40",
       "ffffffffffffffffffffffffffffffffffffffffffffffff0000000000000001",
       "350c2e34d5e2e6fb326d46ded23e14b8237a40d47ef29e97da8f526cf6a4395f"},
  };
  for (const auto &c : cases) {
    Number b(hex(c.base)), e(hex(c.exponent)), m(hex(c.modulus)), r;
    ASSERT_EQ(corvane_bignum_ct_powm(&r.x, &b.x, &e.x, &m.x), 1) << c.base;
    EXPECT_EQ(to_hex(r.bytes()), c.result) << c.base << " " << c.exponent << " " << c.modulus;
  }
  Number b(hex("04")), e(hex("0d")), m(hex("01 f1")), zero(hex("00 00"));
  ASSERT_EQ(corvane_bignum_ct_powm(&b.x, &b.x, &e.x, &m.x), 1);  // into an input
  EXPECT_EQ(to_hex(b.bytes()), "01bd");
  EXPECT_EQ(corvane_bignum_ct_powm(&b.x, &b.x, &e.x, &zero.x), 0);
  Number empty;
  EXPECT_EQ(corvane_bignum_ct_powm(&b.x, &b.x, &e.x, &empty.x), 0);
  EXPECT_EQ(to_hex(b.bytes()), "01bd");
}

// Each operation against bignum.cpp's on the same numbers: lengths across
// limb edges, with and without leading zero bytes, and moduli of one.
TEST(BignumCt, AgreesWithTheVariableTimeArithmetic) {
  uint32_t state = 7;
  for (size_t la : {1, 2, 7, 8, 9, 16, 17, 33, 130})
    for (size_t lm : {1, 3, 8, 9, 24, 65}) {
      for (size_t zeros : {0, 1}) {
        Number a(some_bytes(la, la > 1 ? zeros : 0, &state));
        Number m(some_bytes(lm, lm > 1 ? zeros : 0, &state));
        if (value(m).empty()) continue;
        std::string where = to_hex(a.bytes()) + " / " + to_hex(m.bytes());
        Number want, got;
        ASSERT_EQ(corvane_bignum_mod(&want.x, &a.x, &m.x), 1);
        ASSERT_EQ(corvane_bignum_ct_mod(&got.x, &a.x, &m.x), 1);
        EXPECT_EQ(got.x.length, m.x.length) << where;
        EXPECT_EQ(value(got), value(want)) << where;
        ASSERT_EQ(corvane_bignum_mul(&want.x, &a.x, &m.x), 1);
        ASSERT_EQ(corvane_bignum_ct_mul(&got.x, &a.x, &m.x), 1);
        EXPECT_EQ(got.x.length, la + lm) << where;
        EXPECT_EQ(value(got), value(want)) << where;
        // Divisibility: of a, of a multiple of m, and of that multiple plus one.
        Number multiple, off, one(hex("01"));
        ASSERT_EQ(corvane_bignum_ct_mul(&multiple.x, &a.x, &m.x), 1);
        ASSERT_EQ(corvane_bignum_mul(&off.x, &a.x, &m.x), 1);
        ASSERT_EQ(corvane_bignum_ct_sub(&off.x, &off.x, &one.x), 1);  // a m - 1
        for (const Number *y : {&a, &multiple, &off}) {
          Number rest;
          ASSERT_EQ(corvane_bignum_mod(&rest.x, &y->x, &m.x), 1);
          int divides = -1;
          ASSERT_EQ(corvane_bignum_ct_divides(&divides, &m.x, &y->x), 1);
          EXPECT_EQ(divides, value(rest).empty())
              << to_hex(y->bytes()) << " / " << to_hex(m.bytes());
        }
        int cmp = corvane_bignum_cmp(&a.x, &m.x);
        EXPECT_EQ(corvane_bignum_ct_less(&a.x, &m.x), cmp < 0) << where;
        EXPECT_EQ(corvane_bignum_ct_less(&m.x, &a.x), cmp > 0) << where;
        EXPECT_EQ(corvane_bignum_ct_equal(&a.x, &m.x), cmp == 0) << where;
        EXPECT_EQ(corvane_bignum_ct_bits(&a.x), corvane_bignum_bits(&a.x)) << where;
        if (value(a).empty()) continue;
        ASSERT_EQ(corvane_bignum_sub_one(&want.x, &a.x), 1);
        ASSERT_EQ(corvane_bignum_ct_sub_one(&got.x, &a.x), 1);
        EXPECT_EQ(value(got), value(want)) << where;
        // The minimal form is the one the variable-time code writes.
        ASSERT_EQ(corvane_bignum_ct_minimal(&got.x), 1);
        EXPECT_EQ(to_hex(got.bytes()), to_hex(want.bytes())) << where;
      }
    }
}

// Moduli with many factors of two, across limb edges.
TEST(BignumCt, DividesThroughFactorsOfTwo) {
  const struct {
    const char *m, *y;
    int divides;
  } cases[] = {
      {"01 00 00 00 00 00 00 00 00", "05 00 00 00 00 00 00 00 00 00", 1},  // 2^64 | 5 * 2^72
      {"01 00 00 00 00 00 00 00 00", "05 00 00 00 00 00 00 00 80", 0},
      {"0c", "24", 1},
      {"0c", "12", 0},
      {"0c", "00", 1},
      {"01", "ff ff", 1},
      {"03 00 00 00 00 00 00 00 00 00 00", "06", 0},  // m above y
      {"80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00", 1},
  };
  for (const auto &c : cases) {
    Number m(hex(c.m)), y(hex(c.y));
    int divides = -1;
    ASSERT_EQ(corvane_bignum_ct_divides(&divides, &m.x, &y.x), 1);
    EXPECT_EQ(divides, c.divides) << c.m << " | " << c.y;
  }
}

TEST(BignumCt, PredicatesAndMinimalForm) {
  const struct {
    const char *x;
    int zero, one;
    const char *minimal;
  } cases[] = {
      {"", 1, 0, "00"},
      {"00", 1, 0, "00"},
      {"00 00 00", 1, 0, "00"},
      {"01", 0, 1, "01"},
      {"00 00 01", 0, 1, "01"},
      {"01 01", 0, 0, "0101"},
      {"80", 0, 0, "0080"},
      {"00 00 80", 0, 0, "0080"},
      {"00 00 7f ff", 0, 0, "7fff"},
      {"ff 00", 0, 0, "00ff00"},
      {"02 00 00 00 00 00 00 00 00 01", 0, 0, "02000000000000000001"},
  };
  for (const auto &c : cases) {
    Number x(hex(c.x));
    EXPECT_EQ(corvane_bignum_ct_is_zero(&x.x), c.zero) << c.x;
    EXPECT_EQ(corvane_bignum_ct_is_one(&x.x), c.one) << c.x;
    ASSERT_EQ(corvane_bignum_ct_minimal(&x.x), 1);
    EXPECT_EQ(to_hex(x.bytes()), c.minimal) << c.x;
  }
  // Results may be inputs.
  Number a(hex("01 00")), m(hex("07"));
  ASSERT_EQ(corvane_bignum_ct_mod(&a.x, &a.x, &m.x), 1);
  EXPECT_EQ(to_hex(a.bytes()), "04");  // 256 = 36 * 7 + 4
  ASSERT_EQ(corvane_bignum_ct_mul(&m.x, &a.x, &m.x), 1);
  EXPECT_EQ(to_hex(m.bytes()), "001c");
  Number empty;
  EXPECT_EQ(corvane_bignum_ct_mod(&a.x, &a.x, &empty.x), 0);
}
