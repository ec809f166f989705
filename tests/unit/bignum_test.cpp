// SPDX-License-Identifier: MIT
// Key integer arithmetic: comparison and modular exponentiation, checked
// against hand-worked values and a fixture of Python's own results.
#include "ostrand/bignum.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"
#include "tests/unit/bignum_helpers.h"
#include "tests/unit/der_bytes.h"

namespace {

// The number's bytes in hexadecimal.
std::string hex_of(const Number &n) {
  // The cast matters where char is signed: byte 0x80 would otherwise be widened to a negative int
  // and print as "ffffff80". Each pass writes two digits and the terminator, which fills the
  // array.
  std::string out;
  char digits[3];
  for (char c : n.bytes()) {
    snprintf(digits, sizeof digits, "%02x", static_cast<uint8_t>(c));
    out += digits;
  }
  return out;
}

// base^exponent mod modulus, the inputs and the result in hexadecimal; ""
// when the call fails.
std::string powm(const std::string &base, const std::string &exponent, const std::string &modulus) {
  // A successful zero result is expected as "00", so the empty string is left to mean failure
  // alone.
  Number b(hex(base)), e(hex(exponent)), m(hex(modulus)), r;
  if (!corvane_bignum_powm(&r.x, &b.x, &e.x, &m.x)) return "";
  return hex_of(r);
}

}  // namespace

TEST(BignumPowm, SmallKnownValues) {
  struct Case {
    const char *name, *base, *exponent, *modulus, *result;
  };
  // Results are compared byte for byte, so these rows fix the encoding as well as the value. 2^7
  // mod 1001 is 128, or 0x80, whose top bit is set, hence "0080"; 2^10 mod 1000 is 24, plain "18".
  // In the last row the base 2^72 - 1 is larger than the modulus 2^64 and first reduces to 2^64 -
  // 1, whose square leaves 1.
  const Case cases[] = {
      {"4^13 mod 497", "04", "0d", "01 f1", "01bd"},  // 445
      {"2^10 mod 1000", "02", "0a", "03 e8", "18"},
      {"exponent 0", "03", "00", "07", "01"},
      {"empty exponent", "03", "", "07", "01"},
      {"0^0", "00", "00", "05", "01"},
      {"exponent 1 keeps the base", "05", "01", "07", "05"},
      {"exponent 1 reduces a larger base", "0a", "01", "07", "03"},
      {"base 0", "00", "05", "07", "00"},
      {"modulus 1", "05", "03", "01", "00"},
      {"modulus 1, exponent 0", "05", "00", "01", "00"},
      {"result zero", "0e", "03", "07", "00"},
      {"result with its top bit set gets a sign byte", "02", "07", "03 e8", "0080"},
      {"top bit set in a wider result", "00 ff ff", "01", "01 00 00 00", "00ffff"},
      // Leading zero bytes in the inputs count for nothing, in the result
      // none are kept beyond the sign byte.
      {"leading zeros everywhere", "00 00 04", "00 0d", "00 00 00 01 f1", "01bd"},
      {"small result, modulus above a limb", "02", "01", "01 00 00 00 01", "02"},
      {"2^32 mod 2^32 + 1", "02", "20", "01 00 00 00 01", "0100000000"},
      {"even modulus", "03", "04", "10", "01"},  // 81 mod 16
      {"(m - 1)^2 mod m", "ff ff ff ff ff ff ff ff ff", "02", "01 00 00 00 00 00 00 00 00", "01"},
  };
  for (const Case &c : cases) EXPECT_EQ(powm(c.base, c.exponent, c.modulus), c.result) << c.name;
}

TEST(BignumPowm, ZeroModulusFailsAndKeepsTheResult) {
  // Zero is tried as no bytes, one zero byte and several, since all three have the same value. The
  // result starts as 2a so that a write before the refusal would show.
  for (const char *modulus : {"", "00", "00 00 00 00 00"}) {
    Number b(hex("05")), e(hex("03")), m(hex(modulus)), r(hex("2a"));
    EXPECT_EQ(corvane_bignum_powm(&r.x, &b.x, &e.x, &m.x), 0) << modulus;
    EXPECT_EQ(r.bytes(), hex("2a")) << modulus;
  }
}

TEST(BignumPowm, ResultMayBeAnInput) {
  // The first call overwrites its base with 4^13 mod 497 = 445. The second takes that as its base
  // and overwrites its modulus, so the modulus has to stay readable until the last reduction.
  Number b(hex("04")), e(hex("0d")), m(hex("01 f1"));
  ASSERT_EQ(corvane_bignum_powm(&b.x, &b.x, &e.x, &m.x), 1);
  EXPECT_EQ(b.bytes(), hex("01 bd"));
  ASSERT_EQ(corvane_bignum_powm(&m.x, &b.x, &e.x, &m.x), 1);
  EXPECT_EQ(m.bytes(), hex("00 f2"));  // 445^13 mod 497 = 242
}

TEST(BignumPowm, FixtureOfPythonResults) {
  // A refused row comes back from powm as "", which cannot equal a result read from the fixture,
  // so it fails here too.
  for_each_powm_vector(
      [](const std::string &base, const std::string &exponent, const std::string &modulus,
         const std::string &result,
         const std::string &line) { EXPECT_EQ(powm(base, exponent, modulus), result) << line; });
}

TEST(Bignum, Compare) {
  struct Case {
    const char *a, *b;
    int result;
  };
  // Order follows the value, not the byte count: "00 05" equals "05", no bytes equal zero, and "00
  // 80 00" (32768) is just above "7f ff" (32767). The result must be exactly -1, 0 or 1, not
  // merely have the right sign.
  const Case cases[] = {
      {"05", "05", 0},    {"05", "07", -1},       {"07", "05", 1},
      {"00 05", "05", 0}, {"", "00", 0},          {"", "01", -1},
      {"01 00", "ff", 1}, {"00 ff", "01 00", -1}, {"00 80 00", "7f ff", 1},
  };
  for (const Case &c : cases) {
    Number a(hex(c.a)), b(hex(c.b));
    EXPECT_EQ(corvane_bignum_cmp(&a.x, &b.x), c.result) << c.a << " vs " << c.b;
  }
}

// d mod (p - 1), as a key format that leaves out the CRT exponents needs.
TEST(Bignum, SubtractOneAndReduce) {
  // The rows follow the borrow and the sign byte. 0x80 - 1 = 0x7f no longer needs its leading
  // zero, while 0x100 - 1 = 0xff gains one in place of the byte that vanished.
  const std::pair<const char *, const char *> minus_one[] = {
      {"01", "00"},       {"02", "01"},          {"00 80", "7f"},
      {"01 00", "00 ff"}, {"00 00 81", "00 80"}, {"01 00 00 00 00", "00 ff ff ff ff"},
  };
  for (const auto &[a, want] : minus_one) {
    Number x(hex(a)), r;
    ASSERT_EQ(corvane_bignum_sub_one(&r.x, &x.x), 1) << a;
    // The expected text goes through hex and hex_of to lose its spaces; its leading zeros stay, so
    // the encoding is still checked.
    EXPECT_EQ(hex_of(r), hex_of(Number(hex(want)))) << a;
  }
  Number zero(hex("00")), r;
  // Zero has no predecessor among unsigned numbers, so the call must report failure.
  EXPECT_EQ(corvane_bignum_sub_one(&r.x, &zero.x), 0);

  // 0x64 is 100 = 14 * 7 + 2. The fourth row divides exactly, because 2^64 - 1 = (2^32 - 1)(2^32 +
  // 1).
  const struct {
    const char *a, *m, *want;
  } mods[] = {
      {"64", "07", "02"},
      {"06", "07", "06"},
      {"07", "07", "00"},
      {"00 ff ff ff ff ff ff ff ff", "00 ff ff ff ff", "00"},
      {"05", "01", "00"},
      // 2^64 + 5 mod 2^32 + 3 = 14 (Python: (2**64 + 5) % (2**32 + 3))
      {"01 00 00 00 00 00 00 00 05", "01 00 00 00 03", "0e"},
  };
  for (const auto &c : mods) {
    Number a(hex(c.a)), m(hex(c.m)), out;
    ASSERT_EQ(corvane_bignum_mod(&out.x, &a.x, &m.x), 1) << c.a;
    EXPECT_EQ(hex_of(out), hex_of(Number(hex(c.want)))) << c.a << " mod " << c.m;
  }
}

TEST(Bignum, SetTakesOnlyMinimalPositiveNumbers) {
  // Each accepted value has one spelling: a leading zero is allowed only where the next byte has
  // its top bit set. So "00 80" passes, "00 7f" has a zero too many, and "80" alone would read as
  // negative. Zero is refused in either form.
  const std::pair<const char *, bool> cases[] = {
      {"01", true},  {"00 80", true},  {"7f ff", true},  {"", false},         {"00", false},
      {"80", false}, {"00 7f", false}, {"ff 01", false}, {"00 00 80", false},
  };
  for (const auto &[bytes, ok] : cases) {
    // Starting from 05 shows that a refusal leaves the old number in place.
    Number x(hex("05"));
    std::string b = hex(bytes);
    EXPECT_EQ(corvane_bignum_set(&x.x, b.size(), bytes_of(b)),
              ok ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY)
        << bytes;
    EXPECT_EQ(x.bytes(), ok ? b : hex("05")) << bytes;
  }
}

TEST(Bignum, Multiply) {
  // The third row is (2^32 - 1)^2 = 2^64 - 2^33 + 1, which needs a carry into the upper half. In
  // the last, (2^64 + 5)(2^32 + 3) leaves its four partial products apart, as 1, 3, 5 and 15.
  const struct {
    const char *a, *b, *want;  // Python: a * b
  } cases[] = {
      {"05", "07", "23"},
      {"00", "00 ff", "00"},
      {"00 ff ff ff ff", "00 ff ff ff ff", "00 ff ff ff fe 00 00 00 01"},
      {"01 00 00 00 00 00 00 00 05", "01 00 00 00 03", "01 00 00 00 03 00 00 00 05 00 00 00 0f"},
  };
  for (const auto &c : cases) {
    Number a(hex(c.a)), b(hex(c.b)), out;
    ASSERT_EQ(corvane_bignum_mul(&out.x, &a.x, &b.x), 1) << c.a;
    EXPECT_EQ(hex_of(out), hex_of(Number(hex(c.want)))) << c.a << " * " << c.b;
    // This has to come second, because it replaces the factor that the first product still needs.
    ASSERT_EQ(corvane_bignum_mul(&a.x, &a.x, &b.x), 1) << c.a;  // into an input
    EXPECT_EQ(hex_of(a), hex_of(Number(hex(c.want)))) << c.a;
  }
}
