// SPDX-License-Identifier: MIT
// DES and triple DES: known answers (the classic worked example, SP 800-20
// variable-plaintext rows with the all-parity key, the SP 800-67 example),
// the CBC fixture made with an independent implementation, and that parity
// bits do not matter.
#include "corvane/cipher/des.h"

#include <gtest/gtest.h>

#include "tests/unit/cipher_vectors.h"

namespace {

TEST(Des, KnownAnswers) {
  const struct {
    const char *key, *plain, *cipher;
  } rows[] = {
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
      {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
  };
  for (const auto &row : rows) {
    corvane_des_ctx ctx;
    corvane_des_set_key(&ctx, unhex(row.key).data());
    const bytes plain = unhex(row.plain);
    uint8_t out[8], back[8];
    corvane_des_encrypt_blocks(&ctx, 1, out, plain.data());
    EXPECT_EQ(hex(out, 8), row.cipher) << row.key << " " << row.plain;
    corvane_des_decrypt_blocks(&ctx, 1, back, out);
    EXPECT_EQ(hex(back, 8), row.plain);
  }
}

TEST(Des3, Sp800_67Example) {
  corvane_des3_ctx ctx;
  corvane_des3_set_key(&ctx, unhex("0123456789abcdef23456789abcdef01456789abcdef0123").data());
  const bytes plain =
      unhex("54686520717566636b2062726f776e20666f78206a756d70");  // "The qufck brown fox jump"
  bytes out(24), back(24);
  corvane_des3_encrypt_blocks(&ctx, 3, out.data(), plain.data());
  EXPECT_EQ(hex(out), "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
  corvane_des3_decrypt_blocks(&ctx, 3, back.data(), out.data());
  EXPECT_EQ(back, plain);
}

TEST(Des3, CbcFixture) {
  const auto vectors = cipher_vectors("des-ede3-cbc");
  ASSERT_GE(vectors.size(), 6u);
  for (const CipherVector &v : vectors) {
    corvane_des3_ctx ctx;
    corvane_des3_set_key(&ctx, v.key.data());
    bytes out(v.plain.size()), iv = v.iv;
    corvane_des3_cbc_encrypt(&ctx, iv.data(), out.size(), out.data(), v.plain.data());
    EXPECT_EQ(hex(out), hex(v.cipher)) << v.plain.size() << " bytes";
    EXPECT_EQ(hex(iv), hex(out).substr(hex(out).size() - 16));
    iv = v.iv;
    corvane_des3_cbc_decrypt(&ctx, iv.data(), out.size(), out.data(), out.data());  // in place
    EXPECT_EQ(out, v.plain);
  }
}

// The low bit of each key byte is parity, which the cipher never reads.
TEST(Des3, ParityBitsIgnored) {
  const bytes key = pattern(24, 5), plain = pattern(16, 6);
  bytes flipped = key;
  for (uint8_t &b : flipped) b ^= 1;
  bytes a(16), b(16);
  corvane_des3_ctx ka, kb;
  corvane_des3_set_key(&ka, key.data());
  corvane_des3_set_key(&kb, flipped.data());
  corvane_des3_encrypt_blocks(&ka, 2, a.data(), plain.data());
  corvane_des3_encrypt_blocks(&kb, 2, b.data(), plain.data());
  EXPECT_EQ(a, b);
}

}  // namespace
