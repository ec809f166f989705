// BLAKE2b, BLAKE2s and RIPEMD-160: the vectors published with each
// algorithm, and the typed functions. The fixture of many lengths and the
// buffering properties are checked for them by the tests over the whole
// hash list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "crypto/blake2b.h"
#include "crypto/blake2s.h"
#include "crypto/hash.h"
#include "crypto/ripemd160.h"

namespace {

// The pointer borrows the string's storage, so it holds only while that string lives unchanged; a
// temporary lasts to the end of the full expression that made it.
const uint8_t *bytes(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}

// Looping over unsigned char matters: with a signed char, a byte such as 0xba could be negative
// and index before the table. Here it gives digits[11] and digits[10], "ba".
std::string hex(const std::string &s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A context of exactly the descriptor's size on the heap, as digestor keeps
// it, so that a context size smaller than the record shows under ASan.
struct Context {
  const corvane_hash &hash;
  std::unique_ptr<void, decltype(&free)> storage;
  explicit Context(const corvane_hash &h) : hash(h), storage(malloc(h.context_size), free) {
    hash.init(storage.get());
  }
  void update(const std::string &s) { hash.update(storage.get(), s.size(), bytes(s)); }
  // Returns raw bytes, not hex. The string takes its full length first because the hash writes
  // straight into its buffer.
  std::string digest(size_t length) {
    std::string out(length, '\0');
    hash.digest(storage.get(), length, reinterpret_cast<uint8_t *>(out.data()));
    return out;
  }
  std::string digest() { return digest(hash.digest_size); }
};

std::string one_shot(const corvane_hash &h, const std::string &message) {
  Context ctx(h);
  ctx.update(message);
  return ctx.digest();
}

TEST(HashExtra, PublishedVectors) {
  const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Grows to 8 * 10 = 80 bytes, more than one 64-byte RIPEMD-160 block.
  std::string eight_times;
  for (int i = 0; i < 8; i++) eight_times += "1234567890";
  // The descriptor is held by reference and the message by value, as some messages are temporaries
  // built inside the table.
  const struct {
    const corvane_hash &hash;
    std::string message;
    const char *digest;
  } cases[] = {
      {corvane_blake2b, "abc",
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
       "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
      {corvane_blake2s, "abc", "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
      {corvane_ripemd160, "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {corvane_ripemd160, "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {corvane_ripemd160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {corvane_ripemd160, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {corvane_ripemd160, "abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      {corvane_ripemd160, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {corvane_ripemd160, alnum, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {corvane_ripemd160, eight_times, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
      {corvane_ripemd160, std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(hex(one_shot(c.hash, c.message)), c.digest)
        << c.hash.name << " of " << c.message.size() << " bytes";
}

TEST(HashExtra, TypedFunctionsMatchTheDescriptors) {
  // Long enough to cross the block boundaries of all three.
  std::string message;
  // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. As 7 is odd, the bytes
  // repeat only after 256 positions.
  for (int i = 0; i < 300; i++) message += static_cast<char>(i * 7);
  // One buffer serves all three hashes, so it has the size of the longest digest, BLAKE2b's.
  uint8_t out[CORVANE_BLAKE2B_DIGEST_SIZE];
  // Reads the shared buffer at the moment of the call, so each comparison must come after its own
  // digest call and before the next one overwrites the bytes. The explicit length keeps zero bytes
  // in the string.
  auto digest = [&](size_t n) { return std::string(reinterpret_cast<char *>(out), n); };

  corvane_blake2b_ctx b;
  corvane_blake2b_init(&b);
  corvane_blake2b_update(&b, message.size(), bytes(message));
  corvane_blake2b_digest(&b, CORVANE_BLAKE2B_DIGEST_SIZE, out);
  EXPECT_EQ(digest(CORVANE_BLAKE2B_DIGEST_SIZE), one_shot(corvane_blake2b, message));

  // A shorter digest leaves the tail of the previous one in the buffer, which is why each check
  // passes its own size.
  corvane_blake2s_ctx s;
  corvane_blake2s_init(&s);
  corvane_blake2s_update(&s, message.size(), bytes(message));
  corvane_blake2s_digest(&s, CORVANE_BLAKE2S_DIGEST_SIZE, out);
  EXPECT_EQ(digest(CORVANE_BLAKE2S_DIGEST_SIZE), one_shot(corvane_blake2s, message));

  corvane_ripemd160_ctx r;
  corvane_ripemd160_init(&r);
  corvane_ripemd160_update(&r, message.size(), bytes(message));
  corvane_ripemd160_digest(&r, CORVANE_RIPEMD160_DIGEST_SIZE, out);
  EXPECT_EQ(digest(CORVANE_RIPEMD160_DIGEST_SIZE), one_shot(corvane_ripemd160, message));
}

}  // namespace
