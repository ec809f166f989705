// SPDX-License-Identifier: MIT
// RSA and DSA key records: what is accepted as a key, what is refused, and
// the S-expressions written.
#include <gtest/gtest.h>

#include <string>

#include "ostrand/dsa.h"
#include "ostrand/rsa.h"
#include "tests/unit/der_bytes.h"

using namespace std::string_literals;

namespace {

// Feeds small hand-built DER strings to the RSA and DSA key parsers and checks either that they
// are accepted or refused, or the exact bytes of the S-expression written back. Each test holds a
// record object whose parse step fills the key numbers and whose write step prints those same
// numbers, so a write is meaningful only after a successful parse. The tables of bad inputs each
// spoil one aspect of a valid key, and their labels appear in failure messages. Parsers for bare
// key parts are called directly on the records, with the bytes taken out of a BIT STRING first
// where needed.
std::string text(const corvane_buffer &b) {
  return std::string(reinterpret_cast<const char *>(b.contents), b.size);
}

// Records and an output buffer, released on every path.
struct Rsa {
  corvane_rsa_public_key pub;
  corvane_rsa_private_key priv;
  corvane_buffer out;
  Rsa() {
    corvane_rsa_public_key_init(&pub);
    corvane_rsa_private_key_init(&priv);
    corvane_buffer_init(&out);
  }
  ~Rsa() {
    corvane_rsa_public_key_clear(&pub);
    corvane_rsa_private_key_clear(&priv);
    corvane_buffer_clear(&out);
  }
  // Folds the parser's status into 1 or 0, so a caller learns that a key was refused but not why.
  // A private key fills both records, which is why the public half can be written afterwards. A
  // limit of 0 means no size limit.
  int parse(const std::string &der, bool with_private, unsigned limit = 0) {
    corvane_der_cursor bytes = {bytes_of(der), der.size()};
    return (with_private ? corvane_rsa_private_key_from_der(&pub, &priv, limit, bytes)
                         : corvane_rsa_public_key_from_der(&pub, limit, bytes)) == CORVANE_KEY_OK;
  }
  std::string sexp(bool with_private, const char *algorithm = nullptr) {
    // The buffer is shared by successive calls; without the reset a second expression would follow
    // the first.
    corvane_buffer_reset(&out);
    // A null private record selects the public-key form, and a null algorithm the default name.
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function returning a string.
    EXPECT_EQ(corvane_rsa_keypair_to_sexp(&out, algorithm, &pub, with_private ? &priv : nullptr),
              1);
    return text(out);
  }
};

struct Dsa {
  corvane_dsa_public_key pub;
  corvane_dsa_private_key priv;
  corvane_buffer out;
  Dsa() {
    corvane_dsa_public_key_init(&pub);
    corvane_dsa_private_key_init(&priv);
    corvane_buffer_init(&out);
  }
  ~Dsa() {
    corvane_dsa_public_key_clear(&pub);
    corvane_dsa_private_key_clear(&priv);
    corvane_buffer_clear(&out);
  }
  int parse(const std::string &der) {
    // One DER form carries all the DSA numbers, so both records are always filled together, with
    // no size limit.
    return corvane_dsa_openssl_private_key_from_der(&pub, &priv, 0, {bytes_of(der), der.size()}) ==
           CORVANE_KEY_OK;
  }
  std::string sexp(bool with_private, const char *algorithm = nullptr) {
    corvane_buffer_reset(&out);
    EXPECT_EQ(corvane_dsa_keypair_to_sexp(&out, algorithm, &pub, with_private ? &priv : nullptr),
              1);
    return text(out);
  }
};

// A toy RSA private key; the numbers need not be consistent, only positive.
// n has its top bit set, so DER (and the S-expression) keep a zero byte.
std::string rsa_private(const std::string &version = "00", const std::string &extra = "") {
  // The order is version, n, e, d, p, q, a, b, c, as the S-expression labels them. Here p times q
  // is 11 * 17 = 187 while n is 197, so a parser that checked the product would refuse this key.
  // The extra bytes land inside the SEQUENCE and are counted in its length, unlike bytes appended
  // to the result.
  return tlv(0x30,
             cat({der_int(version), der_int("00 c5"), der_int("03"), der_int("21"), der_int("0b"),
                  der_int("11"), der_int("01"), der_int("05"), der_int("02"), hex(extra)}));
}

}  // namespace

TEST(RsaKey, PrivateKeyToSexp) {
  Rsa k;
  ASSERT_EQ(k.parse(rsa_private(), true), 1);
  // The s suffix keeps the literal's full length; as a plain C string it would end at the zero
  // byte in n. That zero is counted too, hence "2:" before 00 c5.
  EXPECT_EQ(k.sexp(true),
            "(11:private-key(9:rsa-pkcs1(1:n2:\x00\xc5)(1:e1:\x03)(1:d1:\x21)"
            "(1:p1:\x0b)(1:q1:\x11)(1:a1:\x01)(1:b1:\x05)(1:c1:\x02)))"s);
  EXPECT_EQ(k.sexp(false), "(10:public-key(9:rsa-pkcs1(1:n2:\x00\xc5)(1:e1:\x03)))"s);
  EXPECT_EQ(k.sexp(false, "rsa-pkcs1-sha1"),
            "(10:public-key(14:rsa-pkcs1-sha1(1:n2:\x00\xc5)(1:e1:\x03)))"s);
}

TEST(RsaKey, PublicKey) {
  Rsa k;
  ASSERT_EQ(k.parse(der_seq({der_int("0b"), der_int("03")}), false), 1);
  EXPECT_EQ(k.sexp(false), "(10:public-key(9:rsa-pkcs1(1:n1:\x0b)(1:e1:\x03)))");
}

TEST(RsaKey, RefusesNonKeys) {
  std::string n = der_int("00 c5"), e = der_int("03");
  // "Ninth integer" counts the numbers after the version. 00 45 is not minimal because 45 has its
  // top bit clear and needs no leading zero. The SET case drops two bytes, tag and length: the
  // contents are 28 bytes, so the length fits in one byte.
  const std::pair<const char *, std::string> privates[] = {
      {"empty", ""},
      {"version 1 (more primes)", rsa_private("01", "30 00")},
      {"version 1 alone", rsa_private("01")},
      {"ninth integer", rsa_private("00", "02 01 07")},
      {"bytes after the key", rsa_private() + hex("00")},
      {"a public key", der_seq({n, e})},
      {"seven integers", der_seq({der_int("00"), n, e, der_int("21"), der_int("0b"), der_int("11"),
                                  der_int("01"), der_int("05")})},
      {"zero integer", der_seq({der_int("00"), n, e, der_int("00"), der_int("0b"), der_int("11"),
                                der_int("01"), der_int("05"), der_int("02")})},
      {"negative integer", der_seq({der_int("00"), n, e, der_int("ff"), der_int("0b"),
                                    der_int("11"), der_int("01"), der_int("05"), der_int("02")})},
      {"integer not minimal",
       der_seq({der_int("00"), der_int("00 45"), e, der_int("21"), der_int("0b"), der_int("11"),
                der_int("01"), der_int("05"), der_int("02")})},
      {"SET, not SEQUENCE", tlv(0x31, rsa_private().substr(2))},
  };
  for (const auto &[name, der] : privates) {
    // A fresh record for each row, so that no result depends on what an earlier refusal left
    // behind.
    Rsa k;
    EXPECT_EQ(k.parse(der, true), 0) << name;
  }
  // The modulus c5 without a leading zero has its top bit set, so DER reads it as -59.
  const std::pair<const char *, std::string> publics[] = {
      {"empty", ""},
      {"private key", rsa_private()},
      {"third integer", der_seq({n, e, der_int("05")})},
      {"no exponent", der_seq({n})},
      {"exponent zero", der_seq({n, der_int("00")})},
      {"negative modulus", der_seq({der_int("c5"), e})},
      {"bytes after the key", der_seq({n, e}) + der_null()},
      {"octet string for a number", der_seq({n, tlv(0x04, hex("03"))})},
  };
  for (const auto &[name, der] : publics) {
    Rsa k;
    EXPECT_EQ(k.parse(der, false), 0) << name;
  }
}

TEST(RsaKey, SizeLimitInBits) {
  // n = 0x1c5: 9 bits.
  std::string der = der_seq({der_int("01 c5"), der_int("03")});
  Rsa k;
  // The limit is inclusive: 9 bits fail against 8 and pass against 9. The same record is parsed
  // again after the refusal, so a failed parse must leave it usable.
  EXPECT_EQ(k.parse(der, false, 8), 0);
  EXPECT_EQ(k.parse(der, false, 9), 1);
  EXPECT_EQ(k.parse(der, false, 0), 1);
}

TEST(RsaKey, ReparsingARecordReplacesItsNumbers) {
  Rsa k;
  // Both numbers differ between the two keys, so either one left over from the first would show in
  // the output.
  ASSERT_EQ(k.parse(der_seq({der_int("0b"), der_int("03")}), false), 1);
  ASSERT_EQ(k.parse(der_seq({der_int("0d"), der_int("05")}), false), 1);
  EXPECT_EQ(k.sexp(false), "(10:public-key(9:rsa-pkcs1(1:n1:\x0d)(1:e1:\x05)))");
}

namespace {

// The whole bytes of the BIT STRING that `der` is.
corvane_der_cursor bit_string_bytes(const std::string &der) {
  // The result starts empty, so if the tag does not match, the caller gets an empty cursor rather
  // than an uninitialised one. A cursor is only a pointer and a size, so the string must outlive
  // its use.
  corvane_der_cursor c = {bytes_of(der), der.size()}, bits, bytes = {nullptr, 0};
  EXPECT_TRUE(corvane_der_get(&c, CORVANE_ASN1_BITSTRING, &bits) &&
              corvane_der_bit_string_bytes(&bits, &bytes));
  return bytes;
}

}  // namespace

TEST(RsaKey, PublicKeyInsideBitString) {
  std::string bits = der_bits(der_seq({der_int("0b"), der_int("03")}));
  Rsa k;
  EXPECT_EQ(corvane_rsa_public_key_from_der(&k.pub, 0, bit_string_bytes(bits)), CORVANE_KEY_OK);

  // A second object after the key inside the bit string is refused.
  std::string followed = der_bits(der_seq({der_int("0b"), der_int("03")}) + der_null());
  // The exact status is compared here, which the parse helper would hide.
  EXPECT_EQ(corvane_rsa_public_key_from_der(&k.pub, 0, bit_string_bytes(followed)),
            CORVANE_KEY_INVALID_KEY);
}

namespace {

// Expected from two routes: the OpenSSL private key, and parameters and public value parsed
// separately.
const std::string kDsaPublicSexp =
    "(10:public-key(3:dsa(1:p2:\x00\x8b)(1:q1:\x0b)(1:g1:\x04)(1:y1:\x3c)))"s;

std::string dsa_private(const std::string &version = "00") {
  // The order is version, p, q, g, y, x. The numbers are not a real key: 4 to the 7th modulo 139
  // is 121, not the 60 given as y, so acceptance does not rest on that relation.
  return der_seq({der_int(version), der_int("00 8b"), der_int("0b"), der_int("04"), der_int("3c"),
                  der_int("07")});
}

}  // namespace

TEST(DsaKey, OpenSslPrivateKeyToSexp) {
  Dsa k;
  ASSERT_EQ(k.parse(dsa_private()), 1);
  EXPECT_EQ(k.sexp(true),
            "(11:private-key(3:dsa(1:p2:\x00\x8b)(1:q1:\x0b)(1:g1:\x04)(1:y1:\x3c)(1:x1:\x07)))"s);
  EXPECT_EQ(k.sexp(false), kDsaPublicSexp);
  // The first 26 characters end just after the algorithm name's following parenthesis; the numbers
  // are covered by the checks above.
  EXPECT_EQ(k.sexp(false, "dsa-sha1").substr(0, 26), "(10:public-key(8:dsa-sha1(");
}

TEST(DsaKey, RefusesNonKeys) {
  // "Seventh integer" includes the version in its count. The RSA key also starts with version 0
  // but holds nine integers instead of six.
  const std::pair<const char *, std::string> cases[] = {
      {"empty", ""},
      {"version 1", dsa_private("01")},
      {"bytes after the key", dsa_private() + hex("00")},
      {"no private value",
       der_seq({der_int("00"), der_int("00 8b"), der_int("0b"), der_int("04"), der_int("3c")})},
      {"seventh integer", der_seq({der_int("00"), der_int("00 8b"), der_int("0b"), der_int("04"),
                                   der_int("3c"), der_int("07"), der_int("01")})},
      {"zero private value", der_seq({der_int("00"), der_int("00 8b"), der_int("0b"), der_int("04"),
                                      der_int("3c"), der_int("00")})},
      {"an RSA private key", rsa_private()},
  };
  for (const auto &[name, der] : cases) {
    Dsa k;
    EXPECT_EQ(k.parse(der), 0) << name;
  }
}

TEST(DsaKey, ParametersAndPublicValue) {
  struct Case {
    const char *name;
    std::string params;  // the contents of the parameters' SEQUENCE
    std::string bits;    // the contents of the key's BIT STRING
    // Two separate expectations, since bad parameters do not make a good public value fail, nor
    // the reverse.
    bool params_ok, value_ok;
  };
  std::string pqg = cat({der_int("00 8b"), der_int("0b"), der_int("04")});
  const Case cases[] = {
      {"valid", pqg, der_int("3c"), true, true},
      {"fourth parameter", pqg + der_int("05"), der_int("3c"), false, true},
      {"two parameters", cat({der_int("00 8b"), der_int("0b")}), der_int("3c"), false, true},
      {"bytes after the value", pqg, der_int("3c") + der_null(), true, false},
      {"value zero", pqg, der_int("00"), true, false},
      {"value is a SEQUENCE", pqg, der_seq({der_int("3c")}), true, false},
  };
  for (const Case &c : cases) {
    Dsa k;
    std::string bits = der_bits(c.bits);
    // The parameters go in without a SEQUENCE header, as the parser takes the contents alone.
    EXPECT_EQ(corvane_dsa_params_from_der(&k.pub, 0, {bytes_of(c.params), c.params.size()}) ==
                  CORVANE_KEY_OK,
              c.params_ok)
        << c.name;
    EXPECT_EQ(corvane_dsa_public_key_from_der(&k.pub, 0, bit_string_bytes(bits)) == CORVANE_KEY_OK,
              c.value_ok)
        << c.name;
    // Only when both parts were accepted does the record hold a whole public key to write.
    if (c.params_ok && c.value_ok) {
      EXPECT_EQ(k.sexp(false), kDsaPublicSexp) << c.name;
    }
  }
}
