// SPDX-License-Identifier: MIT
#include "corvane/hash/hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "corvane/cpu.h"
#include "corvane/cpu_override.h"
#include "corvane/hash/blake2b.h"
#include "corvane/hash/blake2s.h"
#include "corvane/hash/blake3.h"
#include "corvane/hash/md5.h"
#include "corvane/hash/ripemd160.h"
#include "corvane/hash/sha1.h"
#include "corvane/hash/sha256.h"
#include "corvane/hash/sha3.h"
#include "corvane/hash/sha512.h"
#include "tests/harness.h"

namespace {

// The buffer holds two digits and the terminator snprintf adds. The zero padding keeps two
// characters per byte, 0x0a giving "0a", which the tests rely on when they cut hex strings at 2 *
// n. No bytes give an empty string.
std::string hex(const uint8_t *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

const uint8_t *bytes(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}

// A heap context of the descriptor's size, as callers that choose a hash at
// run time keep one.
struct Context {
  const corvane_hash *hash;
  // Whole 64-bit words give the context the alignment of uint64_t, which a byte vector would not
  // promise. The size rounds up, so a context of 100 bytes would take (100 + 7) / 8 = 13 words, or
  // 104 bytes.
  std::vector<uint64_t> storage;
  explicit Context(const corvane_hash *h) : hash(h), storage((h->context_size + 7) / 8) {
    hash->init(ptr());
  }
  void *ptr() { return storage.data(); }
  void update(const std::string &s) { hash->update(ptr(), s.size(), bytes(s)); }
  // The length may exceed the hash's usual digest size, as in the blake3 test that asks for 40
  // bytes, but must not exceed the fixed buffer. The call also resets the context, so a second
  // digest without an update is that of the empty message.
  std::string digest(size_t length) {
    uint8_t out[CORVANE_HASH_MAX_DIGEST_SIZE];
    hash->digest(ptr(), length, out);
    return hex(out, length);
  }
  std::string digest() { return digest(hash->digest_size); }
};

std::string one_shot(const corvane_hash *hash, const std::string &message) {
  Context ctx(hash);
  ctx.update(message);
  return ctx.digest();
}

const std::string abc = "abc";
// 56 bytes. In a 64-byte block, the padding byte and the 8-byte length of the SHA-1 and SHA-256
// scheme bring it to 65, so the padding spills into a second block.
const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, the same case for 128-byte blocks: with one padding byte and a 16-byte length it
// reaches 129, one more than the SHA-512 family's block holds.
const std::string m896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
    "qrsmnopqrstnopqrstu";
// Exactly 15625 blocks of 64 bytes, so for hashes of that block size the padding falls in a block
// of its own.
const std::string million_a(1000000, 'a');

// The message is a pointer to one of the strings here, not a copy, so many rows can share the
// million-byte one. The strings must outlive the table.
struct Vector {
  const corvane_hash *hash;
  const std::string *message;
  const char *digest;
};

// Rows of the table below refer to these by index, for RIPEMD-160 as well as MD5, so a new message
// belongs at the end: inserting one earlier would pair later digests with the wrong input.
const std::string rfc1321[] = {
    "",
    "a",
    "abc",
    "message digest",
    "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
};
const std::string empty;

// Digests are full length and in lower case, because they are compared as text with what hex()
// produces. The longer ones are split into adjacent literals that the compiler joins.
const Vector published[] = {
    // RFC 1321, appendix A.5.
    {&corvane_md5, &rfc1321[0], "d41d8cd98f00b204e9800998ecf8427e"},
    {&corvane_md5, &rfc1321[1], "0cc175b9c0f1b6a831c399e269772661"},
    {&corvane_md5, &rfc1321[2], "900150983cd24fb0d6963f7d28e17f72"},
    {&corvane_md5, &rfc1321[3], "f96b697d7cb7938d525a2f31aaf161d0"},
    {&corvane_md5, &rfc1321[4], "c3fcd3d76192e4007dfb496cca67e13b"},
    {&corvane_md5, &rfc1321[5], "d174ab98d277d9f5a5611c2c9f419d9f"},
    {&corvane_md5, &rfc1321[6], "57edf4a22be3c955ac49da2e2107b67a"},
    {&corvane_md5, &million_a, "7707d6ae4e027c70eea2a935c2296f21"},
    // FIPS 180-4 examples: "abc", the 448-bit and 896-bit messages, a million 'a'.
    {&corvane_sha1, &abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {&corvane_sha1, &m448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {&corvane_sha1, &million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {&corvane_sha224, &abc, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {&corvane_sha224, &m448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {&corvane_sha224, &million_a, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    {&corvane_sha256, &abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {&corvane_sha256, &m448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {&corvane_sha256, &million_a,
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {&corvane_sha384, &abc,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c82"
     "5a7"},
    {&corvane_sha384, &m896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746"
     "039"},
    {&corvane_sha384, &million_a,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8"
     "985"},
    {&corvane_sha512, &abc,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "bbd454d4423643ce80e2a9ac94fa54ca49f"},
    {&corvane_sha512, &m896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b54"
     "33ac7d329eeb6dd26545e96e55b874be909"},
    {&corvane_sha512, &million_a,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c"
     "31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    {&corvane_sha512_224, &abc, "4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa"},
    {&corvane_sha512_224, &m896, "23fec5bb94d60b23308192640b0c453335d664734fe40e7268674af9"},
    {&corvane_sha512_256, &abc, "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
    {&corvane_sha512_256, &m896,
     "3928e184fb8690f840da3988121d31be65cb9d3ef83ee6146feac861e19b563a"},
    // FIPS 202 example values.
    {&corvane_sha3_224, &empty, "6b4e03423667dbb73b6e15454f0eb1abd4597f9a1b078e3f5b5a6bc7"},
    {&corvane_sha3_224, &abc, "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
    {&corvane_sha3_224, &m896, "543e6868e1666c1a643630df77367ae5a62a85070a51c14cbf665cbc"},
    {&corvane_sha3_256, &empty, "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
    {&corvane_sha3_256, &abc, "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    {&corvane_sha3_256, &m448, "41c0dba2a9d6240849100376a8235e2c82e1b9998a999e21db32dd97496d3376"},
    {&corvane_sha3_256, &million_a,
     "5c8875ae474a3634ba4fd55ec85bffd661f32aca75c6d699d0cdcb6c115891c1"},
    {&corvane_sha3_384, &empty,
     "0c63a75b845e4f7d01107d852e4c2485c51a50aaaa94fc61995e71bbee983a2ac3713831264adb47fb6bd1e058d5f"
     "004"},
    {&corvane_sha3_384, &abc,
     "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376"
     "d25"},
    {&corvane_sha3_512, &empty,
     "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a615b2123af1f5f94c11e3e9402c3ac"
     "558f500199d95b6d3e301758586281dcd26"},
    {&corvane_sha3_512, &abc,
     "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e39"
     "34057340b4cf408d5a56592f8274eec53f0"},
    {&corvane_sha3_512, &m448,
     "04a371e84ecfb5b8b77cb48610fca8182dd457ce6f326a0fd3d7ec2f1e91636dee691fbe0c985302ba1b0d8dc78c0"
     "86346b533b49c030d99a27daf1139d6e75e"},
    // RFC 7693, appendices A and B.
    {&corvane_blake2b, &abc,
     "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533c"
     "c9518d38aa8dbf1925ab92386edd4009923"},
    {&corvane_blake2s, &abc, "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
    // The RIPEMD-160 authors' test values.
    {&corvane_ripemd160, &rfc1321[0], "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {&corvane_ripemd160, &rfc1321[1], "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {&corvane_ripemd160, &rfc1321[2], "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {&corvane_ripemd160, &rfc1321[3], "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {&corvane_ripemd160, &rfc1321[4], "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    {&corvane_ripemd160, &m448, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {&corvane_ripemd160, &rfc1321[5], "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    {&corvane_ripemd160, &rfc1321[6], "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    {&corvane_ripemd160, &million_a, "52783243c1697bdbe16d37f97f68f08325dc1528"},
};

// sha1 and the sha256 family (SHA extensions) and the sha512 family (AVX2
// and BMI2) have a portable and a hardware form; every test of digests runs
// under each form the CPU offers (under both, the hashes without a hardware
// form simply run twice).
const corvane_hash_path paths[] = {CORVANE_HASH_PATH_PORTABLE, CORVANE_HASH_PATH_HARDWARE};

// The result becomes part of test names, where GoogleTest takes only letters, digits and
// underscores. Any path other than the hardware one reads as portable.
std::string path_name(corvane_hash_path path) {
  return path == CORVANE_HASH_PATH_HARDWARE ? "hardware" : "portable";
}

// Forces `path` for the test's life; skips the test where the CPU lacks it.
void use_path(corvane_hash_path path) {
  // The skip returns from this function only, so callers use it as their last step in SetUp;
  // GoogleTest then leaves out the test body because the test is marked as skipped.
  if (!corvane_hash_set_path(path)) GTEST_SKIP() << "the CPU has no hardware forms";
}

// Whether the CPU has the hardware form of `hash`, for hashes that have one.
bool has_hardware_form(const corvane_hash *hash, bool *exists) {
  // Two answers come back: the return value says whether the CPU can run the form, and `exists`
  // whether there is one at all. A caller needs both to tell "the CPU lacks it" from "this hash
  // has none", since both return false.
  const std::string name = hash->name;
  *exists = true;
  if (name == "sha1" || name == "sha224" || name == "sha256") return corvane_cpu_has_sha();
  // Finding the text at position 0 is a prefix test, so sha512_224 and sha512_256 take the same
  // answer as sha512.
  if (name == "sha384" || name.rfind("sha512", 0) == 0) return corvane_cpu_has_avx2_bmi2();
  // SSE4.1 is the least that any of blake3's vector forms needs, so it decides whether there is a
  // hardware form to run.
  if (name == "blake3") return corvane_cpu_has_sse41();
  *exists = false;
  return false;
}

// The chosen path is state shared by the whole process, not part of a context. TearDown therefore
// puts the automatic choice back, after a skipped test too, so that one test's path does not leak
// into the next.
class HashPath : public testing::TestWithParam<corvane_hash_path> {
 protected:
  void SetUp() override { use_path(GetParam()); }
  void TearDown() override { corvane_hash_set_path(CORVANE_HASH_PATH_AUTO); }
};

INSTANTIATE_TEST_SUITE_P(Paths, HashPath, testing::ValuesIn(paths),
                         [](const auto &info) { return path_name(info.param); });

// The path goes from automatic to portable and then to hardware. The portable step turns both
// answers false first, so the last checks show that forcing the hardware path changed something
// rather than kept what was there.
TEST(HashPathChoice, HardwareWhereTheCpuHasIt) {
  const int sha = corvane_cpu_has_sha(), avx2 = corvane_cpu_has_avx2_bmi2();
  ASSERT_TRUE(corvane_hash_set_path(CORVANE_HASH_PATH_AUTO));
  EXPECT_EQ(corvane_hash_use_sha_hardware(), sha);
  EXPECT_EQ(corvane_hash_use_avx2_hardware(), avx2);
  ASSERT_TRUE(corvane_hash_set_path(CORVANE_HASH_PATH_PORTABLE));
  EXPECT_FALSE(corvane_hash_use_sha_hardware());
  EXPECT_FALSE(corvane_hash_use_avx2_hardware());
  // Each family takes its own hardware form where the CPU has it; the path
  // is refused only on a CPU with none.
  EXPECT_EQ(corvane_hash_set_path(CORVANE_HASH_PATH_HARDWARE), sha || avx2);
  EXPECT_EQ(corvane_hash_use_sha_hardware(), sha);
  EXPECT_EQ(corvane_hash_use_avx2_hardware(), avx2);
  corvane_hash_set_path(CORVANE_HASH_PATH_AUTO);
}

// Runs once for each path, so a fault in one form shows under that path's name while the other
// still passes.
TEST_P(HashPath, PublishedVectors) {
  for (const Vector &v : published) {
    EXPECT_EQ(one_shot(v.hash, *v.message), v.digest)
        << v.hash->name << " of " << v.message->size() << " bytes";
  }
}

TEST(Hash, ListInOrderWithSizes) {
  struct Row {
    const char *name;
    unsigned digest, block;
  };
  // The order is checked as well as the values, so a new hash needs its row at the same position
  // as in the list. For SHA-3 the block is 200 bytes less twice the digest: 200 - 2 * 28 = 144 for
  // sha3_224 and 200 - 2 * 64 = 72 for sha3_512.
  const Row expected[] = {
      {"md5", 16, 64},         {"sha1", 20, 64},        {"sha224", 28, 64},
      {"sha256", 32, 64},      {"sha384", 48, 128},     {"sha512", 64, 128},
      {"sha512_224", 28, 128}, {"sha512_256", 32, 128}, {"sha3_224", 28, 144},
      {"sha3_256", 32, 136},   {"sha3_384", 48, 104},   {"sha3_512", 64, 72},
      {"blake2b", 64, 128},    {"blake2s", 32, 64},     {"ripemd160", 20, 64},
      {"blake3", 32, 64},
  };
  size_t i = 0;
  // The list ends with a null pointer. The index outlives the loop so that it can be compared with
  // the row count afterwards.
  for (; corvane_hashes[i]; i++) {
    // Stops the test before a list longer than the table would read past the last row; the count
    // after the loop catches a list that is too short.
    ASSERT_LT(i, std::size(expected));
    EXPECT_STREQ(corvane_hashes[i]->name, expected[i].name);
    EXPECT_EQ(corvane_hashes[i]->digest_size, expected[i].digest) << expected[i].name;
    EXPECT_EQ(corvane_hashes[i]->block_size, expected[i].block) << expected[i].name;
    EXPECT_LE(corvane_hashes[i]->digest_size, unsigned(CORVANE_HASH_MAX_DIGEST_SIZE));
    // Only blake3 may give more than its digest size, up to 65536 bytes; for the others the
    // longest output is the digest itself.
    const bool xof = corvane_hashes[i] == &corvane_blake3;
    EXPECT_EQ(corvane_hash_max_length(corvane_hashes[i]),
              xof ? 65536u : corvane_hashes[i]->digest_size)
        << expected[i].name;
  }
  EXPECT_EQ(i, std::size(expected));
  // Compares addresses, not contents: the named descriptors must be the very objects in the list,
  // since code here tells hashes apart by pointer.
  EXPECT_EQ(&corvane_md5, corvane_hashes[0]);
  EXPECT_EQ(&corvane_sha1, corvane_hashes[1]);
  EXPECT_EQ(&corvane_sha256, corvane_hashes[3]);
}

// The fixture's inputs: byte i is the top byte of i * 2654435761 mod 2^32.
std::string fixture_message(size_t n) {
  std::string m(n, '\0');
  // The cast comes before the shift, since the product is wider than 32 bits where size_t is. Byte
  // 1 comes from 0x9e3779b1 and is 0x9e; for byte 2 the product 0x13c6ef362 is cut to 0x3c6ef362,
  // giving 0x3c. A byte depends on its index alone, so a shorter message is a prefix of a longer
  // one.
  for (size_t i = 0; i < n; i++) m[i] = char(uint32_t(i * 2654435761u) >> 24);
  return m;
}

// Returns null for an unknown name, so the fixture tests assert on the result before using it and
// report the line that held the name.
const corvane_hash *by_name(const std::string &name) {
  for (size_t i = 0; corvane_hashes[i]; i++) {
    if (name == corvane_hashes[i]->name) return corvane_hashes[i];
  }
  return nullptr;
}

// Keeps the order of the list, which the typed test relies on when it compares its rows with this
// vector.
std::vector<const corvane_hash *> all_hashes() {
  std::vector<const corvane_hash *> v;
  for (size_t i = 0; corvane_hashes[i]; i++) v.push_back(corvane_hashes[i]);
  return v;
}

// The typed calls of one hash over `message` (in two updates), as hex.
template <typename Ctx, void (*init)(Ctx *), void (*update)(Ctx *, size_t, const uint8_t *),
          void (*digest)(Ctx *, size_t, uint8_t *), size_t size>
std::string typed_digest(const std::string &message) {
  static_assert(size <= CORVANE_HASH_MAX_DIGEST_SIZE);
  Ctx ctx;
  init(&ctx);
  update(&ctx, 1, bytes(message));
  // The first update leaves one byte in the context, so this one starts off a block boundary. The
  // message must not be empty, or the length would wrap round to a huge value.
  update(&ctx, message.size() - 1, bytes(message) + 1);
  uint8_t out[size];
  digest(&ctx, size, out);
  return hex(out, size);
}

// The function pointer hides the context type: each instance of typed_digest has its own, but they
// share one signature and so fit in one table.
struct Typed {
  const corvane_hash *hash;
  std::string (*digest)(const std::string &);
  size_t size;
};

// Builds a row from the bare name: md5 yields corvane_md5, corvane_md5_ctx and the three
// corvane_md5_ functions. As these are template arguments, a function whose signature does not fit
// fails to compile.
#define TYPED(name, size)                                                                  \
  Typed {                                                                                  \
    &corvane_##name,                                                                       \
        typed_digest<corvane_##name##_ctx, corvane_##name##_init, corvane_##name##_update, \
                     corvane_##name##_digest, size>,                                       \
        size                                                                               \
  }

TEST(Hash, TypedFunctionsMatchTheDescriptors) {
  const Typed cases[] = {
      TYPED(md5, CORVANE_MD5_DIGEST_SIZE),
      TYPED(sha1, CORVANE_SHA1_DIGEST_SIZE),
      TYPED(sha224, CORVANE_SHA224_DIGEST_SIZE),
      TYPED(sha256, CORVANE_SHA256_DIGEST_SIZE),
      TYPED(sha384, CORVANE_SHA384_DIGEST_SIZE),
      TYPED(sha512, CORVANE_SHA512_DIGEST_SIZE),
      TYPED(sha512_224, CORVANE_SHA512_224_DIGEST_SIZE),
      TYPED(sha512_256, CORVANE_SHA512_256_DIGEST_SIZE),
      TYPED(sha3_224, CORVANE_SHA3_224_DIGEST_SIZE),
      TYPED(sha3_256, CORVANE_SHA3_256_DIGEST_SIZE),
      TYPED(sha3_384, CORVANE_SHA3_384_DIGEST_SIZE),
      TYPED(sha3_512, CORVANE_SHA3_512_DIGEST_SIZE),
      TYPED(blake2b, CORVANE_BLAKE2B_DIGEST_SIZE),
      TYPED(blake2s, CORVANE_BLAKE2S_DIGEST_SIZE),
      TYPED(ripemd160, CORVANE_RIPEMD160_DIGEST_SIZE),
      TYPED(blake3, CORVANE_BLAKE3_DIGEST_SIZE),
  };
  // Past the largest block, so that every hash compresses a block of it.
  const std::string message = fixture_message(300);
  std::vector<const corvane_hash *> covered;
  for (const Typed &c : cases) {
    EXPECT_EQ(c.size, c.hash->digest_size) << c.hash->name;
    EXPECT_EQ(c.digest(message), one_shot(c.hash, message)) << c.hash->name;
    covered.push_back(c.hash);
  }
  // Vectors compare element by element, so the rows must also stand in the order of the list, not
  // merely cover it.
  EXPECT_EQ(covered, all_hashes()) << "a descriptor without its row";
}

TEST_P(HashPath, FixtureOfManyLengths) {
  // Sets the longest input a fixture line may name. One buffer is enough because each case takes a
  // prefix of it.
  const std::string input = fixture_message(140000);
  // Counts the lines per hash over all three files together. Looking up a hash that no line named
  // gives zero, so the final check fails for it.
  std::map<std::string, size_t> seen;
  for (const char *file :
       {"hash_vectors.txt", "hash_extra_vectors.txt", "blake3_b3sum_vectors.txt"}) {
    std::ifstream f(data_path(file));
    ASSERT_TRUE(f) << "missing fixture " << file;
    std::string line;
    while (std::getline(f, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name, digest;
      size_t length;
      // A line holds the name, the length and the digest in hex, separated by spaces. One that
      // does not parse stops the test instead of being passed over.
      ASSERT_TRUE(fields >> name >> length >> digest) << line;
      const corvane_hash *hash = by_name(name);
      ASSERT_NE(hash, nullptr) << line;
      ASSERT_LE(length, input.size());
      EXPECT_EQ(one_shot(hash, input.substr(0, length)), digest) << name << " of " << length;
      seen[name]++;
    }
  }
  // Every descriptor is covered, so none can drop out of the check unseen.
  for (size_t i = 0; corvane_hashes[i]; i++) EXPECT_GT(seen[corvane_hashes[i]->name], 100u);
}

// BLAKE2 with every output size it takes, started through the descriptor:
// each size is a hash of its own, and a digest starts the next message of
// the same size. The hashes without an output-size parameter say so.
TEST(Hash, Blake2OfEveryOutputSize) {
  // Updates read straight from this buffer, so the lengths in the fixture must stay within 200
  // bytes.
  const std::string input = fixture_message(200);
  std::ifstream f(data_path("blake2_size_vectors.txt"));
  ASSERT_TRUE(f) << "missing fixture blake2_size_vectors.txt";
  std::map<std::string, size_t> seen;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, digest;
    unsigned size;
    size_t length;
    ASSERT_TRUE(fields >> name >> size >> length >> digest) << line;
    const corvane_hash *hash = by_name(name);
    ASSERT_NE(hash, nullptr) << line;
    // Most hashes leave this pointer null, so it is checked before the call below goes through it.
    ASSERT_NE(hash->init_size, nullptr) << name;
    std::vector<uint64_t> storage((hash->context_size + 7) / 8);
    uint8_t out[CORVANE_HASH_MAX_DIGEST_SIZE];
    hash->init_size(storage.data(), size);
    // The second round does not call init_size again. It gives the same digest only if the first
    // digest call put the context back to this output size and not to the default one.
    for (int message = 0; message < 2; message++) {
      hash->update(storage.data(), length, bytes(input));
      hash->digest(storage.data(), size, out);
      EXPECT_EQ(hex(out, size), digest) << line << ", message " << message;
    }
    seen[name]++;
  }
  // Four lines for each of 64 possible sizes make 256 here, and four for each of 32 make 128 for
  // blake2s, so a shortened fixture fails.
  EXPECT_EQ(seen["blake2b"], 4 * 64u);
  EXPECT_EQ(seen["blake2s"], 4 * 32u);
  for (size_t i = 0; corvane_hashes[i]; i++) {
    const corvane_hash *hash = corvane_hashes[i];
    if (hash != &corvane_blake2b && hash != &corvane_blake2s) {
      EXPECT_EQ(hash->init_size, nullptr) << hash->name;
    }
  }
}

class HashProperty
    : public testing::TestWithParam<std::tuple<const corvane_hash *, corvane_hash_path>> {
 protected:
  void SetUp() override {
    hash = std::get<0>(GetParam());
    const corvane_hash_path path = std::get<1>(GetParam());
    bool exists;
    // On the portable path the first condition is false, so `exists` is neither set nor read. On
    // the hardware path a hash without such a form has `exists` false and goes on to run, while
    // one whose form the CPU cannot run is skipped.
    if (path == CORVANE_HASH_PATH_HARDWARE && !has_hardware_form(hash, &exists) && exists)
      GTEST_SKIP() << "the CPU lacks " << hash->name << "'s hardware form";
    use_path(path);
  }
  void TearDown() override { corvane_hash_set_path(CORVANE_HASH_PATH_AUTO); }
  // Null until SetUp takes it from the parameter, as GoogleTest builds the fixture object first.
  const corvane_hash *hash = nullptr;
};

// Splits straddling the block boundaries, with empty updates among them.
TEST_P(HashProperty, AnySplitGivesTheOneShotDigest) {
  const size_t b = hash->block_size;
  // Three whole blocks and a tail: 209 bytes for a block of 64.
  const std::string message = fixture_message(3 * b + 17);
  const std::string expected = one_shot(hash, message);
  // Each pattern repeats until the message is used up. With b = 64, the pattern {7, 0, 57, 129}
  // fills the first block exactly at 64, then takes two blocks and one byte in a single update, up
  // to 193. A pattern needs at least one size above zero, or the loop below would not end.
  const std::vector<std::vector<size_t>> patterns = {
      {1}, {0, 1}, {b - 1}, {b}, {b + 1}, {7, 0, b - 7, 2 * b + 1}, {b - 1, 0, 0, 2}, {2 * b + 3},
  };
  for (const auto &pattern : patterns) {
    Context ctx(hash);
    size_t at = 0, k = 0;
    while (at < message.size()) {
      // The minimum trims the last piece to what is left: in the example above, 200 bytes in, the
      // piece of 57 becomes 9.
      size_t n = std::min(pattern[k++ % pattern.size()], message.size() - at);
      ctx.update(message.substr(at, n));
      at += n;
    }
    // An empty update just before the digest must leave the result alone, even when the data
    // before it ended on a block boundary.
    ctx.update("");
    EXPECT_EQ(ctx.digest(), expected) << "pattern starting " << pattern[0];
  }
  // Every split into two parts.
  for (size_t cut = 0; cut <= message.size(); cut++) {
    Context ctx(hash);
    ctx.update(message.substr(0, cut));
    ctx.update(message.substr(cut));
    // The first and last cuts give an empty part before or after the whole message. An assertion
    // ends the test at the first bad cut, instead of reporting hundreds.
    ASSERT_EQ(ctx.digest(), expected) << "cut at " << cut;
  }
}

TEST_P(HashProperty, DigestLeavesTheContextReadyForANewMessage) {
  // Longer than a block, so the context has compressed data as well as taken in a partial block
  // before it is reset.
  const std::string first = fixture_message(hash->block_size + 5);
  const std::string second = "second message";
  Context ctx(hash);
  ctx.update(first);
  ctx.digest(3);  // a truncated digest resets too
  ctx.update(second);
  EXPECT_EQ(ctx.digest(), one_shot(hash, second));
  // Nothing was added since the previous digest, so the context must stand as if freshly started.
  EXPECT_EQ(ctx.digest(), one_shot(hash, ""));
}

TEST_P(HashProperty, TruncatedDigestIsAPrefix) {
  const std::string full = one_shot(hash, abc);
  Context ctx(hash);
  // One context serves every length, which works because digest resets it. Zero is a valid length
  // too: it writes nothing, and the message must still be dropped.
  for (size_t n = 0; n <= hash->digest_size; n++) {
    // One byte more than the longest digest, so that out[n] is inside the array even when n is the
    // maximum.
    uint8_t out[CORVANE_HASH_MAX_DIGEST_SIZE + 1];
    memset(out, 0xee, sizeof out);
    ctx.update(abc);
    hash->digest(ctx.ptr(), n, out);
    // Two hex characters stand for a byte, so n bytes match the first 2 * n characters. This holds
    // for BLAKE2 as well, because the context was started by init for the full size; init_size
    // with a smaller one gives another hash.
    EXPECT_EQ(hex(out, n), full.substr(0, 2 * n)) << n;
    EXPECT_EQ(out[n], 0xee) << "wrote past " << n << " bytes";
  }
}

// blake3's forms, each with its own width: every one the CPU has against the
// portable one, over every length to 10,000 and around each power of two
// to 2^20, in one update and in updates that end off every boundary.
TEST(Blake3, EveryFormMatchesThePortableOne) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 10000; n++) lengths.push_back(n);
  // Seven powers, from 16384 to 1048576. The offsets sit on and beside a distance of one 1024-byte
  // chunk, where the shape of the blake3 tree changes.
  for (size_t p = 1 << 14; p <= 1 << 20; p *= 2) {
    for (size_t n : {p - 1025, p - 1024, p - 1, p, p + 1, p + 1023, p + 1024, p + 1025})
      lengths.push_back(n);
  }
  // As long as the longest length in the list, 2^20 + 1025, since the updates read from it
  // directly.
  const std::string message = fixture_message((1 << 20) + 1025);
  // Hashes every length under whatever form is in force when it is called, so the form must be set
  // first. A piece as long as the message means a single update; length 0 means no update at all.
  auto digests = [&](size_t piece) {
    std::vector<std::string> out;
    for (size_t n : lengths) {
      Context ctx(&corvane_blake3);
      for (size_t at = 0; at < n; at += piece)
        ctx.hash->update(ctx.ptr(), std::min(piece, n - at), bytes(message) + at);
      // Forty bytes is more than the 32-byte default, so the extended output is compared too.
      out.push_back(ctx.digest(40));
    }
    return out;
  };
  ASSERT_TRUE(corvane_hash_set_path(CORVANE_HASH_PATH_PORTABLE));
  const std::vector<std::string> portable = digests(message.size());
  int tried = 0;
  for (corvane_blake3_form form :
       {CORVANE_BLAKE3_SSE41, CORVANE_BLAKE3_AVX2, CORVANE_BLAKE3_AVX512}) {
    // A form the CPU lacks is refused and passed over; `tried` records whether any form was
    // compared.
    if (!corvane_hash_set_blake3_form(form)) continue;
    ASSERT_EQ(corvane_hash_blake3_form(), form);
    tried++;
    // Pieces of 5000 bytes hold four chunks and 904 bytes, so successive updates start at shifting
    // places within a chunk.
    for (size_t piece : {message.size(), size_t(5000)}) {
      const std::vector<std::string> got = digests(piece);
      for (size_t i = 0; i < lengths.size(); i++)
        ASSERT_EQ(got[i], portable[i]) << "form " << form << ", length " << lengths[i];
    }
  }
  corvane_hash_set_path(CORVANE_HASH_PATH_AUTO);
  if (!tried) GTEST_SKIP() << "the CPU has no vector form of blake3";
}

TEST(Blake3, FormChoice) {
  // Tests the widest feature first, since a CPU with AVX-512 would normally pass the narrower
  // tests as well.
  const corvane_blake3_form widest = corvane_cpu_has_avx512()      ? CORVANE_BLAKE3_AVX512
                                     : corvane_cpu_has_avx2_bmi2() ? CORVANE_BLAKE3_AVX2
                                     : corvane_cpu_has_sse41()     ? CORVANE_BLAKE3_SSE41
                                                                   : CORVANE_BLAKE3_PORTABLE;
  ASSERT_TRUE(corvane_hash_set_path(CORVANE_HASH_PATH_AUTO));
  EXPECT_EQ(corvane_hash_blake3_form(), widest);
  ASSERT_TRUE(corvane_hash_set_path(CORVANE_HASH_PATH_PORTABLE));
  EXPECT_EQ(corvane_hash_blake3_form(), CORVANE_BLAKE3_PORTABLE);
  // Adding one names the next wider form, which relies on the enum values rising by one with
  // width. With AVX2 as the widest, AVX-512 is requested and must be refused; when AVX-512 itself
  // is the widest, there is no next value to ask for.
  if (widest < CORVANE_BLAKE3_AVX512) {
    EXPECT_FALSE(corvane_hash_set_blake3_form(corvane_blake3_form(widest + 1)));
    EXPECT_EQ(corvane_hash_blake3_form(), CORVANE_BLAKE3_PORTABLE) << "a refusal changes nothing";
  }
  // The portable path was in force for all hashes until here. Setting a blake3 form replaces that,
  // so the others are expected back on their hardware forms even though blake3 stays portable.
  ASSERT_TRUE(corvane_hash_set_blake3_form(CORVANE_BLAKE3_PORTABLE));
  EXPECT_EQ(corvane_hash_blake3_form(), CORVANE_BLAKE3_PORTABLE);
  // Forcing blake3's form leaves the other hashes on their hardware forms.
  EXPECT_EQ(corvane_hash_use_avx2_hardware(), corvane_cpu_has_avx2_bmi2());
  // The automatic path also drops the form forced for blake3, which returns to the widest.
  ASSERT_TRUE(corvane_hash_set_path(CORVANE_HASH_PATH_AUTO));
  EXPECT_EQ(corvane_hash_blake3_form(), widest);
}

// The published vectors, 131 bytes of output each, under every form; the
// first 131 bytes of a long output are the same.
TEST_P(HashPath, Blake3PublishedVectorsWithExtendedOutput) {
  std::ifstream f(data_path("blake3_vectors.txt"));
  ASSERT_TRUE(f) << "missing fixture blake3_vectors.txt";
  std::string line;
  int cases = 0;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    size_t length;
    std::string expected;
    ASSERT_TRUE(fields >> length >> expected) << line;
    std::string input(length, '\0');
    // 251 is a prime, so the pattern does not line up with blocks or chunks: byte 251 is 0 again,
    // and byte 256 is 5.
    for (size_t i = 0; i < length; i++) input[i] = char(i % 251);
    corvane_blake3_ctx ctx;
    corvane_blake3_init(&ctx);
    corvane_blake3_update(&ctx, input.size(), bytes(input));
    // Two characters per byte, so the 262 characters of a line ask for 131 bytes.
    std::vector<uint8_t> out(expected.size() / 2);
    corvane_blake3_digest(&ctx, out.size(), out.data());
    EXPECT_EQ(hex(out.data(), out.size()), expected) << length;
    std::vector<uint8_t> longer(CORVANE_HASH_MAX_OUTPUT_SIZE);
    // The context is used again without a new init, since the digest above left it ready for the
    // next message.
    corvane_blake3_update(&ctx, input.size(), bytes(input));
    corvane_blake3_digest(&ctx, longer.size(), longer.data());
    EXPECT_EQ(hex(longer.data(), out.size()), expected) << length;
    cases++;
  }
  // Fails when the fixture has lost or gained lines, which the loop alone would not notice.
  EXPECT_EQ(cases, 35);
}

// Subtrees hashed apart, in pieces of any size, then pushed in order and
// followed by the rest: the digest of the whole input in one context.
TEST_P(HashPath, Blake3SubtreesPushedGiveTheWholeDigest) {
  const std::string message = fixture_message(9 * 65536 + 3000);
  // Powers of two, so that each pushed part is a complete subtree, starting at a multiple of its
  // own size.
  for (size_t subtree_chunks : {size_t(1), size_t(2), size_t(64), size_t(128)}) {
    const size_t subtree = subtree_chunks * CORVANE_BLAKE3_CHUNK_SIZE;
    for (size_t length :
         {subtree + 1, 3 * subtree + 1, size_t(9 * 65536 + 1), size_t(9 * 65536 + 3000)}) {
      // Subtracting one keeps at least one byte back for the final update, because the end of the
      // input has to be hashed as part of the root. A length of 3 * subtree + 1 gives three
      // subtrees and one byte; an exact 3 * subtree would give two and a whole subtree left over.
      const size_t count = (length - 1) / subtree;
      corvane_blake3_ctx whole;
      corvane_blake3_init(&whole);
      for (size_t i = 0; i < count; i++) {
        corvane_blake3_ctx part;
        // The second argument is the index of the subtree's first chunk, not a byte offset:
        // subtree 2 of 64 chunks starts at chunk 128. Chunk positions enter the BLAKE3 hash, so a
        // wrong index would change the digest.
        corvane_blake3_init_subtree(&part, i * subtree_chunks);
        // Pieces of 1500 bytes do not match the chunk size; the last is shortened, so a subtree of
        // 2048 bytes comes as 1500 and 548.
        for (size_t at = 0; at < subtree; at += 1500) {
          corvane_blake3_update(&part, std::min(size_t(1500), subtree - at),
                                bytes(message) + i * subtree + at);
        }
        uint8_t cv[32];
        corvane_blake3_subtree(&part, cv);
        // Pushes must follow the order of the input, as the call passes only the value and its
        // size in chunks, not its position.
        corvane_blake3_push_subtree(&whole, cv, subtree_chunks);
      }
      // Continues at the byte after the last pushed subtree. The rest may itself be longer than a
      // subtree's worth of chunks elsewhere: 589825 bytes in subtrees of 128 chunks leave 65537.
      corvane_blake3_update(&whole, length - count * subtree, bytes(message) + count * subtree);
      uint8_t digest[32];
      corvane_blake3_digest(&whole, sizeof digest, digest);
      EXPECT_EQ(hex(digest, sizeof digest), one_shot(&corvane_blake3, message.substr(0, length)))
          << length << " bytes in subtrees of " << subtree_chunks << " chunks";
    }
  }
}

// Pairs every hash with both paths, so 16 hashes give 32 instances of each property.
INSTANTIATE_TEST_SUITE_P(AllHashes, HashProperty,
                         testing::Combine(testing::ValuesIn(all_hashes()),
                                          testing::ValuesIn(paths)),
                         [](const auto &info) {
                           // Joins both parts, as in sha512_224_portable, to keep the names unique
                           // across the pairs; the hash names use only characters GoogleTest
                           // accepts.
                           return std::string(std::get<0>(info.param)->name) + "_" +
                                  path_name(std::get<1>(info.param));
                         });

}  // namespace
