// SPDX-License-Identifier: MIT
#include "corvane/mac/hmac.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "corvane/kdf/pbkdf2.h"
#include "tests/unit/kdf_helpers.h"

namespace {

// Compares the library's HMAC and PBKDF2 with published vectors, with rows read from fixture files
// and, for HMAC, with the definition rebuilt from a descriptor's own hash calls. The helpers tag
// and pbkdf2 wrap the one-shot functions and return hex, so expected values can be plain text and
// a mismatch prints readably. Loops over corvane_hashes run to its null entry and so take in a
// newly listed descriptor by themselves, while the published table names its hashes row by row.
// The streaming test uses the one-shot tag as its reference, so when both fail, look at the
// one-shot tests first.
std::string tag(const corvane_hash *hash, const std::string &key, const std::string &message,
                size_t length) {
  // The string's size is the tag length asked for, so a caller gets a truncated tag by passing
  // fewer bytes than the digest has.
  std::string mac(length, '\0');
  corvane_hmac(hash, span(key), span(message),
               {reinterpret_cast<uint8_t *>(mac.data()), mac.size()});
  return to_hex(mac);
}

struct Published {
  const corvane_hash *hash;
  std::string key, message;
  const char *mac;  // a truncated tag is compared as far as it goes
};

// These strings and k4 are built at start-up and copied into the table below. Objects in one file
// are initialised in order of definition, so they have to stay above it.
const std::string jefe = "Jefe", what = "what do ya want for nothing?", hi = "Hi There",
                  truncation = "Test With Truncation",
                  big_key = "Test Using Larger Than Block-Size Key - Hash Key First",
                  big_both =
                      "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
                  big_4231 =
                      "This is a test using a larger than block-size key and a larger than "
                      "block-size data. The key needs to be hashed before being used by the HMAC "
                      "algorithm.";
// The key of test case 4: 25 bytes, counting up from 0x01 to 0x19.
const std::string k4 = hex("0102030405060708090a0b0c0d0e0f10111213141516171819");

// The 80-byte keys exceed the 64-byte block of MD5 and SHA-1, and the 131-byte keys exceed even
// the 128-byte block of SHA-384 and SHA-512, so those rows exercise the hashing of long keys. The
// truncation rows hold 24 hex digits for MD5 and SHA-1 and 32 for the SHA-2 hashes.
const Published published[] = {
    // RFC 2202, HMAC-MD5 test cases 1-7.
    {&corvane_md5, std::string(16, '\x0b'), hi, "9294727a3638bb1c13f48ef8158bfc9d"},
    {&corvane_md5, jefe, what, "750c783e6ab0b503eaa86e310a5db738"},
    {&corvane_md5, std::string(16, '\xaa'), std::string(50, '\xdd'),
     "56be34521d144c88dbb8c733f0e8b3f6"},
    {&corvane_md5, k4, std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
    {&corvane_md5, std::string(16, '\x0c'), truncation, "56461ef2342edc00f9bab995"},
    {&corvane_md5, std::string(80, '\xaa'), big_key, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {&corvane_md5, std::string(80, '\xaa'), big_both, "6f630fad67cda0ee1fb1f562db3aa53e"},
    // RFC 2202, HMAC-SHA-1 test cases 1-7.
    {&corvane_sha1, std::string(20, '\x0b'), hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
    {&corvane_sha1, jefe, what, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {&corvane_sha1, std::string(20, '\xaa'), std::string(50, '\xdd'),
     "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {&corvane_sha1, k4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {&corvane_sha1, std::string(20, '\x0c'), truncation, "4c1a03424b55e07fe7f27be1"},
    {&corvane_sha1, std::string(80, '\xaa'), big_key, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    {&corvane_sha1, std::string(80, '\xaa'), big_both, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    // RFC 4231 test cases 1-7 for SHA-224, SHA-256, SHA-384 and SHA-512.
    {&corvane_sha224, std::string(20, '\x0b'), hi,
     "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
    {&corvane_sha256, std::string(20, '\x0b'), hi,
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {&corvane_sha384, std::string(20, '\x0b'), hi,
     "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa"
     "9cb6"},
    {&corvane_sha512, std::string(20, '\x0b'), hi,
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3"
     "f4e4be9d914eeb61f1702e696c203a126854"},
    {&corvane_sha224, jefe, what, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
    {&corvane_sha256, jefe, what,
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {&corvane_sha384, jefe, what,
     "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab2"
     "1649"},
    {&corvane_sha512, jefe, what,
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0"
     "e6fdcaeab1a34d4a6b4b636e070a38bce737"},
    {&corvane_sha224, std::string(20, '\xaa'), std::string(50, '\xdd'),
     "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea"},
    {&corvane_sha256, std::string(20, '\xaa'), std::string(50, '\xdd'),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {&corvane_sha384, std::string(20, '\xaa'), std::string(50, '\xdd'),
     "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a3"
     "4f27"},
    {&corvane_sha512, std::string(20, '\xaa'), std::string(50, '\xdd'),
     "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67"
     "c807b946a337bee8942674278859e13292fb"},
    {&corvane_sha224, k4, std::string(50, '\xcd'),
     "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a"},
    {&corvane_sha256, k4, std::string(50, '\xcd'),
     "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {&corvane_sha384, k4, std::string(50, '\xcd'),
     "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674"
     "cffb"},
    {&corvane_sha512, k4, std::string(50, '\xcd'),
     "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc578"
     "8063a5f19741120c4f2de2adebeb10a298dd"},
    {&corvane_sha224, std::string(20, '\x0c'), truncation, "0e2aea68a90c8d37c988bcdb9fca6fa8"},
    {&corvane_sha256, std::string(20, '\x0c'), truncation, "a3b6167473100ee06e0c796c2955552b"},
    {&corvane_sha384, std::string(20, '\x0c'), truncation, "3abf34c3503b2a23a46efc619baef897"},
    {&corvane_sha512, std::string(20, '\x0c'), truncation, "415fad6271580a531d4179bc891d87a6"},
    {&corvane_sha224, std::string(131, '\xaa'), big_key,
     "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
    {&corvane_sha256, std::string(131, '\xaa'), big_key,
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {&corvane_sha384, std::string(131, '\xaa'), big_key,
     "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f4"
     "4952"},
    {&corvane_sha512, std::string(131, '\xaa'), big_key,
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a"
     "1e5295e64f73f63f0aec8b915a985d786598"},
    {&corvane_sha224, std::string(131, '\xaa'), big_4231,
     "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
    {&corvane_sha256, std::string(131, '\xaa'), big_4231,
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    {&corvane_sha384, std::string(131, '\xaa'), big_4231,
     "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46"
     "523e"},
    {&corvane_sha512, std::string(131, '\xaa'), big_4231,
     "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4"
     "de15134676fb6de0446065c97440fa8c6a58"},
};

TEST(Hmac, PublishedVectors) {
  for (const Published &v : published) {
    // Two hex digits make a byte, so the expected text decides how much is requested: 24 digits
    // ask for a 12-byte tag. The shortening is thus done by corvane_hmac, not by cutting a full
    // tag here.
    size_t length = strlen(v.mac) / 2;
    EXPECT_EQ(tag(v.hash, v.key, v.message, length), v.mac)
        << v.hash->name << " key " << v.key.size() << " message " << v.message.size();
  }
}

// Byte i is 7i + 1 modulo 256: 1, 8, 15 and so on, wrapping from 253 at i = 36 to 4 at i = 37. The
// fixture rows give only the key's length, so a change to this formula makes their tags wrong.
std::string fixture_key(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char(i * 7 + 1);
  return s;
}
// Byte i is bits 24 to 31 of i times the constant: 0x00, 0x9e, 0x3c, 0xda for the first four. As
// with the key, the fixture's tags depend on this exact sequence.
std::string fixture_message(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char(((i * 2654435761u) & 0xffffffffu) >> 24);
  return s;
}

// Every descriptor, at key lengths around its block (hashed or padded) and
// messages across a block end, against Python's hmac.
TEST(Hmac, AgainstTheFixture) {
  // Names met in the file, compared with the descriptor list after the loop.
  std::set<std::string> seen;
  for (const auto &row : fixture_rows("hmac_vectors.txt")) {
    // A row is hash name, key length, message length and tag in hex. The assertion ends the test
    // before a short row could be indexed past its end.
    ASSERT_EQ(row.size(), 4u);
    const corvane_hash *hash = hash_named(row[0]);
    ASSERT_NE(hash, nullptr) << row[0];
    seen.insert(row[0]);
    std::string key = fixture_key(std::stoul(row[1])),
                message = fixture_message(std::stoul(row[2]));
    EXPECT_EQ(tag(hash, key, message, hash->digest_size), row[3])
        << row[0] << " key " << row[1] << " message " << row[2];
  }
  // Fails for a descriptor with no rows at all, which the loop above would pass over silently; an
  // empty fixture file is caught the same way.
  for (const corvane_hash *const *h = corvane_hashes; *h; h++)
    EXPECT_TRUE(seen.count((*h)->name)) << (*h)->name << " has no HMAC vectors";
}

// The definition written out, over a descriptor's one-shot hash.
std::string reference_hmac(const corvane_hash *hash, std::string key, const std::string &message) {
  auto h = [hash](const std::string &data) {
    // The context is raw storage, taken as 64-bit words for alignment and rounded up to whole
    // words: a context_size of 108 gives 14 words, 112 bytes.
    std::vector<uint64_t> ctx((hash->context_size + 7) / 8);
    std::string out(hash->digest_size, '\0');
    hash->init(ctx.data());
    hash->update(ctx.data(), data.size(), span(data).data());
    hash->digest(ctx.data(), out.size(), reinterpret_cast<uint8_t *>(out.data()));
    return out;
  };
  // Only a key longer than the block is hashed; one of exactly block_size bytes is used as it is.
  // This must come before the resize, which would otherwise cut a long key instead of padding its
  // digest with zeros.
  if (key.size() > hash->block_size) key = h(key);
  key.resize(hash->block_size, '\0');
  std::string inner = key, outer = key;
  for (char &c : inner) c ^= 0x36;
  for (char &c : outer) c ^= 0x5c;
  // The inner digest goes into the outer hash as raw bytes; hex is made only from the final
  // result.
  return to_hex(h(outer + h(inner + message)));
}

// Every descriptor, those without Python vectors too, against the
// definition.
TEST(Hmac, EveryDescriptorAgainstTheDefinition) {
  for (const corvane_hash *const *h = corvane_hashes; *h; h++) {
    const corvane_hash *hash = *h;
    // One length for each treatment of the key: with a 64-byte block, 0 is all padding, 64 needs
    // neither padding nor hashing, and 65 is hashed first.
    for (size_t k : {size_t(0), size_t(hash->block_size), size_t(hash->block_size + 1)}) {
      std::string key = fixture_key(k), message = fixture_message(100);
      EXPECT_EQ(tag(hash, key, message, hash->digest_size), reference_hmac(hash, key, message))
          << hash->name << " key " << k;
    }
  }
}

// The constant has to be at least the largest context_size in the list, so adding a hash with a
// bigger context means raising it.
TEST(Hmac, EveryDescriptorFitsTheRecord) {
  for (const corvane_hash *const *h = corvane_hashes; *h; h++)
    EXPECT_LE((*h)->context_size, unsigned(CORVANE_HMAC_MAX_CONTEXT_SIZE)) << (*h)->name;
}

// The streaming form: a message in pieces, and a second message under the
// same key after a digest, give the one-shot tags.
TEST(Hmac, PiecesAndReuseGiveTheOneShotTag) {
  for (const corvane_hash *const *h = corvane_hashes; *h; h++) {
    const corvane_hash *hash = *h;
    std::string key = fixture_key(hash->block_size + 9), message = fixture_message(300);
    corvane_hmac_ctx ctx;
    // The key is set once, outside the rounds, so the second round passes only if the digest call
    // leaves the context ready for a new message under the same key.
    corvane_hmac_set_key(&ctx, hash, span(key));
    for (int round = 0; round < 2; round++) {
      // The 300 bytes go in as eight pieces of 37 and a last one of 4, which substr shortens by
      // itself. With a 64-byte block the second piece, bytes 37 to 73, straddles a block end.
      for (size_t at = 0; at < message.size(); at += 37)
        corvane_hmac_update(&ctx, span(message.substr(at, 37)));
      std::string mac(hash->digest_size, '\0');
      corvane_hmac_digest(&ctx, {reinterpret_cast<uint8_t *>(mac.data()), mac.size()});
      EXPECT_EQ(to_hex(mac), tag(hash, key, message, hash->digest_size))
          << hash->name << " round " << round;
    }
  }
}

// A zero return becomes "refused", which can't be mistaken for hex or for the empty string that a
// successful zero-length request gives.
std::string pbkdf2(const corvane_hash *hash, const std::string &password, const std::string &salt,
                   uint32_t iterations, size_t length) {
  std::string key(length, '\0');
  int ok = corvane_pbkdf2(hash, span(password), span(salt), iterations,
                          {reinterpret_cast<uint8_t *>(key.data()), key.size()});
  return ok ? to_hex(key) : "refused";
}

TEST(Pbkdf2, Rfc6070) {
  using std::string;
  EXPECT_EQ(pbkdf2(&corvane_sha1, "password", "salt", 1, 20),
            "0c60c80f961f0e71f3a9b524af6012062fe037a6");
  EXPECT_EQ(pbkdf2(&corvane_sha1, "password", "salt", 2, 20),
            "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
  EXPECT_EQ(pbkdf2(&corvane_sha1, "password", "salt", 4096, 20),
            "4b007901b765489abead49d926f721d065a429c1");
  // 25 bytes are more than one 20-byte SHA-1 output, so this row needs a second block, of which
  // only 5 bytes are kept.
  EXPECT_EQ(pbkdf2(&corvane_sha1, "passwordPASSWORDpassword",
                   "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25),
            "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
  // The explicit lengths keep the embedded zero bytes; converted from plain literals, the strings
  // would end at "pass" and "sa".
  EXPECT_EQ(pbkdf2(&corvane_sha1, string("pass\0word", 9), string("sa\0lt", 5), 4096, 16),
            "56fa6aa75548099dcc37d7f03425e0c3");
}

// RFC 6070's 16,777,216 iterations: a few seconds, so in its own test.
TEST(Pbkdf2, Rfc6070SixteenMillionIterations) {
  EXPECT_EQ(pbkdf2(&corvane_sha1, "password", "salt", 16777216, 20),
            "eefe3d61cd4da4e4e9945b3d6ba2158c2634e984");
}

TEST(Pbkdf2, Sha1AndSha2AgainstTheFixture) {
  // Counted because a fixture file without rows would otherwise let the test pass having compared
  // nothing.
  size_t rows = 0;
  for (const auto &row : fixture_rows("pbkdf2_vectors.txt")) {
    // A row is hash name, iteration count, password, salt and derived key in hex; the key's text
    // also sets the length to derive.
    ASSERT_EQ(row.size(), 5u);
    const corvane_hash *hash = hash_named(row[0]);
    ASSERT_NE(hash, nullptr) << row[0];
    EXPECT_EQ(pbkdf2(hash, field_bytes(row[2]), field_bytes(row[3]), std::stoul(row[1]),
                     row[4].size() / 2),
              row[4])
        << row[0] << " " << row[1] << " " << row[2] << " " << row[3];
    rows++;
  }
  EXPECT_GT(rows, 0u);
}

TEST(Pbkdf2, RefusesNoIterations) {
  EXPECT_EQ(pbkdf2(&corvane_sha256, "password", "salt", 0, 32), "refused");
  // A zero-length output, unlike a zero iteration count, is accepted and yields an empty key.
  EXPECT_EQ(pbkdf2(&corvane_sha256, "password", "salt", 1, 0), "");
}

}  // namespace
