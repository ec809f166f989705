// SPDX-License-Identifier: MIT
// Slow curve arithmetic for the ecc fuzz target to hold the key library's
// curve code against: generic Montgomery arithmetic modulo any odd number
// over 32-bit limbs, shared by nothing in the library, and on it d*G on the
// short Weierstrass curves by double-and-add in Jacobian coordinates, the
// Ed25519 base-point multiple and point decoding from RFC 8032's own
// definitions, and the X25519 ladder of RFC 7748. The curve constants are
// written out here as published (they were printed with `openssl ecparam
// -param_enc explicit -text`).
#ifndef FUZZ_CURVE_REFERENCE_H
#define FUZZ_CURVE_REFERENCE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace curve_reference {

constexpr size_t kLimbs = 18;              // room for 521-bit numbers and their carries
using Num = std::array<uint32_t, kLimbs>;  // little-endian limbs

inline Num from_be(const uint8_t *bytes, size_t length) {
  Num x{};
  for (size_t i = 0; i < length; i++) {
    size_t bit = 8 * (length - 1 - i);
    if (bit / 32 < kLimbs) x[bit / 32] |= uint32_t{bytes[i]} << (bit % 32);
  }
  return x;
}

inline Num from_le(const uint8_t *bytes, size_t length) {
  std::vector<uint8_t> be(bytes, bytes + length);
  std::vector<uint8_t> reversed(be.rbegin(), be.rend());
  return from_be(reversed.data(), reversed.size());
}

inline std::vector<uint8_t> to_be(const Num &x, size_t length) {
  std::vector<uint8_t> out(length);
  for (size_t i = 0; i < length; i++) {
    size_t bit = 8 * (length - 1 - i);
    out[i] = bit / 32 < kLimbs ? static_cast<uint8_t>(x[bit / 32] >> (bit % 32)) : 0;
  }
  return out;
}

inline std::vector<uint8_t> to_le(const Num &x, size_t length) {
  std::vector<uint8_t> be = to_be(x, length);
  return std::vector<uint8_t>(be.rbegin(), be.rend());
}

inline Num from_hex(const char *hex) {
  std::vector<uint8_t> bytes;
  std::string h = hex;
  if (h.size() % 2) h = "0" + h;
  for (size_t i = 0; i < h.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return from_be(bytes.data(), bytes.size());
}

inline int cmp(const Num &a, const Num &b) {
  for (size_t i = kLimbs; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

inline bool is_zero(const Num &a) {
  return cmp(a, Num{}) == 0;
}

inline bool bit(const Num &a, size_t i) {
  return i / 32 < kLimbs && (a[i / 32] >> (i % 32) & 1);
}

inline size_t bits(const Num &a) {
  for (size_t i = 32 * kLimbs; i-- > 0;)
    if (bit(a, i)) return i + 1;
  return 0;
}

// a + b and a - b over the whole width; the carry or borrow out.
inline uint32_t add(Num &r, const Num &a, const Num &b) {
  uint64_t carry = 0;
  for (size_t i = 0; i < kLimbs; i++) {
    carry += uint64_t{a[i]} + b[i];
    r[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  return static_cast<uint32_t>(carry);
}

inline uint32_t sub(Num &r, const Num &a, const Num &b) {
  int64_t borrow = 0;
  for (size_t i = 0; i < kLimbs; i++) {
    int64_t d = int64_t{a[i]} - b[i] - borrow;
    borrow = d < 0;
    r[i] = static_cast<uint32_t>(d);
  }
  return static_cast<uint32_t>(borrow);
}

// Arithmetic modulo an odd m, on numbers below m in Montgomery form
// (x * 2^(32 limbs) mod m).
struct Modulus {
  Num m;
  size_t limbs;    // of m
  uint32_t m_inv;  // -1/m mod 2^32
  Num r2;          // 2^(64 limbs) mod m
  Num one;         // 1 in Montgomery form

  explicit Modulus(const Num &modulus) : m(modulus) {
    limbs = (bits(m) + 31) / 32;
    uint32_t inv = 1;  // Newton's iteration for 1/m mod 2^32
    for (int i = 0; i < 5; i++) inv *= 2 - m[0] * inv;
    m_inv = -inv;
    Num x{};
    x[0] = 1;
    for (size_t i = 0; i < 64 * limbs; i++) x = add_mod(x, x);
    r2 = x;
    Num plain_one{};
    plain_one[0] = 1;
    one = to(plain_one);
  }

  Num add_mod(const Num &a, const Num &b) const {
    Num r;
    uint32_t carry = add(r, a, b);
    Num s;
    if (carry || cmp(r, m) >= 0) sub(s, r, m), r = s;
    return r;
  }
  Num sub_mod(const Num &a, const Num &b) const {
    Num r;
    if (sub(r, a, b)) add(r, r, m);
    return r;
  }
  // a * b / 2^(32 limbs) mod m, limb by limb.
  Num mul(const Num &a, const Num &b) const {
    std::array<uint64_t, kLimbs + 2> t{};
    for (size_t i = 0; i < limbs; i++) {
      uint64_t carry = 0;
      for (size_t j = 0; j < limbs; j++) {
        uint64_t v = t[j] + uint64_t{a[j]} * b[i] + carry;
        t[j] = static_cast<uint32_t>(v);
        carry = v >> 32;
      }
      uint64_t v = t[limbs] + carry;
      t[limbs] = static_cast<uint32_t>(v);
      t[limbs + 1] = v >> 32;
      uint32_t q = static_cast<uint32_t>(t[0]) * m_inv;
      carry = (t[0] + uint64_t{q} * m[0]) >> 32;
      for (size_t j = 1; j < limbs; j++) {
        uint64_t w = t[j] + uint64_t{q} * m[j] + carry;
        t[j - 1] = static_cast<uint32_t>(w);
        carry = w >> 32;
      }
      v = t[limbs] + carry;
      t[limbs - 1] = static_cast<uint32_t>(v);
      t[limbs] = t[limbs + 1] + (v >> 32);
    }
    Num r{};
    for (size_t j = 0; j <= limbs && j < kLimbs; j++) r[j] = static_cast<uint32_t>(t[j]);
    Num s;
    if (cmp(r, m) >= 0) sub(s, r, m), r = s;
    return r;
  }
  Num to(const Num &a) const { return mul(reduce(a), r2); }
  Num from(const Num &a) const {
    Num plain_one{};
    plain_one[0] = 1;
    return mul(a, plain_one);
  }
  // a mod m for any a of the width, by shifts and subtractions.
  Num reduce(const Num &a) const {
    Num r{};
    for (size_t i = bits(a); i-- > 0;) {
      r = add_mod(r, r);
      if (bit(a, i)) {
        Num one_plain{};
        one_plain[0] = 1;
        r = add_mod(r, one_plain);
      }
    }
    return r;
  }
  Num pow(const Num &a, const Num &e) const {
    Num r = one;
    for (size_t i = bits(e); i-- > 0;) {
      r = mul(r, r);
      if (bit(e, i)) r = mul(r, a);
    }
    return r;
  }
  Num inverse(const Num &a) const {  // m prime
    Num two{}, e;
    two[0] = 2;
    sub(e, m, two);
    return pow(a, e);
  }
  Num small(uint32_t v) const {
    Num x{};
    x[0] = v;
    return to(x);
  }
};

// ---- Short Weierstrass curves --------------------------------------------

struct Weierstrass {
  Modulus p;
  Num a, b;  // in Montgomery form
  Num gx, gy;
  Num n;  // the group order, plain
  size_t bytes;
};

inline const Weierstrass &weierstrass(int id) {
  struct Hex {
    const char *p, *a, *b, *gx, *gy, *n;
    size_t bytes;
  };
  static const Hex kCurves[4] = {
      {"ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
       "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
       "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
       "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
       "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
       "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", 32},
      {"fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000"
       "ffffffff",
       "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000"
       "fffffffc",
       "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8ed"
       "d3ec2aef",
       "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e38"
       "72760ab7",
       "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c"
       "90ea0e5f",
       "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196a"
       "ccc52973",
       48},
      {"1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
       "fffffffffffffffffffffffffffffffffffffffffff",
       "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
       "ffffffffffffffffffffffffffffffffffffffffffc",
       "51953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0"
       "bd3bb1bf073573df883d2c34f1ef451fd46b503f00",
       "c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc1"
       "27a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66",
       "11839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b"
       "9013fad0761353c7086a272c24088be94769fd16650",
       "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0"
       "148f709a5d03bb5c9b8899c47aebb6fb71e91386409",
       66},
      {"fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f", "0", "7",
       "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
       "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8",
       "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", 32},
  };
  static const Weierstrass *made[4];
  if (!made[id]) {
    const Hex &h = kCurves[id];
    Modulus p(from_hex(h.p));
    made[id] = new Weierstrass{p,
                               p.to(from_hex(h.a)),
                               p.to(from_hex(h.b)),
                               p.to(from_hex(h.gx)),
                               p.to(from_hex(h.gy)),
                               from_hex(h.n),
                               h.bytes};
  }
  return *made[id];
}

struct Jacobian {
  Num x, y, z;  // z = 0: the point at infinity
};

inline Jacobian twice(const Weierstrass &c, const Jacobian &q) {
  const Modulus &p = c.p;
  if (is_zero(q.z) || is_zero(q.y)) return {p.one, p.one, Num{}};
  auto times2 = [&](const Num &v) { return p.add_mod(v, v); };
  Num xx = p.mul(q.x, q.x), yy = p.mul(q.y, q.y), yyyy = p.mul(yy, yy), zz = p.mul(q.z, q.z);
  Num s = times2(times2(p.mul(q.x, yy)));
  Num m = p.add_mod(p.add_mod(times2(xx), xx), p.mul(c.a, p.mul(zz, zz)));
  Jacobian r;
  r.x = p.sub_mod(p.mul(m, m), times2(s));
  r.y = p.sub_mod(p.mul(m, p.sub_mod(s, r.x)), times2(times2(times2(yyyy))));
  r.z = times2(p.mul(q.y, q.z));
  return r;
}

inline Jacobian sum(const Weierstrass &c, const Jacobian &a, const Jacobian &b) {
  const Modulus &p = c.p;
  if (is_zero(a.z)) return b;
  if (is_zero(b.z)) return a;
  Num z1z1 = p.mul(a.z, a.z), z2z2 = p.mul(b.z, b.z);
  Num u1 = p.mul(a.x, z2z2), u2 = p.mul(b.x, z1z1);
  Num s1 = p.mul(a.y, p.mul(b.z, z2z2)), s2 = p.mul(b.y, p.mul(a.z, z1z1));
  if (cmp(u1, u2) == 0) {
    if (cmp(s1, s2) == 0) return twice(c, a);
    return {p.one, p.one, Num{}};
  }
  Num h = p.sub_mod(u2, u1), r = p.sub_mod(s2, s1);
  Num hh = p.mul(h, h), hhh = p.mul(h, hh), v = p.mul(u1, hh);
  Jacobian out;
  out.x = p.sub_mod(p.sub_mod(p.mul(r, r), hhh), p.add_mod(v, v));
  out.y = p.sub_mod(p.mul(r, p.sub_mod(v, out.x)), p.mul(s1, hhh));
  out.z = p.mul(h, p.mul(a.z, b.z));
  return out;
}

// d*G as 04 || X || Y, or empty for the point at infinity.
inline std::vector<uint8_t> multiply_base(const Weierstrass &c, const Num &d) {
  const Modulus &p = c.p;
  Jacobian g{c.gx, c.gy, p.one}, q{p.one, p.one, Num{}};
  for (size_t i = bits(d); i-- > 0;) {
    q = twice(c, q);
    if (bit(d, i)) q = sum(c, q, g);
  }
  if (is_zero(q.z)) return {};
  Num zi = p.inverse(q.z), zi2 = p.mul(zi, zi);
  std::vector<uint8_t> out = {4};
  for (const Num &v : {p.mul(q.x, zi2), p.mul(q.y, p.mul(zi2, zi))}) {
    std::vector<uint8_t> b = to_be(p.from(v), c.bytes);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// A SEC1 point decoded to 04 || X || Y, or empty when it is none: the width
// of the curve, coordinates below p, on the curve, and for a compressed
// point an x whose right-hand side has a square root (every curve here has
// p = 3 mod 4, so that root is rhs^((p+1)/4)).
inline std::vector<uint8_t> decode_point(const Weierstrass &c, const uint8_t *in, size_t length) {
  const Modulus &p = c.p;
  const bool compressed = length == 1 + c.bytes && (in[0] == 2 || in[0] == 3);
  if (!compressed && !(length == 1 + 2 * c.bytes && in[0] == 4)) return {};
  Num x = from_be(in + 1, c.bytes);
  if (cmp(x, p.m) >= 0) return {};
  Num xm = p.to(x);
  Num rhs = p.add_mod(p.mul(xm, p.add_mod(p.mul(xm, xm), c.a)), c.b);
  Num y;
  if (compressed) {
    Num e, one{};
    one[0] = 1;
    add(e, p.m, one);
    for (size_t i = 0; i < kLimbs; i++)  // (p + 1) / 4
      e[i] = e[i] >> 2 | (i + 1 < kLimbs ? e[i + 1] << 30 : 0);
    Num root = p.pow(rhs, e);
    if (cmp(p.mul(root, root), rhs) != 0) return {};
    y = p.from(root);
    if (is_zero(y) && (in[0] & 1)) return {};
    if ((y[0] & 1) != (in[0] & 1)) sub(y, p.m, y);
  } else {
    y = from_be(in + 1 + c.bytes, c.bytes);
    if (cmp(y, p.m) >= 0) return {};
    Num ym = p.to(y);
    if (cmp(p.mul(ym, ym), rhs) != 0) return {};
  }
  std::vector<uint8_t> out = {4};
  std::vector<uint8_t> xb = to_be(x, c.bytes), yb = to_be(y, c.bytes);
  out.insert(out.end(), xb.begin(), xb.end());
  out.insert(out.end(), yb.begin(), yb.end());
  return out;
}

// ---- Curve25519 in its two shapes ----------------------------------------

inline const Modulus &p25519() {
  static const Modulus p(
      from_hex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed"));
  return p;
}

// The RFC 7748 ladder: X25519(k, u), k clamped, u's top bit masked.
inline std::vector<uint8_t> x25519(const uint8_t k_bytes[32], const uint8_t u_bytes[32]) {
  const Modulus &p = p25519();
  uint8_t k[32], u[32];
  for (int i = 0; i < 32; i++) k[i] = k_bytes[i], u[i] = u_bytes[i];
  k[0] &= 248, k[31] &= 127, k[31] |= 64;
  u[31] &= 127;
  Num scalar = from_le(k, 32);
  Num x1 = p.to(from_le(u, 32)), x2 = p.one, z2{}, x3 = x1, z3 = p.one;
  const Num a24 = p.small(121665);
  bool swap = false;
  for (size_t t = 255; t-- > 0;) {
    bool kt = bit(scalar, t);
    if (swap != kt) std::swap(x2, x3), std::swap(z2, z3);
    swap = kt;
    Num a = p.add_mod(x2, z2), aa = p.mul(a, a), b = p.sub_mod(x2, z2), bb = p.mul(b, b);
    Num e = p.sub_mod(aa, bb), c = p.add_mod(x3, z3), d = p.sub_mod(x3, z3);
    Num da = p.mul(d, a), cb = p.mul(c, b);
    Num s = p.add_mod(da, cb), t2 = p.sub_mod(da, cb);
    x3 = p.mul(s, s);
    z3 = p.mul(x1, p.mul(t2, t2));
    x2 = p.mul(aa, bb);
    z2 = p.mul(e, p.add_mod(aa, p.mul(a24, e)));
  }
  if (swap) std::swap(x2, x3), std::swap(z2, z3);
  return to_le(p.from(p.mul(x2, p.inverse(z2))), 32);
}

// Edwards -x^2 + y^2 = 1 + d x^2 y^2 in projective coordinates.
struct Edwards {
  Num x, y, z;
};

inline const Num &edwards_d() {
  const Modulus &p = p25519();
  static const Num d = p.mul(p.sub_mod(Num{}, p.small(121665)), p.inverse(p.small(121666)));
  return d;
}

// The unified addition, which doubles too.
inline Edwards edwards_sum(const Edwards &a, const Edwards &b) {
  const Modulus &p = p25519();
  Num A = p.mul(a.z, b.z), B = p.mul(A, A), C = p.mul(a.x, b.x), D = p.mul(a.y, b.y);
  Num E = p.mul(edwards_d(), p.mul(C, D)), F = p.sub_mod(B, E), G = p.add_mod(B, E);
  Num cross = p.sub_mod(p.sub_mod(p.mul(p.add_mod(a.x, a.y), p.add_mod(b.x, b.y)), C), D);
  return {p.mul(A, p.mul(F, cross)), p.mul(A, p.mul(G, p.add_mod(D, C))), p.mul(F, G)};
}

// x from y and the sign bit, as RFC 8032 decodes: false when there is none.
inline bool edwards_x(const Num &y, bool sign, Num *x) {
  const Modulus &p = p25519();
  Num yy = p.mul(y, y);
  Num u = p.sub_mod(yy, p.one), v = p.add_mod(p.mul(edwards_d(), yy), p.one);
  Num e = from_hex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe");  // (p+3)/8
  Num r = p.mul(u, p.inverse(v));
  Num root = p.pow(r, e);
  if (cmp(p.mul(root, root), r) != 0) {
    Num i = p.pow(p.small(2),
                  from_hex("1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffb"));
    root = p.mul(root, i);  // times a square root of -1, 2^((p-1)/4)
    if (cmp(p.mul(root, root), r) != 0) return false;
  }
  Num plain = p.from(root);
  if (is_zero(plain) && sign) return false;
  if ((plain[0] & 1) != sign) root = p.sub_mod(Num{}, root);
  *x = root;
  return true;
}

// Whether the 32 bytes decode to a point: y below p, x recoverable.
inline bool ed25519_decodes(const uint8_t pub[32]) {
  uint8_t y_bytes[32];
  for (int i = 0; i < 32; i++) y_bytes[i] = pub[i];
  y_bytes[31] &= 127;
  Num y = from_le(y_bytes, 32);
  if (cmp(y, p25519().m) >= 0) return false;
  Num x;
  return edwards_x(p25519().to(y), pub[31] >> 7, &x);
}

// s*B encoded, for a clamped scalar s (32 bytes, little-endian).
inline std::vector<uint8_t> ed25519_multiply_base(const uint8_t s_bytes[32]) {
  const Modulus &p = p25519();
  static Edwards base = [] {
    const Modulus &q = p25519();
    Num y = q.mul(q.small(4), q.inverse(q.small(5)));
    Num x;
    edwards_x(y, false, &x);
    return Edwards{x, y, q.one};
  }();
  Num s = from_le(s_bytes, 32);
  Edwards a{Num{}, p.one, p.one};  // the neutral point
  for (size_t i = bits(s); i-- > 0;) {
    a = edwards_sum(a, a);
    if (bit(s, i)) a = edwards_sum(a, base);
  }
  Num zi = p.inverse(a.z);
  Num x = p.from(p.mul(a.x, zi)), y = p.from(p.mul(a.y, zi));
  std::vector<uint8_t> out = to_le(y, 32);
  out[31] |= static_cast<uint8_t>((x[0] & 1) << 7);
  return out;
}

}  // namespace curve_reference

#endif
