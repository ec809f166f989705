// SPDX-License-Identifier: MIT
#include "ostrand/asn1_der.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/der_bytes.h"

namespace {

// Checks a DER reader through two interfaces: an iterator that walks the elements of one level and
// descends into constructed ones, and a cursor that takes elements off the front of a byte range.
// Walk copies its input and puts the iterator on the first element while it is built, so bytes and
// i must stay declared ahead of first, whose initializer uses both. Iterators and cursors point
// into a string they do not own, so that string has to outlive them.
struct Walk {
  std::string bytes;
  corvane_asn1_der_iterator i;
  int first;
  explicit Walk(const std::string &b)
      : bytes(b), first(corvane_asn1_der_iterator_first(&i, bytes.size(), bytes_of(bytes))) {}
  std::string contents() const {
    return std::string(reinterpret_cast<const char *>(i.data), i.length);
  }
};

}  // namespace

TEST(Asn1Der, WalksLevelsAndDescends) {
  // SEQUENCE { INTEGER 5, SEQUENCE { NULL }, OID 1.2 } then INTEGER 7
  Walk w(hex("30 0a 02 01 05 30 02 05 00 06 01 2a  02 01 07"));
  ASSERT_EQ(w.first, CORVANE_ASN1_ITERATOR_CONSTRUCTED);
  // Tag octet 30 is the constructed bit plus number 16; the type code keeps the number in its low
  // bits and marks constructed with 0x1000, giving 0x1010.
  EXPECT_EQ(w.i.type, 0x1010u);
  EXPECT_EQ(w.i.length, 10u);

  corvane_asn1_der_iterator in;
  ASSERT_EQ(corvane_asn1_der_decode_constructed(&w.i, &in), CORVANE_ASN1_ITERATOR_PRIMITIVE);
  EXPECT_EQ(in.type, unsigned{CORVANE_ASN1_INTEGER});
  ASSERT_EQ(in.length, 1u);
  EXPECT_EQ(in.data[0], 5);
  ASSERT_EQ(corvane_asn1_der_iterator_next(&in), CORVANE_ASN1_ITERATOR_CONSTRUCTED);
  corvane_asn1_der_iterator inner;
  ASSERT_EQ(corvane_asn1_der_decode_constructed(&in, &inner), CORVANE_ASN1_ITERATOR_PRIMITIVE);
  EXPECT_EQ(inner.type, unsigned{CORVANE_ASN1_NULL});
  EXPECT_EQ(inner.length, 0u);
  EXPECT_EQ(corvane_asn1_der_iterator_next(&inner), CORVANE_ASN1_ITERATOR_END);
  ASSERT_EQ(corvane_asn1_der_iterator_next(&in), CORVANE_ASN1_ITERATOR_PRIMITIVE);
  EXPECT_EQ(in.type, unsigned{CORVANE_ASN1_IDENTIFIER});
  EXPECT_EQ(corvane_asn1_der_iterator_next(&in), CORVANE_ASN1_ITERATOR_END);
  EXPECT_EQ(in.data, nullptr);

  // The outer iterator stayed on the SEQUENCE and now moves past it.
  ASSERT_EQ(corvane_asn1_der_iterator_next(&w.i), CORVANE_ASN1_ITERATOR_PRIMITIVE);
  EXPECT_EQ(w.i.data[0], 7);
  EXPECT_EQ(corvane_asn1_der_iterator_next(&w.i), CORVANE_ASN1_ITERATOR_END);
}

TEST(Asn1Der, EmptyBytesHaveNoElement) {
  corvane_asn1_der_iterator i;
  EXPECT_EQ(corvane_asn1_der_iterator_first(&i, 0, nullptr), CORVANE_ASN1_ITERATOR_END);
}

TEST(Asn1Der, HeaderForms) {
  struct Case {
    const char *name;
    std::string bytes;
    // The iterator's return code as a number: 1 primitive, 2 constructed, 0 refused. The type and
    // length of a refused row are not compared.
    int result;
    unsigned type;
    size_t length;
  };
  std::string c128(128, 'x');
  // Length 82 01 00 means two length octets, 1 * 256 + 0 = 256. Tag number octets carry seven bits
  // each: 81 00 gives 1 * 128 + 0 = 128, while a0 00 would give 32 * 128 = 4096, which is 0x1000
  // and would be taken for the constructed mark.
  const Case cases[] = {
      {"long form from 128", hex("04 81 80") + c128, 1, CORVANE_ASN1_OCTETSTRING, 128},
      {"two length octets", hex("04 82 01 00") + std::string(256, 'x'), 1, 4, 256},
      {"context tag, constructed", hex("a0 00"), 2, CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED,
       0},
      {"high tag number 31", hex("1f 1f 00"), 1, 31, 0},
      {"two-group tag number", hex("5f 81 00 00"), 1, CORVANE_ASN1_APPLICATION | 128, 0},

      {"definite lengths only", hex("30 80 02 01 05 00 00"), 0, 0, 0},
      {"minimal length: short form below 128", hex("02 81 01 05"), 0, 0, 0},
      {"minimal length: no leading zero octet", hex("04 82 00 80") + c128, 0, 0, 0},
      {"reserved length count", hex("04 ff") + std::string(127, '\x01'), 0, 0, 0},
      {"more length octets than a size", hex("04 89 01 00 00 00 00 00 00 00 00"), 0, 0, 0},
      {"length past the bytes", hex("02 02 01"), 0, 0, 0},
      {"length octets cut off", hex("04 82 01"), 0, 0, 0},
      {"tag without length", hex("30"), 0, 0, 0},
      {"high tag number: no leading zero group", hex("1f 80 1f 00"), 0, 0, 0},
      {"high tag number below 31", hex("1f 1e 00"), 0, 0, 0},
      {"high tag number cut off", hex("1f 81"), 0, 0, 0},
      {"tag number beyond the type code", hex("1f a0 00 00"), 0, 0, 0},
      {"end-of-contents is no element", hex("00 00"), 0, 0, 0},
  };
  for (const Case &c : cases) {
    Walk w(c.bytes);
    EXPECT_EQ(w.first, c.result) << c.name;
    if (c.result) {
      EXPECT_EQ(w.i.type, c.type) << c.name;
      EXPECT_EQ(w.i.length, c.length) << c.name;
      // The contents are expected to end where the input ends, so an accepted row must have no
      // bytes after its element.
      EXPECT_EQ(w.i.data, bytes_of(w.bytes) + (w.bytes.size() - c.length)) << c.name;
    }
  }
}

TEST(Asn1Der, LengthMayNotRunPastTheEnclosingElement) {
  // The INTEGER's two bytes exist in the input but lie after the SEQUENCE.
  Walk w(hex("30 03 02 02 01  00"));
  // The SEQUENCE's own three bytes are all there, so the first call accepts it without looking
  // inside; the INTEGER asks for two bytes where one is left, which shows only on descending.
  ASSERT_EQ(w.first, CORVANE_ASN1_ITERATOR_CONSTRUCTED);
  corvane_asn1_der_iterator in;
  EXPECT_EQ(corvane_asn1_der_decode_constructed(&w.i, &in), CORVANE_ASN1_ITERATOR_ERROR);
}

TEST(Asn1Der, AnErrorIsNotForgottenByTheNextCall) {
  // A good INTEGER, then a SEQUENCE of indefinite length to fail on. The repeated call must fail
  // again and not report an end, which would look like a level read in full.
  Walk w(hex("02 01 05  30 80"));
  ASSERT_EQ(w.first, CORVANE_ASN1_ITERATOR_PRIMITIVE);
  EXPECT_EQ(corvane_asn1_der_iterator_next(&w.i), CORVANE_ASN1_ITERATOR_ERROR);
  EXPECT_EQ(corvane_asn1_der_iterator_next(&w.i), CORVANE_ASN1_ITERATOR_ERROR);
}

TEST(Asn1Der, DecodeConstructed) {
  corvane_asn1_der_iterator in;
  // The contents 02 00 have the shape of an element themselves, but the OCTET STRING around them
  // is primitive and so can't be descended into.
  Walk primitive(hex("04 02 02 00"));
  EXPECT_EQ(corvane_asn1_der_decode_constructed(&primitive.i, &in), CORVANE_ASN1_ITERATOR_ERROR);
  Walk empty(hex("30 00"));
  // An empty SEQUENCE is well formed: descending gives an end, not an error.
  EXPECT_EQ(corvane_asn1_der_decode_constructed(&empty.i, &in), CORVANE_ASN1_ITERATOR_END);

  Walk last(hex("30 03 02 01 09"));
  // The _last form descends in the iterator it is given, so that one now stands on the INTEGER and
  // the outer level can't be resumed from it.
  ASSERT_EQ(corvane_asn1_der_decode_constructed_last(&last.i), CORVANE_ASN1_ITERATOR_PRIMITIVE);
  EXPECT_EQ(last.contents(), hex("09"));
  EXPECT_EQ(corvane_asn1_der_iterator_next(&last.i), CORVANE_ASN1_ITERATOR_END);

  // Bytes after an element that must be the last: refused, even a lone zero.
  Walk followed(hex("30 03 02 01 09  00"));
  EXPECT_EQ(corvane_asn1_der_decode_constructed_last(&followed.i), CORVANE_ASN1_ITERATOR_ERROR);
  EXPECT_EQ(corvane_asn1_der_decode_constructed_last(&primitive.i), CORVANE_ASN1_ITERATOR_ERROR);
}

TEST(Asn1Der, DecodeBitstringLast) {
  // The first contents octet counts unused bits and must be 00; the other three, 02 01 07, are
  // then read as DER in the same iterator.
  Walk ok(hex("03 04 00 02 01 07"));
  ASSERT_EQ(corvane_asn1_der_decode_bitstring_last(&ok.i), CORVANE_ASN1_ITERATOR_PRIMITIVE);
  EXPECT_EQ(ok.i.type, unsigned{CORVANE_ASN1_INTEGER});
  EXPECT_EQ(ok.contents(), hex("07"));
  EXPECT_EQ(corvane_asn1_der_iterator_next(&ok.i), CORVANE_ASN1_ITERATOR_END);

  const std::pair<const char *, std::string> refused[] = {
      {"not the last element", hex("03 04 00 02 01 07  05 00")},
      {"unused bits", hex("03 04 01 02 01 07")},
      {"no unused-bits octet", hex("03 00")},
      {"nothing carried", hex("03 01 00")},
      {"carried bytes not DER", hex("03 03 00 02 05")},
      {"octet string", hex("04 04 00 02 01 07")},
      {"constructed form", hex("23 04 00 02 01 07")},
  };
  for (const auto &[name, bytes] : refused) {
    Walk w(bytes);
    EXPECT_EQ(corvane_asn1_der_decode_bitstring_last(&w.i), 0) << name;
  }
}

TEST(Asn1Der, IntegersMinimallyEncoded) {
  // An INTEGER is minimal when its first nine bits are not all alike. 00 80 needs its zero, since
  // 80 alone would be -128; 00 7f does not, as 7f is already positive. Likewise ff 7f is -129 and
  // needs both octets, while ff 80 is -128 and fits in one.
  const std::pair<std::string, int> cases[] = {
      {hex("02 01 00"), 1},       {hex("02 01 7f"), 1},
      {hex("02 02 00 80"), 1},    {hex("02 01 ff"), 1},
      {hex("02 02 ff 7f"), 1},    {hex("02 02 00 7f"), 0},
      {hex("02 02 ff 80"), 0},    {hex("02 03 00 00 80"), 0},
      {hex("02 00"), 0},           // no contents octet
      {hex("0a 01 00"), 0},        // ENUMERATED
      {hex("22 03 02 01 00"), 0},  // constructed
  };
  for (const auto &[bytes, ok] : cases) {
    Walk w(bytes);
    EXPECT_EQ(corvane_asn1_der_check_integer(&w.i), ok) << testing::PrintToString(bytes);
  }
}

TEST(Asn1Der, GetUint32) {
  // A value with its top bit set takes a leading zero octet, so the largest 32-bit number has five
  // contents octets; a limit of four would refuse it.
  const std::pair<std::string, uint32_t> values[] = {
      {hex("02 01 00"), 0},
      {hex("02 02 00 80"), 0x80},
      {hex("02 05 00 ff ff ff ff"), 0xffffffff},
  };
  for (const auto &[bytes, value] : values) {
    Walk w(bytes);
    // Starts at a value no row expects, so that the zero row passes only if x is written.
    uint32_t x = 1;
    EXPECT_EQ(corvane_asn1_der_get_uint32(&w.i, &x), 1);
    EXPECT_EQ(x, value);
  }
  // These are 2^32, a negative number, and 1 with a needless zero octet. On refusal x must keep
  // its old value.
  for (std::string bytes : {hex("02 05 01 00 00 00 00"), hex("02 01 ff"), hex("02 02 00 01")}) {
    Walk w(bytes);
    uint32_t x = 1;
    EXPECT_EQ(corvane_asn1_der_get_uint32(&w.i, &x), 0) << testing::PrintToString(bytes);
    EXPECT_EQ(x, 1u);
  }
}

namespace {

corvane_der_cursor cursor(const std::string &bytes) {
  return {bytes_of(bytes), bytes.size()};
}

std::string text(const corvane_der_cursor &c) {
  return std::string(reinterpret_cast<const char *>(c.data), c.length);
}

}  // namespace

// The cursor takes an element only when it is DER of the type asked for;
// otherwise it stays where it was, so that an OPTIONAL field is one call.
TEST(DerCursor, TakesOnlyTheTypeAsked) {
  std::string bytes = hex("30 03 02 01 05  a0 00  04 01 aa");
  corvane_der_cursor c = cursor(bytes), s, x;
  // A refused type must not move c: the next call finds the SEQUENCE still in front.
  EXPECT_FALSE(corvane_der_get(&c, CORVANE_ASN1_SET, &x));
  ASSERT_TRUE(corvane_der_get(&c, CORVANE_ASN1_SEQUENCE, &s));
  EXPECT_EQ(text(s), hex("02 01 05"));
  // Absent: the next element is the OCTET STRING's [0].
  EXPECT_FALSE(corvane_der_get(&c, CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 1, &x));
  EXPECT_TRUE(corvane_der_get(&c, CORVANE_ASN1_CONTEXT | CORVANE_ASN1_CONSTRUCTED | 0, &x));
  EXPECT_TRUE(corvane_der_end(&x));
  unsigned type;
  EXPECT_TRUE(corvane_der_starts_element(&c));
  ASSERT_TRUE(corvane_der_get_any(&c, &type, &x));
  EXPECT_EQ(type, unsigned{CORVANE_ASN1_OCTETSTRING});
  EXPECT_EQ(text(x), hex("aa"));
  EXPECT_TRUE(corvane_der_end(&c));
  EXPECT_FALSE(corvane_der_starts_element(&c));
  EXPECT_FALSE(corvane_der_get_any(&c, &type, &x));

  // Bytes that are no DER element: refused, and the cursor stays.
  for (std::string bad : {hex("02 02 01"), hex("30 80 00 00"), hex("00 00")}) {
    corvane_der_cursor b = cursor(bad);
    EXPECT_FALSE(corvane_der_get_any(&b, &type, &x)) << testing::PrintToString(bad);
    EXPECT_FALSE(corvane_der_starts_element(&b));
    EXPECT_EQ(b.length, bad.size());
  }
}

TEST(DerCursor, Integers) {
  std::string bytes = hex("02 02 00 7f  02 02 00 80  02 05 00 ff ff ff ff  02 05 01 00 00 00 00");
  corvane_der_cursor c = cursor(bytes), n;
  uint32_t x = 7;
  // Not minimal: neither as bytes nor as a number, and nothing is taken.
  EXPECT_FALSE(corvane_der_get_integer(&c, &n));
  EXPECT_FALSE(corvane_der_get_uint32(&c, &x));
  EXPECT_EQ(x, 7u);
  // Neither read took the four bytes of the non-minimal INTEGER, so the test steps over them by
  // hand.
  c.data += 4;
  c.length -= 4;
  ASSERT_TRUE(corvane_der_get_integer(&c, &n));
  EXPECT_EQ(text(n), hex("00 80"));
  ASSERT_TRUE(corvane_der_get_uint32(&c, &x));
  EXPECT_EQ(x, 0xffffffffu);
  EXPECT_FALSE(corvane_der_get_uint32(&c, &x));  // 2^32
  // The refused 2^32 is still in front: two header octets and five of contents.
  EXPECT_EQ(c.length, 7u);
}

TEST(DerCursor, BitStringBytes) {
  // These are the contents of a BIT STRING without its tag and length, beginning with the count of
  // unused bits.
  const std::pair<std::string, bool> cases[] = {
      {hex("00 02 01 07"), true},
      {hex("00"), true},  // no bytes, but whole ones
      {hex("01 02 01 07"), false},
      {"", false},
  };
  for (const auto &[bits, ok] : cases) {
    corvane_der_cursor b = cursor(bits), bytes;
    ASSERT_EQ(corvane_der_bit_string_bytes(&b, &bytes), ok) << testing::PrintToString(bits);
    // The count octet is dropped from the expected bytes; substr(1) would throw if there were
    // none, so only accepted rows get here.
    if (ok) {
      EXPECT_EQ(text(bytes), bits.substr(1));
    }
  }
}
