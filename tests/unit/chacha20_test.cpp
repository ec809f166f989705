// SPDX-License-Identifier: MIT
// ChaCha20 on RFC 8439's vectors (sections 2.3.2, 2.4.2, 2.6.2 and appendix
// A.1) and on the fixture made with an independent implementation, and
// OpenSSH's chacha20-poly1305 construction on that fixture, with forgeries
// refused.
#include "corvane/cipher/chacha20.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "corvane/cipher/chacha20_poly1305.h"
#include "tests/unit/cipher_vectors.h"

namespace {

// Consecutive byte values from `first`, wrapping from 255 to 0 through the cast. range(0x80, 32)
// gives 80 to 9f.
bytes range(uint8_t first, size_t n) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(first + i);
  return b;
}

TEST(ChaCha20, Rfc8439Blocks) {
  // The counter is kept apart from the 12-byte nonce. An expected block may be given only in part.
  const struct {
    bytes key;
    const char *nonce;
    uint32_t counter;
    const char *block;
  } rows[] = {
      {range(0, 32), "000000090000004a00000000", 1,
       "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
       "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"},
      {bytes(32), "000000000000000000000000", 0,
       "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
       "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
      // Section 2.6.2: the Poly1305 key is the first half of block 0.
      {range(0x80, 32), "000000000001020304050607", 0,
       "8ad5a08b905f81cc815040274ab29471a833b637e3fd0da508dbb8e2fdd1a646"},
  };
  for (const auto &row : rows) {
    corvane_chacha20_ctx ctx;
    corvane_chacha20_init(&ctx, row.key.data(), unhex(row.nonce).data(), row.counter);
    uint8_t block[64];
    corvane_chacha20_block(&ctx, block);
    // Only as many digits as the row lists are compared: 128 for the full blocks, 64 for the row
    // that gives the first 32 bytes.
    EXPECT_EQ(hex(block, 64).substr(0, strlen(row.block)), row.block) << row.nonce;
  }
}

TEST(ChaCha20, Rfc8439Encryption) {
  const std::string text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  corvane_chacha20_ctx ctx;
  // The key and nonce are temporaries that are gone after this statement, so the context must not
  // depend on these pointers later.
  corvane_chacha20_init(&ctx, range(0, 32).data(), unhex("000000000000004a00000000").data(), 1);
  bytes out(text.size());
  // In two calls that split on a block boundary.
  corvane_chacha20_crypt(&ctx, 64, out.data(), reinterpret_cast<const uint8_t *>(text.data()));
  // The remaining 50 bytes must be encrypted with block 2, so this call works only if the first
  // one left the counter advanced.
  corvane_chacha20_crypt(&ctx, text.size() - 64, out.data() + 64,
                         reinterpret_cast<const uint8_t *>(text.data()) + 64);
  EXPECT_EQ(hex(out),
            "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
            "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
            "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
            "5af90bbf74a35be6b40b8eedf2785e42874d");
  // Word 12 of the state is the block counter. It began at 1, and 114 bytes use two blocks, the
  // second in part, which leaves 3.
  EXPECT_EQ(ctx.state[12], 3u);
}

TEST(ChaCha20, Fixture) {
  const auto vectors = cipher_vectors("chacha20");
  // A fixture that is missing rows fails here, where the loop alone would pass over an empty list.
  ASSERT_GE(vectors.size(), 6u);
  for (const CipherVector &v : vectors) {
    // The first four bytes of the vector's iv are the counter in little-endian order, and the
    // nonce follows at offset 4. Bytes 01 00 00 00 give block 1. The top byte is made unsigned
    // before the shift, since a value from 0x80 up would not fit a signed int.
    const uint32_t counter =
        uint32_t(v.iv[0] | v.iv[1] << 8 | v.iv[2] << 16 | uint32_t(v.iv[3]) << 24);
    corvane_chacha20_ctx ctx;
    corvane_chacha20_init(&ctx, v.key.data(), v.iv.data() + 4, counter);
    // The buffer starts as the plaintext and is both source and destination, so this also covers
    // encryption in place.
    bytes out = v.plain;
    corvane_chacha20_crypt(&ctx, out.size(), out.data(), out.data());
    EXPECT_EQ(hex(out), hex(v.cipher)) << v.plain.size() << " bytes from block " << counter;
  }
}

TEST(ChaChaPolyOpenssh, Fixture) {
  const auto vectors = cipher_vectors("chacha20-poly1305-openssh");
  ASSERT_GE(vectors.size(), 6u);
  for (const CipherVector &v : vectors) {
    // Here the first four iv bytes are read in big-endian order, unlike the counter in the
    // ChaCha20 fixture: 00 00 01 02 is sequence number 258.
    const uint64_t seq = uint64_t(v.iv[0]) << 24 | v.iv[1] << 16 | v.iv[2] << 8 | v.iv[3];
    // The first byte of the aad field holds how many leading bytes form the length part; an empty
    // field means none.
    const size_t length_part = v.aad.empty() ? 0 : v.aad[0];
    // The 0xee filling keeps a decryption that writes nothing from passing for one that restored
    // the plaintext.
    bytes out(v.plain.size()), back(v.plain.size(), 0xee);
    uint8_t tag[16];
    corvane_chachapoly_openssh_encrypt(v.key.data(), seq, length_part, out.size(), out.data(),
                                       v.plain.data(), tag);
    EXPECT_EQ(hex(out), hex(v.cipher)) << v.plain.size() << " bytes, seq " << seq;
    EXPECT_EQ(hex(tag, 16), hex(v.tag)) << v.plain.size() << " bytes, seq " << seq;
    // Decryption is given the fixture's tag, not the one just computed, so it is checked against
    // the independent value.
    ASSERT_TRUE(corvane_chachapoly_openssh_decrypt(v.key.data(), seq, length_part, out.size(),
                                                   back.data(), out.data(), v.tag.data()));
    EXPECT_EQ(back, v.plain);
  }
}

// A changed tag, ciphertext byte, key half or sequence number is refused,
// with the output zeroed.
TEST(ChaChaPolyOpenssh, RefusesForgeries) {
  const bytes key = pattern(64, 1), plain = pattern(90, 2);
  bytes c(plain.size());
  uint8_t tag[16];
  corvane_chachapoly_openssh_encrypt(key.data(), 0, 0, c.size(), c.data(), plain.data(), tag);
  // True only when the call fails and the output is all zero. The buffer starts as 0xee, so the
  // zeros must have been written by the call. The cases below each change one argument and keep
  // the others valid.
  const auto refused = [&](const bytes &k, uint64_t seq, const bytes &c2, const uint8_t *t) {
    bytes out(c2.size(), 0xee);
    return !corvane_chachapoly_openssh_decrypt(k.data(), seq, 0, c2.size(), out.data(), c2.data(),
                                               t) &&
           out == bytes(c2.size(), 0);
  };
  // A step of 9 moves to another byte and usually to the next bit within it: bit 9 is bit 1 of
  // byte 1, and bit 126 is bit 6 of byte 15.
  for (int bit = 0; bit < 128; bit += 9) {
    uint8_t t[16];
    memcpy(t, tag, 16);
    t[bit / 8] ^= uint8_t(1 << bit % 8);
    EXPECT_TRUE(refused(key, 0, c, t)) << "tag bit " << bit;
  }
  // Positions 0 to 78 in steps of 13 fall on both sides of the 64-byte block boundary.
  for (size_t i = 0; i < c.size(); i += 13) {
    bytes c2 = c;
    c2[i] ^= 4;
    EXPECT_TRUE(refused(key, 0, c2, tag)) << "byte " << i;
  }
  bytes k2 = key;
  k2[3] ^= 1;  // the payload half, which keys Poly1305
  EXPECT_TRUE(refused(k2, 0, c, tag));
  // The message was sealed under sequence number 0, so the same bytes presented as number 1 must
  // fail.
  EXPECT_TRUE(refused(key, 1, c, tag));
  // Dropping the last byte leaves 89 bytes under a tag made for 90.
  EXPECT_TRUE(refused(key, 0, bytes(c.begin(), c.end() - 1), tag));
}

}  // namespace

namespace {

// A length part longer than the message covers the message and no more.
TEST(ChaChaPolyOpenssh, LengthPartClampedToTheMessage) {
  const bytes key = pattern(64, 3), plain = pattern(3, 4);
  // The buffers are longer than the 3-byte message and filled with 0xaa, so a write past its end
  // stays inside them and can be seen.
  bytes a(8, 0xaa), b(8, 0xaa);
  uint8_t ta[16], tb[16];
  corvane_chachapoly_openssh_encrypt(key.data(), 5, 3, 3, a.data(), plain.data(), ta);
  // The length part of 10 must act as 3, giving the same ciphertext and tag as the call above.
  corvane_chachapoly_openssh_encrypt(key.data(), 5, 10, 3, b.data(), plain.data(), tb);
  EXPECT_EQ(a, b);
  EXPECT_EQ(hex(ta, 16), hex(tb, 16));
  // The first byte after the message still holds its filling.
  EXPECT_EQ(b[3], 0xaa);
}

}  // namespace
