// SPDX-License-Identifier: MIT
// Poly1305 on RFC 8439's vectors (section 2.5.2, appendix A.3, with the
// accumulators that reach 2^130 - 5) and on the fixture made with an
// independent implementation, fed whole and in pieces.
#include "corvane/mac/poly1305.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/cipher_vectors.h"

namespace {

std::string poly_tag(const bytes &key, const bytes &msg, size_t split = 0) {
  corvane_poly1305_ctx ctx;
  corvane_poly1305_init(&ctx, key.data());
  corvane_poly1305_update(&ctx, split, msg.data());
  corvane_poly1305_update(&ctx, msg.size() - split, msg.data() + split);
  uint8_t tag[16];
  corvane_poly1305_digest(&ctx, tag);
  return hex(tag, 16);
}

TEST(Poly1305, Rfc8439) {
  const std::string text = "Cryptographic Forum Research Group";
  EXPECT_EQ(poly_tag(unhex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"),
                     bytes(text.begin(), text.end()), 5),
            "a8061dc1305136c6c22b8baf0c0127a9");
  EXPECT_EQ(poly_tag(bytes(32), bytes(64)), std::string(32, '0'));  // A.3 #1
  // A.3 #5-#7: r = 2 or 1, accumulators at and around 2^130 - 5.
  const struct {
    const char *key, *msg, *tag;
  } edges[] = {
      {"02000000000000000000000000000000"
       "00000000000000000000000000000000",
       "ffffffffffffffffffffffffffffffff", "03000000000000000000000000000000"},
      {"02000000000000000000000000000000"
       "ffffffffffffffffffffffffffffffff",
       "02000000000000000000000000000000", "03000000000000000000000000000000"},
      {"01000000000000000000000000000000"
       "00000000000000000000000000000000",
       "ffffffffffffffffffffffffffffffff"
       "f0ffffffffffffffffffffffffffffff"
       "11000000000000000000000000000000",
       "05000000000000000000000000000000"},
  };
  for (const auto &e : edges) EXPECT_EQ(poly_tag(unhex(e.key), unhex(e.msg)), e.tag) << e.msg;
}

TEST(Poly1305, FixtureInPieces) {
  const auto vectors = cipher_vectors("poly1305");
  ASSERT_GE(vectors.size(), 10u);
  for (const CipherVector &v : vectors)
    for (size_t split : {size_t(0), v.plain.size() / 3, v.plain.size()})
      EXPECT_EQ(poly_tag(v.key, v.plain, split), hex(v.tag))
          << v.plain.size() << " bytes, split " << split;
}

}  // namespace
