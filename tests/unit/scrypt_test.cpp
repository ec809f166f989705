// SPDX-License-Identifier: MIT
#include "corvane/kdf/scrypt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/unit/kdf_helpers.h"

namespace {

std::string scrypt(uint64_t n, uint32_t r, uint32_t p, const std::string &password,
                   const std::string &salt, size_t length) {
  corvane_scrypt_params params = {n, r, p};
  std::string key(length, '\0');
  corvane_kdf_status status = corvane_scrypt(&params, span(password), span(salt),
                                             {reinterpret_cast<uint8_t *>(key.data()), length});
  return status == CORVANE_KDF_OK ? to_hex(key) : "status " + std::to_string(status);
}

TEST(Scrypt, Rfc7914) {
  EXPECT_EQ(
      scrypt(16, 1, 1, "", "", 64),
      "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0f"
      "c81f17e8d3e0fb2e0d3628cf35e20c38d18906");
  EXPECT_EQ(
      scrypt(1024, 8, 16, "password", "NaCl", 64),
      "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff10927"
      "9d9830dac727afb94a83ee6d8360cbdfa2cc0640");
  EXPECT_EQ(
      scrypt(16384, 8, 1, "pleaseletmein", "SodiumChloride", 64),
      "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705"
      "242a9af9e61e85dc0d651e40dfcf017b45575887");
}

// The RFC's last vector takes 1 GiB and seconds: run only when asked.
TEST(Scrypt, Rfc7914OneGibibyte) {
  if (!getenv("CORVANE_SLOW_TESTS")) GTEST_SKIP() << "set CORVANE_SLOW_TESTS to run";
  EXPECT_EQ(
      scrypt(1048576, 8, 1, "pleaseletmein", "SodiumChloride", 64),
      "2101cb9b6a511aaeaddbbe09cf70f881ec568d574a2ffd4dabe5ee9820adaa478e56fd8f4ba5d09ffa1c6d92"
      "7c40f4c337304049e8a952fbcbf45c6fa77a41a4");
}

TEST(Scrypt, AgainstTheFixture) {
  size_t rows = 0;
  for (const auto &row : fixture_rows("scrypt_vectors.txt")) {
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(scrypt(std::stoull(row[0]), std::stoul(row[1]), std::stoul(row[2]),
                     field_bytes(row[3]), field_bytes(row[4]), row[5].size() / 2),
              row[5])
        << row[0] << " " << row[1] << " " << row[2];
    rows++;
  }
  EXPECT_GT(rows, 0u);
}

TEST(Scrypt, ParameterCheck) {
  const uint64_t gib = uint64_t(1) << 30;
  struct Case {
    corvane_scrypt_params params;
    uint64_t bound;
    corvane_kdf_status status;
  } cases[] = {
      {{16384, 8, 1}, gib, CORVANE_KDF_OK},
      {{2, 1, 1}, 128 * 3, CORVANE_KDF_OK},  // exactly the bound: 128 r N + 128 r p
      {{2, 1, 1}, 128 * 3 - 1, CORVANE_KDF_OVER_BOUND},
      {{1 << 20, 8, 1}, gib, CORVANE_KDF_OVER_BOUND},  // 1 GiB of table and one block more
      {{1 << 19, 8, 2}, gib, CORVANE_KDF_OK},
      {{uint64_t(1) << 62, 8, 1}, gib, CORVANE_KDF_OVER_BOUND},  // the product does not wrap
      {{uint64_t(1) << 63, 0xffff, 0x3fff}, UINT64_MAX - 1, CORVANE_KDF_OVER_BOUND},
      {{0, 8, 1}, gib, CORVANE_KDF_BAD_PARAMETERS},
      {{1, 8, 1}, gib, CORVANE_KDF_BAD_PARAMETERS},
      {{3, 8, 1}, gib, CORVANE_KDF_BAD_PARAMETERS},  // not a power of two
      {{1000, 8, 1}, gib, CORVANE_KDF_BAD_PARAMETERS},
      {{16384, 0, 1}, gib, CORVANE_KDF_BAD_PARAMETERS},
      {{16384, 8, 0}, gib, CORVANE_KDF_BAD_PARAMETERS},
      {{16, 1 << 15, 1 << 15}, UINT64_MAX, CORVANE_KDF_BAD_PARAMETERS},  // r p = 2^30
      {{16, (1 << 15) - 1, 1 << 15}, UINT64_MAX, CORVANE_KDF_OK},
      {{65536, 1, 1}, gib, CORVANE_KDF_BAD_PARAMETERS},  // N must stay below 2^(16 r)
      {{32768, 1, 1}, gib, CORVANE_KDF_OK},
  };
  for (const Case &c : cases)
    EXPECT_EQ(corvane_scrypt_check(&c.params, c.bound), c.status)
        << c.params.n << " " << c.params.r << " " << c.params.p << " bound " << c.bound;
  EXPECT_EQ(scrypt(3, 1, 1, "pw", "salt", 16), "status 1");
}

// Memory that cannot be had is its own status, and no key.
TEST(Scrypt, ExhaustedMemoryIsReported) {
  if (sanitized_build()) GTEST_SKIP() << "no address-space limit under the sanitizer";
  RunOptions limited;
  limited.address_space_limit = 256L << 20;
  Outcome o = run_child(
      [] {
        corvane_scrypt_params params = {1 << 20, 8, 1};
        uint8_t key[32] = {};
        corvane_kdf_status status = corvane_scrypt(&params, span("pw"), span("salt"), key);
        printf("%d %d\n", int(status), key[0] | key[31]);
      },
      "", limited);
  EXPECT_EQ(o.out, "2 0\n");
  EXPECT_EQ(o.status, 0);
}

}  // namespace
