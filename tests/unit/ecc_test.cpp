// SPDX-License-Identifier: MIT
// The named Weierstrass curves: lookups, d * G and point decoding against
// vectors made by an independent implementation (tests/data/ecc_vectors.py),
// the refusals of the checks, and the constant-time d * G against a plain
// double-and-add.
#include "ostrand/curve/ecc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ostrand/curve/ecc_curves.h"
#include "tests/harness.h"
#include "tests/unit/der_bytes.h"
#include "tests/unit/ecc_reference.h"

namespace {

// Runs the curve library through its C interface and compares what comes back as byte strings.
// `mul` and `decode` size the output buffer and turn a refusal into the text "refused", whose
// seven bytes can never equal an encoded point, so one comparison covers both outcomes. The
// vectors are parsed once by `fixture`, on first use, and shared by the tests that need them. The
// `curves` table supplies n and p, from which the tests build scalars and coordinates just inside
// and just outside the valid range. `check_carry_forms` works one level lower, on the field
// arithmetic itself.
const uint8_t *u8(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}

// The numbers are written at the full field width, so P-521 starts with 01: the tests turn them
// into bytes and use them directly as scalars or coordinates, where a missing leading digit would
// change the length.
struct Curve {
  const char *label;  // as in the fixture
  corvane_ecc_curve_id id;
  const char *n;  // the group order
  const char *p;
};

const Curve curves[] = {
    {"P-256", CORVANE_ECC_P256, "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
     "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"},
    {"P-384", CORVANE_ECC_P384,
     "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52"
     "973",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ff"
     "ffffff"},
    {"P-521", CORVANE_ECC_P521,
     "01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f"
     "7"
     "09a5d03bb5c9b8899c47aebb6fb71e91386409",
     "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffff"},
    {"secp256k1", CORVANE_ECC_SECP256K1,
     "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f"},
};

// An unknown label fails the running test but does not stop it. The first curve is returned only
// because a reference has to refer to something.
const Curve &curve_by_label(const std::string &label) {
  for (const Curve &c : curves)
    if (label == c.label) return c;
  ADD_FAILURE() << label;
  return curves[0];
}

// `q` is the uncompressed point, prefix 04 with x and y, and `compressed` is the same point as
// prefix 02 or 03 with x. `curve` is compared by address in DecodeRefusals, so it has to come from
// `corvane_ecc_curve_get`.
struct Vector {
  const corvane_ecc_curve *curve;
  std::string d, q, compressed;  // bytes
};

struct Fixture {
  std::vector<Vector> vectors;
  // No point of the curve has this x: the right side of the curve equation is not a square there,
  // so decompression has no y to find.
  std::vector<std::pair<const corvane_ecc_curve *, std::string>> no_root;  // x bytes
};

const Fixture &fixture() {
  static const Fixture f = [] {
    Fixture out;
    // A file that cannot be opened gives an empty fixture and no error here; the size assertions
    // in the tests turn that into a failure.
    std::ifstream in(data_path("ecc_vectors.txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string label, a, b, c;
      // A line is either "label d q compressed" or "label nosqrt x". The fourth word is read only
      // once the second is known not to be the marker.
      words >> label >> a >> b;
      const corvane_ecc_curve *curve = corvane_ecc_curve_get(curve_by_label(label).id);
      if (a == "nosqrt") {
        out.no_root.emplace_back(curve, hex(b));
      } else {
        words >> c;
        out.vectors.push_back({curve, hex(a), hex(b), hex(c)});
      }
    }
    return out;
  }();
  return f;
}

std::string mul(const corvane_ecc_curve *curve, const std::string &d) {
  // Sized for the uncompressed form, 1 + 2 * 32 = 65 bytes on a 32-byte field, whatever the length
  // of the scalar.
  std::string q(corvane_ecc_point_bytes(curve), '\0');
  if (!corvane_ecc_public_from_private(curve, reinterpret_cast<uint8_t *>(q.data()), u8(d),
                                       d.size()))
    return "refused";
  return q;
}

std::string decode(const corvane_ecc_curve *curve, const std::string &in) {
  // The output is the full uncompressed point even for compressed input, so the buffer follows the
  // curve and not `in`.
  std::string q(corvane_ecc_point_bytes(curve), '\0');
  if (!corvane_ecc_point_decode(curve, reinterpret_cast<uint8_t *>(q.data()), u8(in), in.size()))
    return "refused";
  return q;
}

TEST(Ecc, Lookups) {
  // The OIDs are the content bytes alone, without the DER tag and length. A null `ssh` marks a
  // curve that has no SSH name, and the list of refused names below checks that "secp256k1" is
  // indeed not found.
  const struct {
    const char *oid, *ssh;
    corvane_ecc_curve_id id;
    const char *name;
    size_t bytes;
  } cases[] = {
      {"2a 86 48 ce 3d 03 01 07", "nistp256", CORVANE_ECC_P256, "NIST P-256", 32},
      {"2b 81 04 00 22", "nistp384", CORVANE_ECC_P384, "NIST P-384", 48},
      {"2b 81 04 00 23", "nistp521", CORVANE_ECC_P521, "NIST P-521", 66},
      {"2b 81 04 00 0a", nullptr, CORVANE_ECC_SECP256K1, "secp256k1", 32},
  };
  for (const auto &c : cases) {
    std::string oid = hex(c.oid);
    const corvane_ecc_curve *curve = corvane_ecc_curve_by_oid(u8(oid), oid.size());
    // Stops the test on null, because the calls below are given this pointer.
    ASSERT_NE(curve, nullptr) << c.name;
    EXPECT_EQ(curve, corvane_ecc_curve_get(c.id));
    EXPECT_EQ(corvane_ecc_curve_id_of(curve), c.id);
    EXPECT_STREQ(corvane_ecc_curve_name(curve), c.name);
    EXPECT_EQ(corvane_ecc_field_bytes(curve), c.bytes);
    EXPECT_EQ(corvane_ecc_point_bytes(curve), 1 + 2 * c.bytes);
    if (c.ssh) {
      EXPECT_EQ(corvane_ecc_curve_by_ssh_name(c.ssh, strlen(c.ssh)), curve);
    }
  }
  // Near misses: a known OID cut short, one with a byte added, a different last byte, and the
  // empty string. A lookup that compared only a common prefix would accept some of them.
  for (const char *oid : {"2a 86 48 ce 3d 03 01", "2a 86 48 ce 3d 03 01 07 00", "2b 81 04 00 21",
                          "2b 65 70", "2b 81 04 00", ""}) {
    std::string bytes = hex(oid);
    EXPECT_EQ(corvane_ecc_curve_by_oid(u8(bytes), bytes.size()), nullptr) << oid;
  }
  // The same for names: one character short, one too many, and the wrong case, so the match has to
  // be exact in length and in case.
  for (const char *name : {"secp256k1", "nistp25", "nistp2566", "NISTP256", "nistp224", ""})
    EXPECT_EQ(corvane_ecc_curve_by_ssh_name(name, strlen(name)), nullptr) << name;
  // The length counts, not a terminator.
  EXPECT_EQ(corvane_ecc_curve_by_ssh_name("nistp256-cert", 8),
            corvane_ecc_curve_get(CORVANE_ECC_P256));
}

TEST(Ecc, PublicFromPrivateVectors) {
  // Without a minimum, an empty or truncated fixture would let the loop below pass without
  // checking anything.
  ASSERT_GE(fixture().vectors.size(), 100u);
  for (const Vector &v : fixture().vectors) {
    const char *name = corvane_ecc_curve_name(v.curve);
    // Both sides go through `to_hex` so that a mismatch prints readably; a refusal shows up as the
    // hexadecimal of "refused".
    EXPECT_EQ(to_hex(mul(v.curve, v.d)), to_hex(v.q)) << name << " " << to_hex(v.d);
    // Leading zero bytes do not change the scalar.
    EXPECT_EQ(to_hex(mul(v.curve, std::string(3, '\0') + v.d)), to_hex(v.q)) << name;
    EXPECT_EQ(corvane_ecc_scalar_check(v.curve, u8(v.d), v.d.size()), 1) << name;
  }
}

TEST(Ecc, DecodeVectors) {
  for (const Vector &v : fixture().vectors) {
    const char *name = corvane_ecc_curve_name(v.curve);
    EXPECT_EQ(to_hex(decode(v.curve, v.q)), to_hex(v.q)) << name;
    EXPECT_EQ(to_hex(decode(v.curve, v.compressed)), to_hex(v.q)) << name;
    // In place, compressed too.
    std::string buffer = v.compressed + std::string(v.q.size() - v.compressed.size(), '?');
    // Input and output are the same memory here. The decoder has to be done with the compressed
    // bytes before it writes over them, and it fills the buffer past the input's end, which is why
    // the buffer was extended to the full point size.
    uint8_t *b = reinterpret_cast<uint8_t *>(buffer.data());
    ASSERT_EQ(corvane_ecc_point_decode(v.curve, b, b, v.compressed.size()), 1);
    EXPECT_EQ(buffer, v.q) << name;
    // The other prefix names the negated point.
    std::string flipped = v.compressed;
    // Turns 02 into 03 and 03 into 02, which asks for the root of the other parity.
    flipped[0] ^= 1;
    std::string negated = decode(v.curve, flipped);
    ASSERT_NE(negated, "refused") << name;
    // The prefix 04 and x must be unchanged, so that the difference found next can only lie in y.
    EXPECT_EQ(negated.substr(0, 1 + corvane_ecc_field_bytes(v.curve)),
              v.q.substr(0, 1 + corvane_ecc_field_bytes(v.curve)));
    // p is odd, so y and p - y have different parity and cannot be equal unless y is 0, which
    // would need a point of order two; these groups have odd order.
    EXPECT_NE(negated, v.q);
    // Decoding the full form again puts the computed y through the decoder's check of uncompressed
    // points.
    EXPECT_EQ(to_hex(decode(v.curve, negated)), to_hex(negated)) << name;
  }
}

TEST(Ecc, DecodeRefusals) {
  const Fixture &f = fixture();
  for (const Curve &c : curves) {
    const corvane_ecc_curve *curve = corvane_ecc_curve_get(c.id);
    size_t bytes = corvane_ecc_field_bytes(curve);
    const Vector *g = nullptr;  // d = 1: the generator
    // The search compares bytes, so the fixture has to write d = 1 at full width: for P-256 that
    // is 31 zero bytes and then 01.
    for (const Vector &v : f.vectors)
      if (v.curve == curve && v.d == std::string(bytes - 1, '\0') + '\1') g = &v;
    ASSERT_NE(g, nullptr);
    std::string x = g->q.substr(1, bytes), y = g->q.substr(1 + bytes);
    std::string p = hex(c.p);
    std::string y_plus_one = y;
    // Only the last byte changes, which works because no generator's y here ends in ff. At a given
    // x just y and p - y are on the curve, and y + 1 is neither.
    y_plus_one.back() = char(y_plus_one.back() + 1);
    // For P-521 this also sets the seven bits above the field's 521, as 66 bytes hold 528.
    std::string all_ones(bytes, '\xff');
    std::string zero(bytes, '\0');
    // The coordinates equal to p matter because p and 0 are the same residue: a decoder that
    // reduced its input would take two encodings for one point, so it has to compare with p and
    // refuse.
    const std::string cases[] = {
        "",
        std::string(1, '\0'),      // the point at infinity
        "\x04" + zero + zero,      // (0, 0) is no point
        "\x04" + x + y_plus_one,   // off the curve
        "\x04" + x + y.substr(1),  // a byte short
        "\x04" + x + y + '\0',     // a byte over
        "\x05" + x + y,            // wrong prefix
        "\x06" + x + y,            // hybrid form
        "\x07" + x + y,            //
        "\x02" + x + y,            // compressed prefix, full length
        "\x04" + x,                // full prefix, compressed length
        "\x02" + x.substr(1),      // compressed, short
        "\x03" + x + '\0',         // compressed, long
        "\x04" + p + y,            // x = p
        "\x04" + x + p,            // y = p
        "\x04" + all_ones + y,     // x above p
        "\x04" + x + all_ones,     // y above p
        "\x02" + p,                // compressed x = p
        "\x03" + all_ones,         // compressed x above p
    };
    for (const std::string &in : cases)
      EXPECT_EQ(decode(curve, in), "refused") << c.label << " " << to_hex(in);
  }
  ASSERT_EQ(f.no_root.size(), 4u);
  // Both prefixes are tried, since a missing root must be noticed before its parity is chosen.
  for (const auto &[curve, x] : f.no_root) {
    EXPECT_EQ(decode(curve, "\x02" + x), "refused") << corvane_ecc_curve_name(curve);
    EXPECT_EQ(decode(curve, "\x03" + x), "refused") << corvane_ecc_curve_name(curve);
  }
}

// n + k for k of -1, 0 or 1, as bytes of the curve's width; no order here
// ends in a byte 00 or ff, so only the last byte changes.
std::string order_plus(const Curve &c, int k) {
  std::string n = hex(c.n);
  // n - 1 is the largest scalar allowed and n the smallest one too large. For P-256 the last byte
  // 51 becomes 50 or 52.
  n.back() = char(static_cast<uint8_t>(n.back()) + k);
  return n;
}

TEST(Ecc, ScalarRange) {
  for (const Curve &c : curves) {
    const corvane_ecc_curve *curve = corvane_ecc_curve_get(c.id);
    size_t bytes = corvane_ecc_field_bytes(curve);
    // `ok` is the expected result of both the range check and the multiplication, so the two
    // cannot drift apart on what they accept.
    const struct {
      std::string d;
      int ok;
    } cases[] = {
        {"", 0},
        {std::string(1, '\0'), 0},
        {std::string(bytes, '\0'), 0},
        {std::string(1, '\1'), 1},
        {std::string(bytes + 5, '\0') + '\1', 1},  // leading zeros, any number
        {order_plus(c, -1), 1},
        {std::string(2, '\0') + order_plus(c, -1), 1},
        {order_plus(c, 0), 0},
        {order_plus(c, 1), 0},
        {std::string(bytes, '\xff'), 0},
        {'\1' + std::string(bytes, '\0'), 0},             // 2^(8 bytes): too long
        {'\1' + std::string(bytes - 1, '\0') + '\1', 0},  //
    };
    for (const auto &t : cases) {
      EXPECT_EQ(corvane_ecc_scalar_check(curve, u8(t.d), t.d.size()), t.ok)
          << c.label << " " << to_hex(t.d);
      // A refused scalar leaves q as it was.
      std::string q(corvane_ecc_point_bytes(curve), 'q');
      int r = corvane_ecc_public_from_private(curve, reinterpret_cast<uint8_t *>(q.data()), u8(t.d),
                                              t.d.size());
      EXPECT_EQ(r, t.ok) << c.label << " " << to_hex(t.d);
      if (t.ok) {
        // An accepted scalar must give an encoding that the decoder takes and returns unchanged,
        // which shows the result is on the curve without needing a vector for it.
        EXPECT_EQ(decode(curve, q), q);
      } else {
        EXPECT_EQ(q, std::string(q.size(), 'q'));
      }
    }
  }
}

// The fixed-window, complete-formula path against the textbook one for
// scalars spread over the whole range.
TEST(Ecc, MatchesDoubleAndAdd) {
  // A fixed seed, so every run tries the same scalars and a failure can be repeated.
  uint64_t state = 0x9e3779b97f4a7c15;
  for (const Curve &c : curves) {
    const corvane_ecc_curve *curve = corvane_ecc_curve_get(c.id);
    size_t bytes = corvane_ecc_field_bytes(curve);
    for (int i = 0; i < 24; i++) {
      std::string d(bytes, '\0');
      for (char &b : d) {
        // A linear congruential step modulo 2^64, relying on unsigned wraparound. The byte is
        // taken from the top because the low bits of such a generator repeat after short periods.
        state = state * 6364136223846793005u + 1442695040888963407u;
        b = char(state >> 56);
      }
      if (i % 4 == 1) d[0] = 0;  // short scalars
      // Clears the upper half, for instance 16 of the 32 bytes of P-256, which gives a long run of
      // leading zero windows.
      if (i % 4 == 2) d.replace(0, bytes / 2, bytes / 2, '\0');
      // The top byte of a 66-byte scalar has one usable bit, as 521 = 65 * 8 + 1. Left random, it
      // would put nearly all P-521 scalars out of range and the next line would skip them.
      if (bytes == 66) d[0] &= 1;  // below n for P-521
      if (corvane_ecc_scalar_check(curve, u8(d), d.size()) != 1) continue;
      std::string ref(corvane_ecc_point_bytes(curve), '\0');
      ASSERT_EQ(ecc_reference::reference_mul(c.id, reinterpret_cast<uint8_t *>(ref.data()), u8(d),
                                             d.size()),
                1);
      EXPECT_EQ(to_hex(mul(curve, d)), to_hex(ref)) << c.label << " " << to_hex(d);
    }
  }
}

// The field's word steps take the add-with-carry intrinsics when compiled
// for x86-64 and comparisons when the compiler evaluates them: products,
// squares, sums and differences made both ways must agree, at the edges
// (0, 1, p - 1, p >> 1) and at the curve's constants.
template <corvane_ecc_curve_id ID>
void check_carry_forms() {
  using C = curve_traits<ID>;
  using E = ecc_field::elem<C::N>;
  // Six inputs in the order 0, 1, p - 1, p >> 1, gx, b3. They are used as raw limbs, without
  // conversion to the field's internal form.
  static constexpr std::array<E, 6> in = [] {
    std::array<E, 6> r = {E{{0}}, E{{1}}, C::f.p, C::f.p, C::gx, C::b3};
    // p is odd, so its lowest limb is not zero and the subtraction needs no borrow.
    r[2].v[0] -= 1;
    // Shifts the whole number right by one bit, moving the low bit of each limb to the top of the
    // one below. Going upwards matters: limb i + 1 must still be unshifted when limb i reads it.
    for (int i = 0; i < C::N; i++)
      r[3].v[i] = (r[3].v[i] >> 1) | (i + 1 < C::N ? r[3].v[i + 1] << 63 : 0);
    return r;
  }();
  struct out {
    E mul, sqr, add, sub;
  };
  // `constexpr` forces evaluation during compilation, and with it the comparison form of the
  // carries. Entry 6 * i + j holds the pair (i, j), so i = 2 and j = 3 is at 15.
  static constexpr std::array<out, 36> made_by_compiler = [] {
    std::array<out, 36> r = {};
    for (int i = 0; i < 6; i++)
      for (int j = 0; j < 6; j++) {
        out &o = r[6 * i + j];
        ecc_field::fp_mul<C>(&o.mul, &in[i], &in[j]);
        ecc_field::fp_sqr<C>(&o.sqr, &in[i]);
        ecc_field::fp_add<C>(&o.add, &in[i], &in[j]);
        ecc_field::fp_sub<C>(&o.sub, &in[i], &in[j]);
      }
    return r;
  }();
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) {
      out o;
      // Local copies, because the compiler could fold operations on the constants of `in`. The
      // empty assembly statement receives their addresses and clobbers memory, so their values
      // count as unknown afterwards.
      E a = in[i], b = in[j];
      // Hidden from the optimiser, so that the products are made when the
      // test runs.
      __asm__("" : : "r"(&a), "r"(&b) : "memory");
      ecc_field::fp_mul<C>(&o.mul, &a, &b);
      ecc_field::fp_sqr<C>(&o.sqr, &a);
      ecc_field::fp_add<C>(&o.add, &a, &b);
      ecc_field::fp_sub<C>(&o.sub, &a, &b);
      const out &e = made_by_compiler[6 * i + j];
      const char *name = C::curve.name;
      // Compares limbs and not residues: both forms must return the very same representation, not
      // just values congruent modulo p.
      EXPECT_EQ(memcmp(&o.mul, &e.mul, sizeof o.mul), 0) << name << " mul " << i << " " << j;
      EXPECT_EQ(memcmp(&o.sqr, &e.sqr, sizeof o.sqr), 0) << name << " sqr " << i;
      EXPECT_EQ(memcmp(&o.add, &e.add, sizeof o.add), 0) << name << " add " << i << " " << j;
      EXPECT_EQ(memcmp(&o.sub, &e.sub, sizeof o.sub), 0) << name << " sub " << i << " " << j;
    }
}

TEST(EccField, CarryFormsAgree) {
  check_carry_forms<CORVANE_ECC_P256>();
  check_carry_forms<CORVANE_ECC_P384>();
  check_carry_forms<CORVANE_ECC_P521>();
  check_carry_forms<CORVANE_ECC_SECP256K1>();
}

}  // namespace
