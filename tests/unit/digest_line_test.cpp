// SPDX-License-Identifier: MIT
#include "tools/digestor/digest_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/decimal.h"

namespace {

const std::string kMd5A = "0cc175b9c0f1b6a831c399e269772661";  // md5 of "a"
const std::string kSha256A = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";

struct Parsed {
  digest_line_kind kind = DIGEST_LINE_BLANK;
  const corvane_hash *hash = nullptr;
  std::string name, hex;
};

// One line read with the reader of a list; a fresh list by default.
Parsed parse_in(digest_list_reader *reader, const std::string &text) {
  // Exactly the line's bytes, so that a read past its end is caught.
  std::vector<char> line(text.begin(), text.end());
  digest_line e;
  Parsed p;
  p.kind = parse_digest_line(reader, line.data(), line.size(), &e);
  if (p.kind != DIGEST_LINE_ENTRY) return p;
  p.hash = e.hash;
  p.name.assign(e.name, e.name_length);
  static const char digits[] = "0123456789abcdef";
  for (unsigned i = 0; i < e.length; i++) {
    p.hex += digits[e.digest[i] >> 4];
    p.hex += digits[e.digest[i] & 15];
  }
  return p;
}

Parsed parse(const std::string &text, const corvane_hash *untagged = nullptr) {
  digest_list_reader reader = {untagged, DIGEST_UNTAGGED_UNSEEN, 0};
  return parse_in(&reader, text);
}

}  // namespace

TEST(DigestLine, EntriesOfEveryShape) {
  const struct {
    std::string line;
    const corvane_hash *untagged;
    const corvane_hash *hash;
    std::string name, hex;
  } rows[] = {
      // digestor's own lines; the digits give the length.
      {"a b: 0cc175b9c0f1b6a8 31c399e269772661 md5", nullptr, &corvane_md5, "a b", kMd5A},
      {"x: 0cc175 md5", nullptr, &corvane_md5, "x", "0cc175"},
      {"x: 0cc175b9c0f1b6a8 31 md5", nullptr, &corvane_md5, "x", "0cc175b9c0f1b6a831"},
      {"x: 0CC175 md5", nullptr, &corvane_md5, "x", "0cc175"},
      // The name may hold what the rest of the line holds.
      {"a: 0cc175b9c0f1b6a8: 0cc1 md5", nullptr, &corvane_md5, "a: 0cc175b9c0f1b6a8", "0cc1"},
      // A leading backslash escapes the name, as in the other shapes.
      {"\\\\\\x\\n: 0cc1 md5", &corvane_md5, &corvane_md5, "\\x\n", "0cc1"},
      {"\\x: 0cc1 md5", &corvane_md5, &corvane_md5, "x", "0cc1"},
      {" x: 0cc1 md5", &corvane_md5, &corvane_md5, " x", "0cc1"},
      {"x: 0cc1 md5\r", nullptr, &corvane_md5, "x", "0cc1"},
      {"#x: 0cc1 md5", nullptr, &corvane_md5, "#x", "0cc1"},
      // Untagged lines take the algorithm from -a.
      {kMd5A + "  a b", &corvane_md5, &corvane_md5, "a b", kMd5A},
      {kMd5A + " *a", &corvane_md5, &corvane_md5, "a", kMd5A},
      {kMd5A + "   a", &corvane_md5, &corvane_md5, " a", kMd5A},
      {kMd5A + "  c\\d", &corvane_md5, &corvane_md5, "c\\d", kMd5A},
      {"\\" + kMd5A + "  c\\\\d\\ne\\rf", &corvane_md5, &corvane_md5, "c\\d\ne\rf", kMd5A},
      {kMd5A + "  a\r", &corvane_md5, &corvane_md5, "a", kMd5A},
      // The shapes of the common tools: blanks before the line, a single
      // blank or a tab between digest and name, a mode character after it.
      {"  " + kMd5A + "  a", &corvane_md5, &corvane_md5, "a", kMd5A},
      {"\t \\" + kMd5A + "  a\\nb", &corvane_md5, &corvane_md5, "a\nb", kMd5A},
      {kMd5A + " a b", &corvane_md5, &corvane_md5, "a b", kMd5A},
      {kMd5A + "\ta", &corvane_md5, &corvane_md5, "a", kMd5A},
      {kMd5A + "\t a", &corvane_md5, &corvane_md5, "a", kMd5A},
      {kMd5A + "\t*a", &corvane_md5, &corvane_md5, "a", kMd5A},
      {kMd5A + "  ", &corvane_md5, &corvane_md5, " ", kMd5A},
      // A valid untagged line is untagged, though it reads as our own too.
      {kMd5A + "  log: 2024 md5", &corvane_md5, &corvane_md5, "log: 2024 md5", kMd5A},
      {kMd5A + "  log: 2024 md5", nullptr, &corvane_md5, kMd5A + "  log", "2024"},
      // Tagged lines, both spacings, tags of every common spelling.
      {"MD5 (a b) = " + kMd5A, nullptr, &corvane_md5, "a b", kMd5A},
      {"MD5(a b)= " + kMd5A, &corvane_sha1, &corvane_md5, "a b", kMd5A},
      {"md5 (x) = y) = " + kMd5A, nullptr, &corvane_md5, "x) = y", kMd5A},
      {"SHA2-256(a)= " + kSha256A, nullptr, &corvane_sha256, "a", kSha256A},
      {"sha_256 (a) = " + kSha256A, nullptr, &corvane_sha256, "a", kSha256A},
      {"\\SHA256 (e\\nf) = " + kSha256A, nullptr, &corvane_sha256, "e\nf", kSha256A},
      {"SHA256 ( ) = " + kSha256A, nullptr, &corvane_sha256, " ", kSha256A},
      {"SHA256 (a)=" + kSha256A, nullptr, &corvane_sha256, "a", kSha256A},
      {"SHA256 (a)  =  " + kSha256A, nullptr, &corvane_sha256, "a", kSha256A},
      {"SHA256 (a)\t=\t" + kSha256A, nullptr, &corvane_sha256, "a", kSha256A},
      {" \tSHA256 (a) = " + kSha256A, nullptr, &corvane_sha256, "a", kSha256A},
      {"SHA256 (a)) = " + kSha256A, nullptr, &corvane_sha256, "a)", kSha256A},
      // An empty name is an entry, which then fails to open.
      {"SHA256 () = " + kSha256A, nullptr, &corvane_sha256, "", kSha256A},
  };
  for (const auto &r : rows) {
    Parsed p = parse(r.line, r.untagged);
    ASSERT_EQ(p.kind, DIGEST_LINE_ENTRY) << r.line;
    EXPECT_EQ(p.hash, r.hash) << r.line;
    EXPECT_EQ(p.name, r.name) << r.line;
    EXPECT_EQ(p.hex, r.hex) << r.line;
  }
}

TEST(DigestLine, BlankAndImproperLines) {
  const struct {
    std::string line;
    digest_line_kind kind;
  } rows[] = {
      {"", DIGEST_LINE_BLANK},
      {"\r", DIGEST_LINE_BLANK},
      {"# " + kMd5A + "  a", DIGEST_LINE_BLANK},
      {"# x: 0cc1 md5 sums", DIGEST_LINE_BLANK},
      {"junk", DIGEST_LINE_IMPROPER},
      // An untagged line of another length than -a gives.
      {kSha256A + "  a", DIGEST_LINE_IMPROPER},
      {kMd5A + " ", DIGEST_LINE_IMPROPER},
      {kMd5A + "x a", DIGEST_LINE_IMPROPER},
      {"\\" + kMd5A + "  a\\q", DIGEST_LINE_IMPROPER},
      {"\\" + kMd5A + "  a\\", DIGEST_LINE_IMPROPER},
      {"0cc175b9c0f1b6ag31c399e269772661  a", DIGEST_LINE_IMPROPER},
      // BLAKE2b-256 is a digest of its own, not a prefix of BLAKE2b-512.
      {"BLAKE2b-256 (a) = " + kSha256A.substr(2), DIGEST_LINE_IMPROPER},
      {"SHA256 (a) = " + kMd5A, DIGEST_LINE_IMPROPER},
      {"SHA256 (a) = " + kSha256A + "0", DIGEST_LINE_IMPROPER},
      {"SHA256 (a) " + kSha256A, DIGEST_LINE_IMPROPER},
      {"SHA256 (a) = " + kSha256A + " ", DIGEST_LINE_IMPROPER},
      {"SHA256\t(a) = " + kSha256A, DIGEST_LINE_IMPROPER},
      {"SHA256  (a) = " + kSha256A, DIGEST_LINE_IMPROPER},
      {"SHA256 a) = " + kSha256A, DIGEST_LINE_IMPROPER},
      {"   ", DIGEST_LINE_IMPROPER},
      {"NOPE (a) = " + kSha256A, DIGEST_LINE_IMPROPER},
      // Own lines: groups of 16 but the last, known names, a name.
      {"x: 0cc1 MD5", DIGEST_LINE_IMPROPER},
      {"x: 0cc md5", DIGEST_LINE_IMPROPER},
      {"x: 0cc175b9 0cc1 md5", DIGEST_LINE_IMPROPER},
      {"x: 0cc1  md5", DIGEST_LINE_IMPROPER},
      {": 0cc1 md5", DIGEST_LINE_IMPROPER},
      {"\\: 0cc1 md5", DIGEST_LINE_IMPROPER},
      {"0cc1 md5", DIGEST_LINE_IMPROPER},
      {"x:0cc1 md5", DIGEST_LINE_IMPROPER},
      {"x: " + kMd5A.substr(0, 16) + " " + kMd5A.substr(16) + "00 md5", DIGEST_LINE_IMPROPER},
      {std::string("x\0y: 0cc1 md5", 13), DIGEST_LINE_IMPROPER},
      // A zero byte in a name would open the file named by what precedes it.
      {"\\" + kMd5A + "  a\\n" + std::string("\0b", 2), DIGEST_LINE_IMPROPER},
      {"\\x\\n" + std::string("\0y", 2) + ": 0cc1 md5", DIGEST_LINE_IMPROPER},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(parse(r.line, &corvane_md5).kind, r.kind) << r.line;
  }
  // Without -a an untagged line cannot be read.
  EXPECT_EQ(parse(kMd5A + "  a").kind, DIGEST_LINE_IMPROPER);
}

// The first untagged line of a list settles its shape: after `HEX NAME`,
// `HEX  NAME` names ` NAME`, and after `HEX  NAME`, `HEX NAME` is improper.
TEST(DigestLine, FirstUntaggedLineSettlesTheShape) {
  const struct {
    std::string first, second;
    digest_line_kind kind;
    std::string name;
  } rows[] = {
      {kMd5A + " a", kMd5A + "  b", DIGEST_LINE_ENTRY, " b"},
      {kMd5A + "\ta", kMd5A + " *b", DIGEST_LINE_ENTRY, "*b"},
      {kMd5A + " a", kMd5A + " b", DIGEST_LINE_ENTRY, "b"},
      {kMd5A + "  a", kMd5A + " b", DIGEST_LINE_IMPROPER, ""},
      {kMd5A + " *a", kMd5A + "\tb", DIGEST_LINE_IMPROPER, ""},
      {kMd5A + "  a", kMd5A + "  b", DIGEST_LINE_ENTRY, "b"},
      // Lines of other shapes, and failed ones, settle nothing.
      {"MD5 (a) = " + kMd5A, kMd5A + " b", DIGEST_LINE_ENTRY, "b"},
      {"\\" + kMd5A + "  a\\q", kMd5A + " b", DIGEST_LINE_ENTRY, "b"},
  };
  for (const auto &r : rows) {
    digest_list_reader reader = {&corvane_md5, DIGEST_UNTAGGED_UNSEEN, 0};
    parse_in(&reader, r.first);
    Parsed p = parse_in(&reader, r.second);
    EXPECT_EQ(p.kind, r.kind) << r.first << " | " << r.second;
    EXPECT_EQ(p.name, r.name) << r.first << " | " << r.second;
  }
}

TEST(DigestLine, TagsOfTheCommonTools) {
  const struct {
    const char *tag;
    const corvane_hash *hash;
    unsigned size;
  } rows[] = {
      {"MD5", &corvane_md5, 16},
      {"SHA1", &corvane_sha1, 20},
      {"SHA224", &corvane_sha224, 28},
      {"SHA2-224", &corvane_sha224, 28},
      {"SHA256", &corvane_sha256, 32},
      {"SHA384", &corvane_sha384, 48},
      {"SHA2-512", &corvane_sha512, 64},
      {"SHA512-224", &corvane_sha512_224, 28},
      {"SHA2-512/224", &corvane_sha512_224, 28},
      {"SHA512_256", &corvane_sha512_256, 32},
      {"SHA3-256", &corvane_sha3_256, 32},
      {"sha3_512", &corvane_sha3_512, 64},
      {"BLAKE2b", &corvane_blake2b, 64},
      {"BLAKE2B-512", &corvane_blake2b, 64},
      {"BLAKE2s-256", &corvane_blake2s, 32},
      {"RIPEMD-160", &corvane_ripemd160, 20},
      {"ripemd160", &corvane_ripemd160, 20},
      {"BLAKE3", &corvane_blake3, 32},
      {"blake3", &corvane_blake3, 32},
      // BLAKE2 of any length in bits, as b2sum -l names it.
      {"BLAKE2b-256", &corvane_blake2b, 32},
      {"BLAKE2b-8", &corvane_blake2b, 1},
      {"blake2b_384", &corvane_blake2b, 48},
      {"BLAKE2s-128", &corvane_blake2s, 16},
      {"BLAKE2s-8", &corvane_blake2s, 1},
      {"BLAKE2b-520", nullptr, 0},
      {"BLAKE2s-264", nullptr, 0},
      {"BLAKE2b-12", nullptr, 0},
      {"BLAKE2b-0", nullptr, 0},
      {"BLAKE2b-0256", nullptr, 0},
      {"BLAKE2b-", nullptr, 0},
      {"BLAKE2b-25x", nullptr, 0},
      {"SHA", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto &r : rows) {
    unsigned size = 0;
    EXPECT_EQ(find_digest_tag(r.tag, strlen(r.tag), &size), r.hash) << r.tag;
    if (r.hash) {
      EXPECT_EQ(size, r.size) << r.tag;
    }
  }
  // What the bsd format writes reads back as the same algorithm.
  for (size_t i = 0; corvane_hashes[i]; i++) {
    const char *tag = digest_tag(corvane_hashes[i]);
    unsigned size = 0;
    EXPECT_EQ(find_digest_tag(tag, strlen(tag), &size), corvane_hashes[i]) << tag;
    EXPECT_EQ(size, corvane_hashes[i]->digest_size) << tag;
  }
}

// BLAKE2 of another length: the tag gives it, or -l, or else the digits of
// an untagged line.
TEST(DigestLine, Blake2Lengths) {
  const std::string b256 = "8928aae63c84d87ea098564d1e03ad813f107add474e56aedd286349c0c03ea4";
  const struct {
    std::string line;
    unsigned untagged_size;
    digest_line_kind kind;
    unsigned size;
  } rows[] = {
      {"BLAKE2b-256 (a) = " + b256, 0, DIGEST_LINE_ENTRY, 32},
      {"BLAKE2b-8 (a) = 8e", 0, DIGEST_LINE_ENTRY, 1},
      {"BLAKE2b-256 (a) = " + b256 + "00", 0, DIGEST_LINE_IMPROPER, 0},
      {b256 + "  a", 0, DIGEST_LINE_ENTRY, 32},
      {b256 + "  a", 32, DIGEST_LINE_ENTRY, 32},
      {b256 + "  a", 16, DIGEST_LINE_IMPROPER, 0},
      {"8e  a", 0, DIGEST_LINE_ENTRY, 1},
      {"8e0  a", 0, DIGEST_LINE_IMPROPER, 0},
      {b256 + b256 + "00  a", 0, DIGEST_LINE_IMPROPER, 0},
  };
  for (const auto &r : rows) {
    digest_list_reader reader = {&corvane_blake2b, DIGEST_UNTAGGED_UNSEEN, r.untagged_size};
    std::vector<char> line(r.line.begin(), r.line.end());
    digest_line e;
    ASSERT_EQ(parse_digest_line(&reader, line.data(), line.size(), &e), r.kind) << r.line;
    if (r.kind != DIGEST_LINE_ENTRY) continue;
    EXPECT_EQ(e.hash, &corvane_blake2b) << r.line;
    EXPECT_EQ(e.size, r.size) << r.line;
    EXPECT_EQ(e.length, r.size) << r.line;
  }
}

TEST(DigestLine, Escaping) {
  const struct {
    std::string name, escaped;
    bool needs, report_needs;
  } rows[] = {
      {"a b", "a b", false, false},
      {"c\\d", "c\\\\d", true, false},
      {"e\nf", "e\\nf", true, true},
      {"g\rh\\", "g\\rh\\\\", true, true},
  };
  for (const auto &r : rows) {
    corvane_buffer b;
    corvane_buffer_init(&b);
    append_escaped_name(&b, r.name.data(), r.name.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b.contents), b.size), r.escaped);
    corvane_buffer_clear(&b);
    EXPECT_EQ(name_needs_escape(r.name.data(), r.name.size()), r.needs) << r.escaped;
    EXPECT_EQ(report_name_needs_escape(r.name.data(), r.name.size()), r.report_needs) << r.escaped;
  }
}

TEST(LeadingDecimal, ReadsAsAtoiWithEveryLengthDefined) {
  const struct {
    const char *text;
    bool negative, digits;
    uint64_t value;
    uint32_t low_bits;
    size_t end;
  } rows[] = {
      {"", false, false, 0, 0, 0},
      {"abc", false, false, 0, 0, 0},
      {"-", true, false, 0, 0, 0},
      {" \t+7x", false, true, 7, 7, 4},
      {"-5", true, true, 5, 5, 2},
      {"2147483648", false, true, 2147483648u, 2147483648u, 10},
      {"4294967297", false, true, 4294967297u, 1, 10},
      {"18446744073709551615", false, true, UINT64_MAX, 4294967295u, 20},
      {"99999999999999999999999", false, true, UINT64_MAX, 4135583743u, 23},
      {"007", false, true, 7, 7, 3},
  };
  for (const auto &r : rows) {
    leading_decimal d = read_leading_decimal(r.text);
    EXPECT_EQ(d.negative, r.negative) << r.text;
    EXPECT_EQ(d.digits, r.digits) << r.text;
    EXPECT_EQ(d.value, r.value) << r.text;
    EXPECT_EQ(d.low_bits, r.low_bits) << r.text;
    EXPECT_EQ(size_t(d.end - r.text), r.end) << r.text;
  }
}
