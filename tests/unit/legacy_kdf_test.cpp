// SPDX-License-Identifier: MIT
// The derivations of the older key containers: the PKCS#12 derivation with
// its BMPString passphrase, and the MD5 derivation of legacy PEM encryption.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

#include "corvane/kdf/pem_kdf.h"
#include "corvane/kdf/pkcs12_kdf.h"
#include "tests/unit/kdf_helpers.h"

namespace {

std::string bmp(const std::string &utf8) {
  std::string out(2 * utf8.size() + 2, '\x55');
  size_t length = 0;
  EXPECT_EQ(corvane_pkcs12_bmp_password({reinterpret_cast<uint8_t *>(out.data()), out.size()},
                                        &length, span(utf8)),
            CORVANE_KDF_OK);
  // Past the string the room is zero, so that the terminator is there however long it is.
  EXPECT_EQ(out.find_first_not_of('\0', length - 2), std::string::npos) << to_hex(out);
  return to_hex(out.substr(0, length));
}

TEST(Pkcs12Kdf, BmpStringOfUtf8AndOfOtherBytes) {
  struct Case {
    std::string utf8;
    const char *bmp;
  } cases[] = {
      {"", "0000"},
      {"Ab", "004100620000"},
      {"caf\xc3\xa9", "00630061006600e90000"},
      {"\xe2\x82\xac\xef\xbf\xbf", "20acffff0000"},                  // three-byte forms
      {"\xf0\x9f\x94\x91", "d83ddd110000"},                          // a surrogate pair
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "d800dc00dbffdfff0000"},  // the ends of the planes
      // Not UTF-8, so a byte a character: a stray byte, a truncated form,
      // an overlong one, a surrogate, a code point beyond U+10FFFF.
      {"\xff"
       "a",
       "00ff00610000"},
      {"ok \xc3", "006f006b002000c30000"},
      {"\xc0\x80", "00c000800000"},
      {"\xed\xa0\x80", "00ed00a000800000"},
      {"\xf4\x90\x80\x80", "00f40090008000800000"},
      {"\x80", "00800000"},
  };
  for (const Case &c : cases) EXPECT_EQ(bmp(c.utf8), c.bmp) << to_hex(c.utf8);
}

TEST(Pkcs12Kdf, RefusesTooSmallRoomAndTooLongPassphrases) {
  uint8_t room[5];
  size_t length;
  EXPECT_EQ(corvane_pkcs12_bmp_password(room, &length, span("ab")), CORVANE_KDF_BAD_PARAMETERS);
  // 1 GiB of passphrase and room for it, mapped but never touched; in a
  // child whose address space would not hold the work, were it started.
  if (sanitized_build()) GTEST_SKIP() << "no address-space limit under the sanitizer";
  RunOptions limited;
  limited.address_space_limit = 6L << 30;
  Outcome o = run_child(
      [] {
        const size_t n = size_t(1) << 30, size = 3 * n + 2;
        void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) return 9;
        uint8_t *bytes = static_cast<uint8_t *>(map);
        size_t length;
        return int(corvane_pkcs12_bmp_password({bytes + n, 2 * n + 2}, &length, {bytes, n}));
      },
      "", limited);
  EXPECT_EQ(o.status, int(CORVANE_KDF_BAD_PARAMETERS));
}

// Vectors of the tool that writes such files, whose passphrase conversion
// the script checked by decrypting keys it encrypted.
TEST(Pkcs12Kdf, AgainstTheFixture) {
  size_t rows = 0;
  for (const auto &row : fixture_rows("pkcs12_kdf_vectors.txt")) {
    ASSERT_EQ(row.size(), 6u);
    const corvane_hash *hash = hash_named(row[0]);
    ASSERT_NE(hash, nullptr);
    std::string out(row[5].size() / 2, '\0');
    EXPECT_EQ(
        corvane_pkcs12_kdf_utf8(hash, corvane_pkcs12_id(std::stoi(row[1])),
                                span(field_bytes(row[3])), span(hex(row[4])), std::stoul(row[2]),
                                {reinterpret_cast<uint8_t *>(out.data()), out.size()}),
        CORVANE_KDF_OK);
    EXPECT_EQ(to_hex(out), row[5]) << row[0] << " id " << row[1] << " " << row[3];
    rows++;
  }
  EXPECT_GT(rows, 0u);
}

TEST(Pkcs12Kdf, RefusesNoIterations) {
  uint8_t out[24];
  EXPECT_EQ(
      corvane_pkcs12_kdf_utf8(&corvane_sha1, CORVANE_PKCS12_KEY, span("pw"), span("salt"), 0, out),
      CORVANE_KDF_BAD_PARAMETERS);
}

TEST(PemKdf, AgainstTheFixture) {
  size_t rows = 0;
  for (const auto &row : fixture_rows("pem_kdf_vectors.txt")) {
    ASSERT_EQ(row.size(), 4u);
    std::string out(row[3].size() / 2, '\0');
    corvane_pem_kdf(span(field_bytes(row[1])), span(hex(row[2])),
                    {reinterpret_cast<uint8_t *>(out.data()), out.size()});
    EXPECT_EQ(to_hex(out), row[3]) << row[0] << " " << row[1];
    rows++;
  }
  EXPECT_GT(rows, 0u);
}

}  // namespace
