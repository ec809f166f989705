// SPDX-License-Identifier: MIT
#include "corvane/kdf/bcrypt_pbkdf.h"

#include <gtest/gtest.h>

#include <string>

#include "corvane/kdf/blowfish.h"
#include "tests/unit/kdf_helpers.h"

namespace {

std::string blowfish(const std::string &key, const std::string &plain) {
  corvane_blowfish_ctx ctx;
  corvane_blowfish_set_key(&ctx, span(key));
  std::string out(plain.size(), '\0');
  corvane_blowfish_encrypt(&ctx, {reinterpret_cast<uint8_t *>(out.data()), out.size()},
                           span(plain));
  return to_hex(out);
}

// The published Blowfish ECB vectors: some of the fixed-length set, and the
// set that varies the key's length from 1 to 24 bytes; the lengths from 4
// up agree with Python's cryptography as well.
TEST(Blowfish, PublishedVectors) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
  };
  for (const Case &c : cases) EXPECT_EQ(blowfish(hex(c.key), hex(c.plain)), c.cipher) << c.key;
  const std::string key = hex("f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677");
  const char *by_length[] = {
      "f9ad597c49db005e", "e91d21c1d961a6d6", "e9c2b70a1bc65cf3", "be1e639408640f05",
      "b39e44481bdb1e6e", "9457aa83b1928c0d", "8bb77032f960629d", "e87a244e2cc85e82",
      "15750e7a4f4ec577", "122ba70b3ab64ae0", "3a833c9affc537f6", "9409da87a90f6bf2",
      "884f80625060b8b4", "1f85031c19e11968", "79d9373a714ca34f", "93142887ee3be15c",
      "03429e838ce2d14b", "a4299e27469ff67b", "afd5aed1c1bc96a8", "10851c0e3858da9f",
      "e6f51ed79b9db21f", "64a6e14afd36b46f", "80c7d7d45a5479ad", "05044b62fa52d080",
  };
  for (size_t n = 1; n <= 24; n++)
    EXPECT_EQ(blowfish(key.substr(0, n), hex("fedcba9876543210")), by_length[n - 1]) << n;
}

// Outputs whose first rows decrypted key files of ssh-keygen (at several
// ciphers, so at 32, 44, 48 and 64 bytes, and at its default 16 rounds),
// and the same derivation at other lengths up to the largest.
TEST(BcryptPbkdf, AgainstTheFixture) {
  size_t rows = 0;
  for (const auto &row : fixture_rows("bcrypt_pbkdf_vectors.txt")) {
    ASSERT_EQ(row.size(), 4u);
    std::string key(row[3].size() / 2, '\0');
    ASSERT_EQ(corvane_bcrypt_pbkdf(span(hex(row[1])), span(hex(row[2])), std::stoul(row[0]),
                                   {reinterpret_cast<uint8_t *>(key.data()), key.size()}),
              1);
    EXPECT_EQ(to_hex(key), row[3]) << row[0] << " " << row[1];
    rows++;
  }
  EXPECT_GT(rows, 0u);
}

TEST(BcryptPbkdf, RefusesOutsideItsParameters) {
  uint8_t key[CORVANE_BCRYPT_PBKDF_MAX_KEY + 1] = {};
  EXPECT_EQ(corvane_bcrypt_pbkdf(span("pw"), span("salt"), 0, {key, 32}), 0);
  EXPECT_EQ(corvane_bcrypt_pbkdf(span("pw"), span("salt"), 1, {key, 0}), 0);
  EXPECT_EQ(corvane_bcrypt_pbkdf(span("pw"), span("salt"), 1, key), 0);
  EXPECT_EQ(key[0] | key[31], 0);
}

}  // namespace
