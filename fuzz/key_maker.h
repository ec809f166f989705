// SPDX-License-Identifier: MIT
// Keys made from fuzz-chosen numbers and written by the harness itself, for
// the keyport and der fuzz targets: a minimal DER writer, OpenSSH's wire
// encoding, PEM framing, and each key's canonical S-expression as keyport(1)
// documents it, so that a reader's output can be demanded exactly.
//
// The numbers keep to the documented rules, so that every container must be
// accepted: RSA keys that are one key (primes from a table, e prime to
// both p - 1 and q - 1, d its inverse, a, b and c from them); DSA with
// 1 < g < p, q dividing p - 1, 0 < x < q and y = g^x mod p (p odd, within
// the size limits); an EC scalar in 1 .. n-1; OpenSSH keys only of the
// types the file format names (no secp256k1).
#ifndef FUZZ_KEY_MAKER_H
#define FUZZ_KEY_MAKER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/armor_reference.h"
#include "fuzz/curve_reference.h"
#include "fuzz/fuzz_support.h"
#include "ostrand/curve/ecc.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/curve/x25519.h"

namespace key_maker {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes text(const std::string &s) {
  return Bytes(s.begin(), s.end());
}

// --- DER -------------------------------------------------------------------

inline Bytes der(uint8_t tag, const Bytes &content) {
  Bytes out = {tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    Bytes length;
    for (; n; n >>= 8) length.insert(length.begin(), static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// A positive number's minimal two's-complement bytes: no leading zero
// byte, except one before a set top bit.
inline Bytes number(const Bytes &magnitude) {
  size_t i = 0;
  while (i + 1 < magnitude.size() && magnitude[i] == 0) i++;
  Bytes n(magnitude.begin() + static_cast<long>(i), magnitude.end());
  if (n.empty()) n = {0};
  if (n[0] & 0x80) n.insert(n.begin(), 0);
  return n;
}

inline Bytes integer(const Bytes &magnitude) {
  return der(0x02, number(magnitude));
}
inline Bytes small_integer(uint8_t v) {
  return der(0x02, {v});
}
inline Bytes sequence(std::initializer_list<Bytes> parts) {
  return der(0x30, cat(parts));
}
inline Bytes octets(const Bytes &b) {
  return der(0x04, b);
}
inline Bytes bits(const Bytes &b) {
  return der(0x03, cat({{0}, b}));
}

inline Bytes oid(std::initializer_list<uint32_t> arcs) {
  Bytes body;
  auto it = arcs.begin();
  uint32_t first = *it++ * 40;
  first += *it++;
  auto put = [&](uint32_t v) {
    Bytes digits;
    do {
      digits.insert(digits.begin(), static_cast<uint8_t>((v & 0x7f) | (digits.empty() ? 0 : 0x80)));
      v >>= 7;
    } while (v);
    body.insert(body.end(), digits.begin(), digits.end());
  };
  put(first);
  for (; it != arcs.end(); ++it) put(*it);
  return der(0x06, body);
}

// --- OpenSSH wire encoding -------------------------------------------------

inline Bytes u32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
inline Bytes string(const Bytes &b) {
  return cat({u32(static_cast<uint32_t>(b.size())), b});
}
inline Bytes mpint(const Bytes &magnitude) {
  return string(number(magnitude));
}

// --- canonical S-expressions -------------------------------------------------

inline std::string atom(const Bytes &b) {
  return std::to_string(b.size()) + ":" + std::string(b.begin(), b.end());
}
inline std::string field(const char *name, const Bytes &value) {
  return "(" + atom(text(name)) + atom(value) + ")";
}

// --- keys --------------------------------------------------------------------

enum Kind { RSA, DSA, EC, ED25519, X25519, KINDS };

struct Key {
  Kind kind;
  bool with_private;
  // RSA: n e d p q a b c; DSA: p q g y x (magnitudes, big-endian).
  std::vector<Bytes> numbers;
  int curve;     // EC: 0 P-256, 1 P-384, 2 P-521, 3 secp256k1
  Bytes point;   // EC: 04 || X || Y; Ed25519, X25519: the 32 public bytes
  Bytes secret;  // EC: d at the curve's width; Ed25519 seed, X25519 scalar
  bool compressed;
};

// One container holding a key: its DER kind's PEM label, and its bytes.
struct Container {
  const char *label;  // null: no PEM form (authorized_keys text)
  std::string name;   // for messages
  Bytes bytes;
};

inline const char *curve_name(int c) {
  static const char *kNames[] = {"NIST P-256", "NIST P-384", "NIST P-521", "secp256k1"};
  return kNames[c];
}

inline Bytes curve_oid(int c) {
  switch (c) {
    case 0:
      return oid({1, 2, 840, 10045, 3, 1, 7});
    case 1:
      return oid({1, 3, 132, 0, 34});
    case 2:
      return oid({1, 3, 132, 0, 35});
    default:
      return oid({1, 3, 132, 0, 10});
  }
}

inline Bytes choose_magnitude(fuzz_choices &in, size_t most) {
  size_t length = 1 + in.next() % most;
  Bytes b;
  for (size_t i = 0; i < length; i++) b.push_back(in.next());
  return b;
}

inline curve_reference::Num num(const Bytes &b) {
  return curve_reference::from_be(b.data(), b.size());
}
inline Bytes magnitude(const curve_reference::Num &n, size_t bytes) {
  return curve_reference::to_be(n, bytes);
}

// A positive number of at most `most` bytes, at least `least` in value.
inline Bytes choose_number(fuzz_choices &in, size_t most, uint32_t least) {
  Bytes b = choose_magnitude(in, most);
  curve_reference::Num v = num(b), floor{};
  floor[0] = least;
  if (curve_reference::cmp(v, floor) < 0) v = floor;
  return number(magnitude(v, most));
}

using u128 = unsigned __int128;

inline u128 gcd(u128 a, u128 b) {
  while (b) {
    u128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// a^-1 modulo m, for a prime to m (extended Euclid; every value stays
// below m, so below 2^127).
inline u128 inverse(u128 a, u128 m) {
  __int128 r0 = static_cast<__int128>(m), r1 = static_cast<__int128>(a % m), t0 = 0, t1 = 1;
  while (r1) {
    __int128 quotient = r0 / r1, r = r0 - quotient * r1, t = t0 - quotient * t1;
    r0 = r1;
    r1 = r;
    t0 = t1;
    t1 = t;
  }
  return static_cast<u128>(t0 < 0 ? t0 + static_cast<__int128>(m) : t0);
}

inline Bytes bytes_of(u128 v) {
  Bytes b(16);
  for (size_t i = 16; i-- > 0; v >>= 8) b[i] = static_cast<uint8_t>(v);
  return number(b);
}

// q k + 1, for numbers whose product fits.
inline curve_reference::Num times_plus_one(const curve_reference::Num &q,
                                           const curve_reference::Num &k) {
  curve_reference::Num r{};
  for (size_t i = 0; i < r.size(); i++) {
    uint64_t carry = 0;
    for (size_t j = 0; i + j < r.size(); j++) {
      uint64_t t = uint64_t{q[i]} * k[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  curve_reference::Num one{};
  one[0] = 1;
  curve_reference::add(r, r, one);
  return r;
}

inline Key choose_key(fuzz_choices &in) {
  namespace ref = curve_reference;
  Key k{};
  k.kind = static_cast<Kind>(in.next() % KINDS);
  k.with_private = in.next() & 1;
  switch (k.kind) {
    case RSA: {
      // Primes up to 63 bits, so that every number fits 128 bits here.
      static constexpr uint64_t kPrimes[] = {3,
                                             5,
                                             251,
                                             65521,
                                             998244353,
                                             2147483647,
                                             4294967291,
                                             2305843009213693951ull,
                                             9223372036854775783ull};
      constexpr size_t count = sizeof kPrimes / sizeof kPrimes[0];
      size_t i = in.next() % count, j = in.next() % count;
      if (i == j) j = (j + 1) % count;
      u128 p = kPrimes[i], q = kPrimes[j], phi = (p - 1) * (q - 1);
      u128 e = 0;
      for (u128 candidate : {3, 5, 7, 11, 13, 17, 19, 23, 257, 65537})
        if (gcd(candidate, phi) == 1) {
          e = candidate;
          break;
        }
      if (e == 0) fuzz_fail("key_maker: no e for the primes");
      u128 d = inverse(e, phi);
      k.numbers = {bytes_of(p * q),       bytes_of(e),
                   bytes_of(d),           bytes_of(p),
                   bytes_of(q),           bytes_of(d % (p - 1)),
                   bytes_of(d % (q - 1)), bytes_of(inverse(q % p, p))};
      break;
    }
    case DSA: {
      // g in 2 .. p-1, x in 1 .. q-1, y = g^x mod p.
      // p = q k + 1 with k even, so that q divides p - 1 and p is odd.
      ref::Num q = num(choose_number(in, 20, 2)), k_num = num(choose_magnitude(in, 28));
      k_num[0] &= ~1u;
      if (ref::is_zero(k_num)) k_num[0] = 2;
      ref::Num p = times_plus_one(q, k_num);
      ref::Modulus mp(p), mq(q);
      ref::Num g = mp.reduce(num(choose_magnitude(in, 48)));
      ref::Num two{};
      two[0] = 2;
      if (ref::cmp(g, two) < 0) g = two;
      ref::Num x = mq.reduce(num(choose_magnitude(in, 20)));
      if (ref::is_zero(x)) x[0] = 1;
      ref::Num y = mp.from(mp.pow(mp.to(g), x));
      if (ref::is_zero(y)) {  // p divides a power of g: g = p - 1 instead, prime to p
        ref::Num one{};
        one[0] = 1;
        ref::sub(g, p, one);
        y = mp.from(mp.pow(mp.to(g), x));
      }
      auto m = [](const ref::Num &v) { return number(magnitude(v, 64)); };
      k.numbers = {m(p), m(q), m(g), m(y), m(x)};
      break;
    }
    case EC: {
      k.curve = in.next() % 4;
      const corvane_ecc_curve *curve = corvane_ecc_curve_get(corvane_ecc_curve_id(k.curve));
      const size_t width = corvane_ecc_field_bytes(curve);
      const ref::Weierstrass &c = ref::weierstrass(k.curve);
      ref::Modulus n(c.n);
      ref::Num d = n.reduce(num(choose_magnitude(in, width)));
      if (ref::is_zero(d)) d[0] = 1;
      k.secret = magnitude(d, width);
      // The public point from the library's d*G, which the ecc target holds
      // against its reference.
      k.point.resize(corvane_ecc_point_bytes(curve));
      corvane_ecc_public_from_private(curve, k.point.data(), k.secret.data(), k.secret.size());
      k.compressed = in.next() & 1;
      break;
    }
    default: {
      for (int i = 0; i < 32; i++) k.secret.push_back(in.next());
      k.point.resize(32);
      if (k.kind == ED25519) {
        corvane_ed25519_public_from_seed(k.point.data(), k.secret.data());
      } else {
        corvane_x25519_public_from_private(k.point.data(), k.secret.data());
      }
    }
  }
  return k;
}

// The key as keyport writes it.
inline std::string sexp(const Key &k) {
  std::string s = k.with_private ? "(" + atom(text("private-key")) : "(" + atom(text("public-key"));
  switch (k.kind) {
    case RSA: {
      const char *names[] = {"n", "e", "d", "p", "q", "a", "b", "c"};
      s += "(" + atom(text("rsa-pkcs1"));
      for (size_t i = 0; i < (k.with_private ? 8u : 2u); i++) s += field(names[i], k.numbers[i]);
      break;
    }
    case DSA: {
      const char *names[] = {"p", "q", "g", "y", "x"};
      s += "(" + atom(text("dsa"));
      for (size_t i = 0; i < (k.with_private ? 5u : 4u); i++) s += field(names[i], k.numbers[i]);
      break;
    }
    case EC:
      s +=
          "(" + atom(text("ecc")) + field("curve", text(curve_name(k.curve))) + field("q", k.point);
      if (k.with_private) s += field("d", number(k.secret));
      break;
    default: {
      const bool ed = k.kind == ED25519;
      s += "(" + atom(text("ecc")) + field("curve", text(ed ? "Ed25519" : "Curve25519")) +
           field("flags", text(ed ? "eddsa" : "djb-tweak")) + field("q", cat({{0x40}, k.point}));
      if (k.with_private) s += field("d", k.secret);
    }
  }
  return s + "))";
}

inline Bytes ec_point_stored(const Key &k) {
  if (!k.compressed) return k.point;
  size_t width = (k.point.size() - 1) / 2;
  Bytes c = {static_cast<uint8_t>(2 | (k.point.back() & 1))};
  c.insert(c.end(), k.point.begin() + 1, k.point.begin() + 1 + static_cast<long>(width));
  return c;
}

inline Bytes algorithm(const Key &k) {
  switch (k.kind) {
    case RSA:
      return sequence({oid({1, 2, 840, 113549, 1, 1, 1}), der(0x05, {})});
    case DSA:
      return sequence(
          {oid({1, 2, 840, 10040, 4, 1}),
           sequence({integer(k.numbers[0]), integer(k.numbers[1]), integer(k.numbers[2])})});
    case EC:
      return sequence({oid({1, 2, 840, 10045, 2, 1}), curve_oid(k.curve)});
    case ED25519:
      return sequence({oid({1, 3, 101, 112})});
    default:
      return sequence({oid({1, 3, 101, 110})});
  }
}

inline Bytes rsa_public(const Key &k) {
  return sequence({integer(k.numbers[0]), integer(k.numbers[1])});
}

inline Bytes rsa_private(const Key &k) {
  Bytes body = small_integer(0);
  for (const Bytes &n : k.numbers) body = cat({body, integer(n)});
  return der(0x30, body);
}

inline Bytes ec_private(const Key &k, bool with_curve, bool with_public) {
  Bytes body = cat({small_integer(1), octets(k.secret)});
  if (with_curve) body = cat({body, der(0xa0, curve_oid(k.curve))});
  if (with_public) body = cat({body, der(0xa1, bits(k.point))});
  return der(0x30, body);
}

inline const char *ssh_type(const Key &k) {
  static const char *kCurves[] = {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                  "ecdsa-sha2-nistp521"};
  return k.kind == RSA   ? "ssh-rsa"
         : k.kind == DSA ? "ssh-dss"
         : k.kind == EC  ? kCurves[k.curve]
                         : "ssh-ed25519";
}

inline bool has_openssh(const Key &k) {
  return k.kind != X25519 && !(k.kind == EC && k.curve == 3);
}

inline Bytes ssh_public_blob(const Key &k) {
  Bytes b = string(text(ssh_type(k)));
  switch (k.kind) {
    case RSA:
      return cat({b, mpint(k.numbers[1]), mpint(k.numbers[0])});
    case DSA:
      return cat(
          {b, mpint(k.numbers[0]), mpint(k.numbers[1]), mpint(k.numbers[2]), mpint(k.numbers[3])});
    case EC:
      return cat({b,
                  string(text(std::string("nistp") + (k.curve == 0   ? "256"
                                                      : k.curve == 1 ? "384"
                                                                     : "521"))),
                  string(k.point)});
    default:
      return cat({b, string(k.point)});
  }
}

// OpenSSH's private key file of the keys, unencrypted, with `comment`.
inline Bytes ssh_private_file(const std::vector<Key> &keys, uint32_t check) {
  Bytes file = cat({text(std::string("openssh-key-v1", 15)), string(text("none")),
                    string(text("none")), string({}), u32(static_cast<uint32_t>(keys.size()))});
  Bytes section = cat({u32(check), u32(check)});
  for (const Key &k : keys) {
    file = cat({file, string(ssh_public_blob(k))});
    Bytes fields;
    switch (k.kind) {
      case RSA:  // n e d iqmp p q
        fields = cat({mpint(k.numbers[0]), mpint(k.numbers[1]), mpint(k.numbers[2]),
                      mpint(k.numbers[7]), mpint(k.numbers[3]), mpint(k.numbers[4])});
        break;
      case DSA:
        fields = cat({mpint(k.numbers[0]), mpint(k.numbers[1]), mpint(k.numbers[2]),
                      mpint(k.numbers[3]), mpint(k.numbers[4])});
        break;
      case EC: {
        Bytes blob = ssh_public_blob(k);
        size_t type_end = 4 + strlen(ssh_type(k));
        fields =
            cat({Bytes(blob.begin() + static_cast<long>(type_end), blob.end()), mpint(k.secret)});
        break;
      }
      default:
        fields = cat({string(k.point), string(cat({k.secret, k.point}))});
    }
    section = cat({section, string(text(ssh_type(k))), fields, string(text("comment"))});
  }
  for (uint8_t pad = 1; section.size() % 8; pad++) section.push_back(pad);
  return cat({file, string(section)});
}

// The key as OpenSSH's file would give it: a and b worked out from d, p
// and q; c the file's iqmp.
inline Key as_openssh(Key k) {
  if (k.kind != RSA) return k;
  namespace ref = curve_reference;
  ref::Num one{};
  one[0] = 1;
  for (int i = 0; i < 2; i++) {
    ref::Num prime = num(k.numbers[3 + i]), minus;
    ref::sub(minus, prime, one);
    k.numbers[5 + i] = number(magnitude(ref::Modulus(minus).reduce(num(k.numbers[2])), 64));
  }
  return k;
}

// Every container of the key the formats allow, with the key read from it
// (which differs from `k` only for an OpenSSH RSA key).
struct Form {
  Container container;
  Key key;
};

inline std::vector<Form> containers(const Key &k, bool pkcs8_v1) {
  std::vector<Form> out;
  auto add = [&](const char *label, const char *name, const Bytes &bytes, const Key &read) {
    out.push_back({{label, name, bytes}, read});
  };
  Key pub = k;
  pub.with_private = false;
  // Public halves: SubjectPublicKeyInfo, and the containers of their own.
  Bytes key_bits = k.kind == RSA   ? rsa_public(k)
                   : k.kind == DSA ? integer(k.numbers[3])
                   : k.kind == EC  ? ec_point_stored(k)
                                   : k.point;
  add("PUBLIC KEY", "SubjectPublicKeyInfo", sequence({algorithm(k), bits(key_bits)}), pub);
  if (k.kind == RSA) add("RSA PUBLIC KEY", "RSAPublicKey", rsa_public(k), pub);
  if (has_openssh(k)) {
    std::string line = std::string(ssh_type(k)) + " ";
    Bytes b64 = armor_reference::base64_encode(ssh_public_blob(k));
    line += std::string(b64.begin(), b64.end()) + " comment\n";
    add(nullptr, "authorized_keys", text(line), pub);
  }
  if (!k.with_private) return out;
  // Private keys.
  Bytes inner;
  switch (k.kind) {
    case RSA:
      inner = rsa_private(k);
      add("RSA PRIVATE KEY", "RSAPrivateKey", inner, k);
      break;
    case DSA:
      inner = integer(k.numbers[4]);
      add("DSA PRIVATE KEY", "DSA private key",
          sequence({small_integer(0), integer(k.numbers[0]), integer(k.numbers[1]),
                    integer(k.numbers[2]), integer(k.numbers[3]), integer(k.numbers[4])}),
          k);
      break;
    case EC:
      inner = ec_private(k, false, k.compressed);
      add("EC PRIVATE KEY", "ECPrivateKey", ec_private(k, true, false), k);
      add("EC PRIVATE KEY", "ECPrivateKey with its public key", ec_private(k, true, true), k);
      break;
    default:
      inner = octets(k.secret);
  }
  Bytes info = cat({small_integer(0), algorithm(k), octets(inner)});
  add("PRIVATE KEY", "PrivateKeyInfo", der(0x30, info), k);
  if (pkcs8_v1 && (k.kind == ED25519 || k.kind == X25519)) {
    info = cat({small_integer(1), algorithm(k), octets(inner), der(0x81, cat({{0}, k.point}))});
    add("PRIVATE KEY", "PrivateKeyInfo version 1", der(0x30, info), k);
  }
  if (has_openssh(k))
    add("OPENSSH PRIVATE KEY", "OpenSSH private key", ssh_private_file({k}, 0x01020304),
        as_openssh(k));
  return out;
}

// PEM: the label's lines around base64 of 64 characters a line.
inline std::string pem(const char *label, const Bytes &bytes) {
  Bytes b64 = armor_reference::base64_encode(bytes);
  std::string s = std::string("-----BEGIN ") + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64)
    s += std::string(b64.begin() + static_cast<long>(i),
                     b64.begin() + static_cast<long>(std::min(b64.size(), i + 64))) +
         "\n";
  return s + "-----END " + label + "-----\n";
}

}  // namespace key_maker

#endif
