// SPDX-License-Identifier: MIT
// Ed25519 public keys and X25519: the published vectors, the checks'
// refusals, and properties that tie the two together.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "ostrand/curve/ed25519.h"
#include "ostrand/curve/x25519.h"
#include "tests/harness.h"
#include "tests/unit/der_bytes.h"

namespace {

std::string to_hex(const uint8_t *p, size_t n) {
  return ::to_hex(std::string(reinterpret_cast<const char *>(p), n));
}

struct Key32 {
  uint8_t b[32];
  explicit Key32(const std::string &text) {
    std::string bytes = hex(text);
    EXPECT_EQ(bytes.size(), 32u) << text;
    memcpy(b, bytes.data(), 32);
  }
};

std::string ed25519_public(const std::string &seed) {
  uint8_t pub[32];
  corvane_ed25519_public_from_seed(pub, Key32(seed).b);
  return to_hex(pub, 32);
}

std::string x25519(const std::string &k, const std::string &u) {
  uint8_t out[32];
  corvane_x25519(out, Key32(k).b, Key32(u).b);
  return to_hex(out, 32);
}

// RFC 8032 section 7.1: the secret key of each test and its public key.
TEST(Ed25519, PublicFromSeedVectors) {
  const struct {
    const char *seed, *pub;
  } cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"},
      {"f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
       "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e"},
      {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
       "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ed25519_public(c.seed), c.pub) << c.seed;
    EXPECT_EQ(corvane_ed25519_public_check(Key32(c.pub).b), 1) << c.pub;
  }
}

// Random seeds, their keys made by an independent implementation
// (tests/data/ed25519_vectors.py).
TEST(Ed25519, PublicFromSeedFixture) {
  std::ifstream in(data_path("ed25519_vectors.txt"));
  std::string seed, pub;
  int count = 0;
  while (in >> seed) {
    if (seed[0] == '#') {
      std::getline(in, seed);
      continue;
    }
    in >> pub;
    EXPECT_EQ(ed25519_public(seed), pub) << seed;
    count++;
  }
  EXPECT_EQ(count, 64);
}

// Every derived key decodes, whatever the seed: the encoder and the decoder
// agree on the sign of x and on canonical y.
TEST(Ed25519, DerivedKeysDecode) {
  uint8_t seed[32], pub[32];
  for (int i = 0; i < 200; i++) {
    for (int j = 0; j < 32; j++) seed[j] = uint8_t(i * 37 + j * 11 + (i >> 3));
    corvane_ed25519_public_from_seed(pub, seed);
    ASSERT_EQ(corvane_ed25519_public_check(pub), 1) << to_hex(pub, 32);
  }
}

TEST(Ed25519, PublicCheck) {
  const struct {
    const char *pub;
    int ok;
  } cases[] = {
      // the base point and the neutral point (x = 0, y = 1)
      {"5866666666666666666666666666666666666666666666666666666666666666", 1},
      {"0100000000000000000000000000000000000000000000000000000000000000", 1},
      // y = -1: x = 0, the point of order 2
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 1},
      // x = 0 with the sign bit set
      {"0100000000000000000000000000000000000000000000000000000000000080", 0},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0},
      // y = p, p + 1 (which would wrap to the neutral point), 2^255 - 1
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 0},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 0},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0},
      // y = 2: (y^2 - 1) / (d y^2 + 1) has no square root
      {"0200000000000000000000000000000000000000000000000000000000000000", 0},
      {"0200000000000000000000000000000000000000000000000000000000000080", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(corvane_ed25519_public_check(Key32(c.pub).b), c.ok) << c.pub;
}

// RFC 7748 section 5.2; the second u has its top bit set, which is ignored.
TEST(X25519, Vectors) {
  EXPECT_EQ(x25519("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                   "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"),
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
  EXPECT_EQ(x25519("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                   "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493"),
            "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
}

// RFC 7748 section 5.2: k and u both start at 9; each round computes
// X25519(k, u), u takes the old k and k the result.
TEST(X25519, Iterated) {
  uint8_t k[32] = {9}, u[32] = {9}, r[32];
  for (int i = 1; i <= 1000; i++) {
    corvane_x25519(r, k, u);
    memcpy(u, k, 32);
    memcpy(k, r, 32);
    if (i == 1) {
      EXPECT_EQ(to_hex(k, 32), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(to_hex(k, 32), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// RFC 7748 section 6.1: both public values and the shared secret from
// either side.
TEST(X25519, DiffieHellman) {
  Key32 alice("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  Key32 bob("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  uint8_t alice_pub[32], bob_pub[32], s1[32], s2[32];
  corvane_x25519_public_from_private(alice_pub, alice.b);
  corvane_x25519_public_from_private(bob_pub, bob.b);
  EXPECT_EQ(to_hex(alice_pub, 32),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(bob_pub, 32),
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  corvane_x25519(s1, alice.b, bob_pub);
  corvane_x25519(s2, bob.b, alice_pub);
  const char *shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(to_hex(s1, 32), shared);
  EXPECT_EQ(to_hex(s2, 32), shared);
}

TEST(X25519, PublicCheck) {
  const struct {
    const char *pub;
    int ok;
  } cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", 1},
      {"0900000000000000000000000000000000000000000000000000000000000000", 1},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 1},  // p - 1
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7e", 1},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 0},  // p
      {"edfffffffffffffffffffffffffffffeffffffffffffffffffffffffffffff7f", 1},  // p - 2^120
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 0},  // 2^255 - 1
      {"0900000000000000000000000000000000000000000000000000000000000080", 0},  // top bit
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(corvane_x25519_public_check(Key32(c.pub).b), c.ok) << c.pub;
}

}  // namespace
