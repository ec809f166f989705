// SPDX-License-Identifier: MIT
// keyport on elliptic-curve, Ed25519, X25519 and OpenSSH keys, run as a
// program. The fixtures and the S-expression expected for each come from
// tests/data/keys/curves/make_curve_keys.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/unit/der_bytes.h"

using namespace std::string_literals;

namespace {

Outcome keyport(const std::vector<std::string> &args, const std::string &input = "") {
  return run_tool("keyport", args, input);
}

std::string curve_file(const std::string &name) {
  return data_path("keys/curves/" + name);
}

std::string base64(const std::string &bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    // r bytes give r + 1 digits, then '=' up to four.
    size_t r = std::min<size_t>(3, bytes.size() - i);
    for (size_t k = 0; k < 4; k++) out += k <= r ? digits[n >> (18 - 6 * k) & 63] : '=';
  }
  return out;
}

// The kind option for a fixture, by the container its name gives.
std::string kind_of(const std::string &name) {
  if (name.find("-spki") != std::string::npos) return "--public-key-info";
  if (name.find("-pkcs8") != std::string::npos) return "--private-key-info";
  if (name.find("-sec1") != std::string::npos) return "--private-ec-key";
  if (name.ends_with(".pub")) return "--openssh-public-key";
  return "";
}

}  // namespace

// Every fixture converts to the S-expression its generator computed: PEM
// without a kind option, DER with one, and DER as base64 with -b.
TEST(KeyportCurves, EveryFixtureGivesItsExpression) {
  int seen = 0;
  for (const auto &entry : std::filesystem::directory_iterator(curve_file(""))) {
    std::string path = entry.path().string(), name = entry.path().filename().string();
    std::string ext = entry.path().extension().string();
    if (ext != ".pem" && ext != ".der" && ext != ".pub") continue;
    if (name.starts_with("broken-")) continue;
    std::string want = read_file(path.substr(0, path.size() - ext.size()) + ".sexp");
    seen++;
    if (ext == ".pem") {
      EXPECT_EQ(keyport({path}), (Outcome{want, "", 0})) << name;
    } else if (ext == ".pub") {
      EXPECT_EQ(keyport({kind_of(name), path}), (Outcome{want, "", 0})) << name;
    } else {
      EXPECT_EQ(keyport({kind_of(name), path}), (Outcome{want, "", 0})) << name;
      EXPECT_EQ(keyport({"-b", kind_of(name)}, base64(read_file(path))), (Outcome{want, "", 0}))
          << name;
    }
  }
  EXPECT_GT(seen, 0) << "no fixtures found";
}

TEST(KeyportCurves, BrokenOpenSshFiles) {
  const std::pair<const char *, std::string> cases[] = {
      {"check", "The check numbers differ."},
      {"padding", "Invalid padding."},
      // An encrypted file whose bcrypt options are missing.
      {"cipher", "Invalid object."},
      {"seed", "The public key does not match the private key."},
      {"copy", "The public key does not match the private key."},
      {"blob", "The public key does not match the private key."},
      {"count", "Invalid object."},
      {"truncated", "Invalid Ed25519 key."},
      {"algorithm", "Unsupported algorithm."},
      // y = g^x mod p fails, though the file's public key is the key's y.
      {"dsa-pair", "The public key does not match the private key."},
      // x + q gives the same y: only x < q refuses it.
      {"dsa-x", "Invalid DSA key."},
      // The type names P-256; the curve name after it, P-384.
      {"ecdsa-curve", "Invalid EC key."},
      {"ecdsa-blob-curve", "Invalid EC key."},
      // A prime of 1 leaves no modulus for d mod (p - 1).
      {"rsa-p", "Invalid RSA key."},
      {"rsa-q", "Invalid RSA key."},
  };
  for (const auto &[what, message] : cases) {
    std::string path = curve_file("broken-"s + what + "-openssh.pem");
    EXPECT_EQ(keyport({path}), (Outcome{"",
                                        "OpenSSH private key: " + message + "\nkeyport: in " +
                                            path + ", block 1 at line 1\n",
                                        1}))
        << what;
  }
  std::string lines = curve_file("broken-ecdsa-curve-authorized.pub");
  EXPECT_EQ(
      keyport({"--openssh-public-key", lines}),
      (Outcome{"",
               "OpenSSH public key on line 1: Invalid EC key.\nkeyport: in " + lines + ", line 1\n",
               1}));
}

namespace {

std::string ssh_string(const std::string &s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         s;
}

// An OpenSSH file of one RSA key of toy numbers whose private exponent d
// has `d_bytes` bytes: p = 11, q = 17, n = 187, e = 3, c = 2, and d = 27
// modulo 80, so that e d = 1 modulo p - 1 and q - 1.
std::string rsa_openssh_pem(size_t d_bytes) {
  std::string type = ssh_string("ssh-rsa"), n = ssh_string("\x00\xbb"s), e = ssh_string("\x03");
  std::string d_bytes_value = "\x7f" + std::string(d_bytes - 2, '\x5a') + "\x00"s;
  unsigned rest = 0;
  for (unsigned char c : d_bytes_value) rest = (rest * 256 + c) % 80;
  d_bytes_value.back() = static_cast<char>((27 + 80 - rest) % 80);
  std::string d = ssh_string(d_bytes_value);
  std::string section = "\x01\x02\x03\x04\x01\x02\x03\x04"s + type + n + e + d +
                        ssh_string("\x02") + ssh_string("\x0b") + ssh_string("\x11") +
                        ssh_string("");
  for (char pad = 1; section.size() % 8; pad++) section += pad;
  std::string file = "openssh-key-v1\0"s + ssh_string("none") + ssh_string("none") +
                     ssh_string("") + "\0\0\0\x01"s + ssh_string(type + e + n) +
                     ssh_string(section);
  std::string text = base64(file), pem = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (size_t at = 0; at < text.size(); at += 70) pem += text.substr(at, 70) + "\n";
  return pem + "-----END OPENSSH PRIVATE KEY-----\n";
}

}  // namespace

// Memory the key library cannot have (here for d mod (p - 1) with a d of
// 20 MiB, in an address space that holds the file) ends the run as
// exhausted memory does everywhere else, never as an invalid key.
TEST(KeyportCurves, ExhaustedMemoryInTheKeyLibrary) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  TempDir dir;
  RunOptions limited;
  limited.address_space_limit = 76L << 20;
  limited.stdin_path = dir.write("big-d.pem", rsa_openssh_pem(20 << 20));
  EXPECT_EQ(run_tool("keyport", {}, "", limited), (Outcome{"", "Virtual memory exhausted.\n", 1}));
  limited.stdin_path = dir.write("small-d.pem", rsa_openssh_pem(64));
  Outcome small = run_tool("keyport", {}, "", limited);
  EXPECT_EQ(small.status, 0) << small;
  EXPECT_TRUE(
      small.out.starts_with("(11:private-key(9:rsa-pkcs1(1:n2:\x00\xbb)(1:e1:\x03)(1:d64:"s))
      << small;
}

namespace {

const std::string kEcOid = der_oid("2a 86 48 ce 3d 02 01");
const std::string kP256 = der_oid("2a 86 48 ce 3d 03 01 07");
const std::string kP384 = der_oid("2b 81 04 00 22");
const std::string kEd25519Oid = der_oid("2b 65 70");
const std::string kX25519Oid = der_oid("2b 65 6e");

std::string spki(const std::string &algorithm, const std::string &bits) {
  return der_seq({algorithm, bits});
}

std::string pki(const std::string &version, const std::string &algorithm, const std::string &key,
                const std::string &after = "") {
  return der_seq({der_int(version), algorithm, tlv(0x04, key), after});
}

// A P-256 fixture's own point, 04 || X || Y, from its SubjectPublicKeyInfo.
std::string p256_point() {
  std::string der = read_file(curve_file("ec-p256-spki.der"));
  return der.substr(der.size() - 65);
}

// A refusal, and the line that says where: standard input, a raw file, or
// a PEM file's block.
Outcome fails(const std::string &message, const std::string &where = "standard input") {
  return {"", message + "keyport: in " + where + "\n", 1};
}
std::string first_block(const std::string &path) {
  return path + ", block 1 at line 1";
}

const std::string kNotAPoint = ": The public key is not a point of the curve.\n";
const std::string kUnsupportedCurve =
    ": Unsupported curve; keyport reads the named curves NIST P-256, P-384, P-521 and "
    "secp256k1.\n";

}  // namespace

TEST(KeyportCurves, MalformedPublicKeys) {
  std::string ec_p256 = der_seq({kEcOid, kP256}), point = p256_point();
  std::string x_one = std::string(31, '\0') + "\x01";
  const struct {
    const char *name;
    std::string der;
    std::string message;  // after "SubjectPublicKeyInfo"
  } cases[] = {
      {"P-192", spki(der_seq({kEcOid, der_oid("2a 86 48 ce 3d 03 01 01")}), der_bits(point)),
       kUnsupportedCurve},
      {"explicit parameters", spki(der_seq({kEcOid, der_seq({der_int("01")})}), der_bits(point)),
       kUnsupportedCurve},
      {"inherited curve", spki(der_seq({kEcOid, der_null()}), der_bits(point)), kUnsupportedCurve},
      {"no curve", spki(der_seq({kEcOid}), der_bits(point)), ": Invalid EC key.\n"},
      {"element after the curve", spki(der_seq({kEcOid, kP256, der_null()}), der_bits(point)),
       ": Invalid EC key.\n"},
      {"unused bits", spki(ec_p256, tlv(0x03, "\x01" + point)), ": Invalid EC key.\n"},
      {"element after the bits", der_seq({ec_p256, der_bits(point), der_null()}),
       ": Invalid object.\n"},
      {"point off the curve", spki(ec_p256, der_bits("\x04" + x_one + x_one)), kNotAPoint},
      {"compressed point with no root", spki(ec_p256, der_bits("\x02" + x_one)), kNotAPoint},
      {"point at infinity", spki(ec_p256, der_bits("\x00"s)), kNotAPoint},
      {"point of P-384's width", spki(ec_p256, der_bits("\x04" + std::string(96, '\x01'))),
       kNotAPoint},
      {"P-256 point on P-384", spki(der_seq({kEcOid, kP384}), der_bits(point)), kNotAPoint},
      {"Ed25519 with parameters", spki(der_seq({kEd25519Oid, der_null()}), der_bits(x_one)),
       ": Invalid Ed25519 key.\n"},
      {"Ed25519, 31 bytes", spki(der_seq({kEd25519Oid}), der_bits(x_one.substr(1))),
       ": Invalid Ed25519 key.\n"},
      // y = 2 has no x on the curve.
      {"Ed25519 with no x", spki(der_seq({kEd25519Oid}), der_bits("\x02" + std::string(31, '\0'))),
       kNotAPoint},
      // y = p, not reduced.
      {"Ed25519 y = p",
       spki(der_seq({kEd25519Oid}), der_bits(hex("ed" + std::string(60, 'f') + "7f"))), kNotAPoint},
      {"X25519 with the top bit",
       spki(der_seq({kX25519Oid}), der_bits("\x09" + std::string(30, '\0') + "\x80")),
       ": The public key is not a canonical X25519 value.\n"},
      {"X25519 u = p",
       spki(der_seq({kX25519Oid}), der_bits(hex("ed" + std::string(60, 'f') + "7f"))),
       ": The public key is not a canonical X25519 value.\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(keyport({"--public-key-info"}, c.der), fails("SubjectPublicKeyInfo" + c.message))
        << c.name;
}

namespace {

// The order of P-256.
const std::string kP256Order =
    hex("ff ff ff ff 00 00 00 00 ff ff ff ff ff ff ff ff bc e6 fa ad a7 17 9e 84 f3 b9 ca c2 fc 63 "
        "25 51");

std::string sec1(const std::string &d, const std::string &after = "") {
  return der_seq({der_int("01"), tlv(0x04, d), after});
}

}  // namespace

TEST(KeyportCurves, MalformedPrivateKeys) {
  std::string point = p256_point(), seed(32, '\x07');
  std::string ed_v1_other_public = pki("01", der_seq({kEd25519Oid}), tlv(0x04, seed),
                                       tlv(0x81, "\x00"s + std::string(32, '\x01')));
  std::string p256_params = tlv(0xa0, kP256);
  const struct {
    const char *name;
    std::vector<std::string> args;
    std::string der;
    std::string message;
  } cases[] = {
      {"scalar 0",
       {"--private-ec-key"},
       sec1(std::string(32, '\0'), p256_params),
       "ECPrivateKey: The private scalar is out of range.\n"},
      {"scalar n",
       {"--private-ec-key"},
       sec1(kP256Order, p256_params),
       "ECPrivateKey: The private scalar is out of range.\n"},
      {"scalar wider than the curve",
       {"--private-ec-key"},
       sec1("\x01" + kP256Order, p256_params),
       "ECPrivateKey: Invalid EC key.\n"},
      {"no curve",
       {"--private-ec-key"},
       sec1(seed),
       "ECPrivateKey: The key does not name its curve.\n"},
      {"public key with unused bits",
       {"--private-ec-key"},
       sec1(seed, p256_params + tlv(0xa1, tlv(0x03, "\x01" + point))),
       "ECPrivateKey: Invalid EC key.\n"},
      {"explicit curve",
       {"--private-ec-key"},
       sec1(seed, tlv(0xa0, der_seq({der_int("01")}))),
       "ECPrivateKey" + kUnsupportedCurve},
      {"version 0",
       {"--private-ec-key"},
       der_seq({der_int("00"), tlv(0x04, seed), p256_params}),
       "ECPrivateKey: Invalid object.\n"},
      {"bytes after it",
       {"--private-ec-key"},
       sec1(seed, p256_params) + "\0"s,
       "ECPrivateKey: Invalid object.\n"},
      {"mismatched halves",
       {"--private-ec-key"},
       sec1(seed, p256_params + tlv(0xa1, der_bits(point))),
       "ECPrivateKey: The public key does not match the private key.\n"},
      {"stored point off the curve",
       {"--private-ec-key"},
       sec1(seed, p256_params + tlv(0xa1, der_bits("\x04" + std::string(64, '\x01')))),
       "ECPrivateKey" + kNotAPoint},
      {"curves disagree",
       {"--private-key-info"},
       pki("00", der_seq({kEcOid, kP256}), sec1(seed, tlv(0xa0, kP384))),
       "PrivateKeyInfo: Invalid EC key.\n"},
      {"Ed25519 halves disagree",
       {"--private-key-info"},
       ed_v1_other_public,
       "PrivateKeyInfo: The public key does not match the private key.\n"},
      {"Ed25519 seed of 31 bytes",
       {"--private-key-info"},
       pki("00", der_seq({kEd25519Oid}), tlv(0x04, seed.substr(1))),
       "PrivateKeyInfo: Invalid Ed25519 key.\n"},
      {"X25519 key not wrapped",
       {"--private-key-info"},
       pki("00", der_seq({kX25519Oid}), seed),
       "PrivateKeyInfo: Invalid X25519 key.\n"},
      {"public key in version 0",
       {"--private-key-info"},
       pki("00", der_seq({kEd25519Oid}), tlv(0x04, seed), tlv(0x81, "\x00"s + seed)),
       "PrivateKeyInfo: Invalid object.\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(keyport(c.args, c.der), fails(c.message)) << c.name;
}

// authorized_keys text: options, comments, blank and '#' lines; a line that
// is no key names its number.
TEST(KeyportCurves, OpenSshPublicKeyLines) {
  std::string ed = read_file(curve_file("ed25519-py-authorized.pub"));
  std::string rsa = read_file(curve_file("rsa-authorized.pub"));
  std::string ed_sexp = read_file(curve_file("ed25519-py-authorized.sexp"));
  std::string rsa_sexp = read_file(curve_file("rsa-authorized.sexp"));
  std::string ed_type = ed.substr(0, ed.find(' ')), ed_blob = ed.substr(ed.find(' ') + 1);
  ed_blob = ed_blob.substr(0, ed_blob.find_first_of(" \n"));
  std::string text = "# keys\n\n   \n" + ed + "command=\"echo a b\",no-pty " + rsa + "  \t" +
                     ed_type + " " + ed_blob + " a comment with spaces\r\n";
  EXPECT_EQ(keyport({"--openssh-public-key"}, text),
            (Outcome{ed_sexp + rsa_sexp + ed_sexp, "", 0}));
  EXPECT_EQ(keyport({"--openssh-public-key"}, ed_type + " " + ed_blob), (Outcome{ed_sexp, "", 0}));
  // Nothing at all is no failure: authorized_keys may be empty, even of
  // bytes (whose buffer then has no storage to write from).
  EXPECT_EQ(keyport({"--openssh-public-key"}, "# none\n"), (Outcome{"", "", 0}));
  EXPECT_EQ(keyport({"--openssh-public-key"}, ""), (Outcome{"", "", 0}));

  const std::pair<std::string, std::string> bad[] = {
      {"not a key\n", "Line 3 is not an OpenSSH public key.\n"},
      {ed_type + "\n", "Line 3 is not an OpenSSH public key.\n"},
      {"ssh-rsa " + ed_blob + "\n",
       "OpenSSH public key on line 3: The key type differs from the key's own.\n"},
      {ed_type + " " + ed_blob.substr(0, ed_blob.size() - 4) + "\n",
       "OpenSSH public key on line 3: Invalid Ed25519 key.\n"},
      // The blob ends inside its type string.
      {ed_type + " AAAAEA==\n", "OpenSSH public key on line 3: Invalid object.\n"},
      {"ssh-ed448 " + base64("\0\0\0\x09ssh-ed448"s + std::string(61, 'x')) + "\n",
       "OpenSSH public key on line 3: Unsupported algorithm.\n"},
  };
  for (const auto &[line, message] : bad)
    EXPECT_EQ(keyport({"--openssh-public-key"}, ed + "#\n" + line + rsa),
              (Outcome{ed_sexp, message + "keyport: in standard input, line 3\n", 1}))
        << line;
}

// The published derivations, through keyport: RFC 8032 section 7.1 test 1
// and RFC 7748 section 6.1 (Alice's key), each as PKCS#8 version 0.
TEST(KeyportCurves, PublishedKeyPairs) {
  const struct {
    const char *oid, *curve, *flags, *secret, *pub;
  } cases[] = {
      {"2b 65 70", "Ed25519", "eddsa",
       "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
      {"2b 65 6e", "Curve25519", "djb-tweak",
       "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
  };
  for (const auto &c : cases) {
    std::string secret = hex(c.secret), pub = "\x40" + hex(c.pub);
    std::string curve = c.curve, flags = c.flags;
    std::string head = "(3:ecc(5:curve" + std::to_string(curve.size()) + ":" + curve + ")(5:flags" +
                       std::to_string(flags.size()) + ":" + flags + ")(1:q33:" + pub + ")";
    EXPECT_EQ(
        keyport({"--private-key-info"}, pki("00", der_seq({der_oid(c.oid)}), tlv(0x04, secret))),
        (Outcome{"(11:private-key" + head + "(1:d32:" + secret + ")))", "", 0}))
        << c.curve;
    EXPECT_EQ(
        keyport({"--public-key-info"}, spki(der_seq({der_oid(c.oid)}), der_bits(pub.substr(1)))),
        (Outcome{"(10:public-key" + head + "))", "", 0}))
        << c.curve;
  }
}

// An EC scalar is written as the RSA and DSA numbers are: its minimal
// two's-complement bytes, whatever width the container stored.
TEST(KeyportCurves, ScalarsInTheirMinimalForm) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(31, '\0') + "\x05", "\x05"},
      {"\x05", "\x05"},
      {"\x80" + std::string(30, '\0') + "\x01", "\x00\x80"s + std::string(30, '\0') + "\x01"},
  };
  for (const auto &[stored, written] : cases) {
    Outcome o = keyport({"--private-ec-key"}, sec1(stored, tlv(0xa0, kP256)));
    std::string tail = "(1:d" + std::to_string(written.size()) + ":" + written + ")))";
    EXPECT_TRUE(o.out.ends_with(tail)) << o;
    EXPECT_EQ(o.status, 0) << o;
  }
}

// RSA and DSA private keys are checked whole, in every container: each
// fixture breaks one rule (its name), the generator script says how.
TEST(KeyportCurves, BrokenRsaAndDsaKeysInEveryContainer) {
  const std::string mismatch = "The public key does not match the private key.\n";
  const struct {
    const char *rule;
    bool halves;   // the halves disagree; else the key is invalid
    bool openssh;  // an OpenSSH file can hold this fault (it stores no a or b)
  } rsa[] = {
      {"n", true, true},        // n = p q
      {"d", true, true},        // e d = 1 modulo p - 1 and q - 1
      {"a", false, false},      // a = d mod (p - 1)
      {"b", false, false},      // b = d mod (q - 1)
      {"c", false, true},       // c = q^-1 mod p
      {"p1", false, false},     // p > 1 (the OpenSSH file is broken-rsa-p)
      {"e-even", false, true},  // e odd
      {"e-one", false, true},   // e > 1
  };
  for (const auto &c : rsa) {
    std::string base = curve_file("broken-rsa-"s + c.rule);
    EXPECT_EQ(keyport({"--private-rsa-key", base + "-pkcs1.der"}),
              fails(c.halves ? "PKCS#1 private key: " + mismatch : "Invalid PKCS#1 private key.\n",
                    base + "-pkcs1.der"))
        << c.rule;
    EXPECT_EQ(keyport({"--private-key-info", base + "-pkcs8.der"}),
              fails("PrivateKeyInfo: " + (c.halves ? mismatch : "Invalid RSA key.\n"),
                    base + "-pkcs8.der"))
        << c.rule;
    if (c.openssh) {
      EXPECT_EQ(keyport({base + "-openssh.pem"}),
                fails("OpenSSH private key: " + (c.halves ? mismatch : "Invalid RSA key.\n"),
                      first_block(base + "-openssh.pem")))
          << c.rule;
    }
  }
  // 1 < g < p, q divides p - 1, and x < q (the OpenSSH file is
  // broken-dsa-x); y = g^x mod p is BrokenOpenSshFiles' dsa-pair.
  for (const char *rule : {"g1", "gp", "q", "x-q"}) {
    std::string base = curve_file("broken-dsa-"s + rule);
    EXPECT_EQ(keyport({"--private-dsa-key", base + "-openssl.der"}),
              fails("Invalid OpenSSL private key.\n", base + "-openssl.der"))
        << rule;
    EXPECT_EQ(keyport({"--private-key-info", base + "-pkcs8.der"}),
              fails("PrivateKeyInfo: Invalid DSA key.\n", base + "-pkcs8.der"))
        << rule;
    if (std::string(rule) != "x-q") {
      EXPECT_EQ(keyport({base + "-openssh.pem"}), fails("OpenSSH private key: Invalid DSA key.\n",
                                                        first_block(base + "-openssh.pem")))
          << rule;
    }
  }
}
