// SPDX-License-Identifier: MIT
// keyport --export, run as a program: keys made by openssl and ssh-keygen
// (tests/data/keys/export/make_export_keys.sh) are read into S-expressions
// and exported again, and what comes out must be byte for byte what those
// tools wrote; every fixture keyport reads goes round the trip; refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

namespace {

Outcome keyport(const std::vector<std::string> &args, const std::string &input = "") {
  return run_tool("keyport", args, input);
}

std::string fixture(const std::string &name) {
  return data_path("keys/export/" + name);
}

// The S-expression keyport reads from a file.
std::string sexp_of(const std::vector<std::string> &args) {
  Outcome o = keyport(args);
  EXPECT_EQ(o.status, 0) << o.err;
  return o.out;
}

Outcome export_as(const std::string &format, const std::string &sexp,
                  std::vector<std::string> more = {}) {
  more.insert(more.begin(), "--export=" + format);
  return keyport(more, sexp);
}

// A command line's standard output and standard error, and its status.
std::pair<std::string, int> shell(const std::string &command) {
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return {"popen failed", -1};
  std::string printed;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) printed.append(chunk, n);
  return {printed, pclose(p)};
}

const char *const openssl_keys[] = {"rsa2048",  "dsa2048",      "ec-P-256", "ec-P-384",
                                    "ec-P-521", "ec-secp256k1", "ed25519",  "x25519"};

}  // namespace

// Private keys in pkcs8, traditional and der, public keys in pkcs8 and
// traditional, each what openssl writes for the key.
TEST(KeyportExport, WhatOpensslWrites) {
  for (const char *k : openssl_keys) {
    std::string name = k;
    std::string priv = sexp_of({fixture(name + ".pem")});
    std::string pub = sexp_of({fixture(name + ".pub")});
    EXPECT_EQ(export_as("pkcs8", priv), (Outcome{read_file(fixture(name + ".pkcs8")), "", 0}))
        << name;
    EXPECT_EQ(keyport({"--export"}, priv), (Outcome{read_file(fixture(name + ".pkcs8")), "", 0}))
        << name;
    EXPECT_EQ(export_as("traditional", priv), (Outcome{read_file(fixture(name + ".trad")), "", 0}))
        << name;
    EXPECT_EQ(export_as("der", priv), (Outcome{read_file(fixture(name + ".der")), "", 0})) << name;
    EXPECT_EQ(export_as("pkcs8", pub), (Outcome{read_file(fixture(name + ".pub")), "", 0})) << name;
    std::string trad_pub = name == "rsa2048" ? ".rsapub" : ".pub";
    EXPECT_EQ(export_as("traditional", pub), (Outcome{read_file(fixture(name + trad_pub)), "", 0}))
        << name;
  }
}

namespace {

std::string base64_decode(const std::string &text) {
  std::string out;
  uint32_t bits = 0;
  int n = 0;
  for (char c : text) {
    const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char *at = c ? strchr(digits, c) : nullptr;
    if (!at) continue;
    bits = bits << 6 | static_cast<uint32_t>(at - digits);
    if ((n += 6) >= 8) out += static_cast<char>(bits >> (n -= 8));
  }
  return out;
}

// An OpenSSH private key file with its check integers zeroed, and the
// lengths of its lines: what must agree with ssh-keygen's file.
struct openssh_shape {
  std::string bytes;
  std::vector<size_t> lines;
  bool operator==(const openssh_shape &) const = default;
};

openssh_shape shape_of(const std::string &pem) {
  openssh_shape s;
  std::string body;
  for (size_t at = 0; at < pem.size();) {
    size_t end = pem.find('\n', at);
    if (end == std::string::npos) end = pem.size();
    std::string line = pem.substr(at, end - at);
    s.lines.push_back(line.size());
    if (!line.starts_with("-----")) body += line;
    at = end + 1;
  }
  s.bytes = base64_decode(body);
  // magic (15), cipher, kdf, options, count: then the blob, the section's
  // length and the two check integers.
  size_t blob = 39;
  if (s.bytes.size() < blob + 4) return s;
  size_t blob_length =
      static_cast<uint8_t>(s.bytes[blob]) << 24 | static_cast<uint8_t>(s.bytes[blob + 1]) << 16 |
      static_cast<uint8_t>(s.bytes[blob + 2]) << 8 | static_cast<uint8_t>(s.bytes[blob + 3]);
  size_t check = blob + 4 + blob_length + 4;
  if (s.bytes.size() >= check + 8) s.bytes.replace(check, 8, 8, '\0');
  return s;
}

}  // namespace

// OpenSSH private files hold ssh-keygen's fields, order, width and padding
// (the check integers aside), with and without a comment; public lines are
// ssh-keygen -y's.
TEST(KeyportExport, WhatSshKeygenWrites) {
  for (const char *k :
       {"ssh-rsa", "ssh-dss", "ssh-nistp256", "ssh-nistp384", "ssh-nistp521", "ssh-ed25519"}) {
    std::string name = k;
    std::string priv = sexp_of({fixture(name + ".ssh")});
    Outcome o = export_as("openssh", priv);
    EXPECT_EQ(o.status, 0) << name << o.err;
    EXPECT_EQ(shape_of(o.out), shape_of(read_file(fixture(name + ".ssh")))) << name;
    o = export_as("openssh", priv, {"--comment=user@example"});
    EXPECT_EQ(shape_of(o.out), shape_of(read_file(fixture(name + "-comment.ssh")))) << name;

    std::string pub = sexp_of({"--openssh-public-key", fixture(name + ".ssh.pub")});
    EXPECT_EQ(export_as("openssh", pub), (Outcome{read_file(fixture(name + ".ssh.pub")), "", 0}))
        << name;
    EXPECT_EQ(export_as("openssh", pub, {"--comment=user@example"}),
              (Outcome{read_file(fixture(name + "-comment.ssh.pub")), "", 0}))
        << name;
  }
}

// ssh-keygen opens the private files exported from keys that openssl made,
// and prints the public line that keyport exports for the same key.
TEST(KeyportExport, SshKeygenOpensExports) {
  TempDir dir;
  for (const char *k : {"rsa2048", "dsa2048", "ec-P-256", "ec-P-384", "ec-P-521", "ed25519"}) {
    std::string name = k;
    std::string priv = sexp_of({fixture(name + ".pem")});
    std::string file = dir.write(name, export_as("openssh", priv).out);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    std::string line = export_as("openssh", sexp_of({fixture(name + ".pub")})).out;
    auto [printed, status] = shell("ssh-keygen -y -f " + file);
    EXPECT_EQ(status, 0) << name << printed;
    EXPECT_EQ(printed, line) << name;
  }
}

// The check integers come from the random source: two exports differ there
// and only there.
TEST(KeyportExport, CheckIntegersAreRandom) {
  std::string priv = sexp_of({fixture("ssh-ed25519.ssh")});
  Outcome a = export_as("openssh", priv), b = export_as("openssh", priv);
  EXPECT_NE(a.out, b.out);
  EXPECT_EQ(shape_of(a.out), shape_of(b.out));
}

// Every key that keyport reads comes back from every format that holds it:
// the private key itself, and from public forms its public half.
TEST(KeyportExport, RoundTripOverEveryFixture) {
  int seen = 0;
  for (const std::string dir : {"keys", "keys/curves", "keys/export"}) {
    for (const auto &entry : std::filesystem::directory_iterator(data_path(dir))) {
      std::string path = entry.path().string(), name = entry.path().filename().string();
      std::string ext = entry.path().extension().string();
      if (name.starts_with("broken-")) continue;
      std::vector<std::string> read;
      if (ext == ".pem" || ext == ".pkcs8" || ext == ".trad" || ext == ".ssh" || ext == ".pub" ||
          ext == ".rsapub")
        read = {path};
      if (name.ends_with("-authorized.pub") || name.ends_with(".ssh.pub"))
        read = {"--openssh-public-key", path};
      if (read.empty()) continue;
      Outcome first = keyport(read);
      if (first.status != 0) continue;  // PEM fixtures of other objects
      seen++;
      const std::string &s = first.out;
      size_t keys = 0;
      for (size_t at = 0; (at = s.find("-key(", at)) != std::string::npos; at++) keys++;
      bool ssh =
          s.find("secp256k1") == std::string::npos && s.find("Curve25519") == std::string::npos;
      for (const char *format : {"pkcs8", "traditional", "der", "openssh"}) {
        if (std::string(format) == "der" && keys != 1) continue;
        if (std::string(format) == "openssh" && !ssh) continue;
        Outcome exported = export_as(format, s);
        ASSERT_EQ(exported.status, 0) << name << " " << format << exported.err;
        std::vector<std::string> back;
        if (std::string(format) == "der")
          back = {s.starts_with("(11:private") ? "--private-key-info" : "--public-key-info"};
        if (std::string(format) == "openssh" && !s.starts_with("(11:private"))
          back = {"--openssh-public-key"};
        EXPECT_EQ(keyport(back, exported.out), (Outcome{s, "", 0})) << name << " " << format;
      }
    }
  }
  EXPECT_GT(seen, 40);
}

// Keys that keyport writes may leave out what it derives: q of an EC key
// and RSA's a, b and c.
TEST(KeyportExport, DerivedFieldsMayBeMissing) {
  // The P-256 key without q, spelt in advanced syntax with a comment.
  std::string full = sexp_of({fixture("ec-P-256.pem")});
  size_t q = full.find("(1:q65:");
  std::string without_q = "; no q\n" + full.substr(0, q) + full.substr(q + 7 + 65 + 1);
  EXPECT_EQ(export_as("pkcs8", without_q), (Outcome{read_file(fixture("ec-P-256.pkcs8")), "", 0}));
  // RSA without a, b and c: they follow q.
  std::string rsa = sexp_of({fixture("rsa2048.pem")});
  size_t a = rsa.find("(1:a");
  std::string without_abc = rsa.substr(0, a) + "))";
  EXPECT_EQ(export_as("traditional", without_abc),
            (Outcome{read_file(fixture("rsa2048.trad")), "", 0}));
}

// Input in transport syntax, several keys in one stream: one block each.
TEST(KeyportExport, TransportSyntaxAndSeveralKeys) {
  std::string a = sexp_of({fixture("ed25519.pem")}), b = sexp_of({fixture("ec-P-384.pub")});
  Outcome transport = run_tool("treeform", {"-s", "transport"}, a + b);
  ASSERT_EQ(transport.status, 0);
  EXPECT_EQ(
      export_as("pkcs8", transport.out),
      (Outcome{read_file(fixture("ed25519.pkcs8")) + read_file(fixture("ec-P-384.pub")), "", 0}));
}

TEST(KeyportExport, Refusals) {
  std::string ed = sexp_of({fixture("ed25519.pem")});
  std::string ed_public_q = ed.substr(ed.find("(1:q33:"), 7 + 33 + 1);
  std::string other = sexp_of({fixture("ssh-ed25519.ssh")});
  std::string other_d = other.substr(other.find("(1:d32:"), 7 + 32 + 1);
  std::string k1 = sexp_of({fixture("ec-secp256k1.pem")}), x = sexp_of({fixture("x25519.pem")});
  // RSA with another key's n, or a wrong c; DSA with x = q.
  std::string rsa = sexp_of({fixture("rsa2048.pem")});
  std::string other_rsa = sexp_of({data_path("keys/rsa2048.pem")});
  std::string rsa_other_n = rsa;
  rsa_other_n.replace(rsa.find("(1:n257:"), 8 + 257,
                      other_rsa.substr(other_rsa.find("(1:n257:"), 8 + 257));
  std::string rsa_bad_c = rsa;
  rsa_bad_c[rsa.size() - 4] ^= 1;
  std::string dsa = sexp_of({fixture("dsa2048.pem")});
  size_t q_at = dsa.find("(1:q");
  std::string q_field = dsa.substr(q_at, dsa.find(')', q_at) - q_at);
  std::string q_value = q_field.substr(q_field.find(':', 4) + 1);
  size_t x_at = dsa.find("(1:x");
  std::string dsa_x_is_q =
      dsa.substr(0, x_at) + "(1:x" + std::to_string(q_value.size()) + ":" + q_value + ")))";
  // d = the order of P-256.
  std::string p256_order = "#00FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551#";
  std::string point_zero = "#04" + std::string(128, '0') + "#";
  const std::pair<std::string, std::string> cases[] = {
      {"(private-key(foo(n #01#)))",
       "Unknown key algorithm; keyport writes rsa-pkcs1, dsa and ecc."},
      {"(secret-key(rsa-pkcs1(n #01#)))",
       "Not a key: a key is (private-key ...) or (public-key ...)."},
      {"(public-key(rsa-pkcs1(n #00c1#)))", "Missing field `e'."},
      {"(public-key(rsa-pkcs1(n #01#)(n #01#)(e #03#)))", "Repeated field `n'."},
      {"(public-key(rsa-pkcs1(n #01#)(e #03#)(zz #01#)))",
       "Field that keyport never writes: `zz'."},
      {"(public-key(rsa-pkcs1(n #01#)(e #03#)(d #01#)))", "Field that keyport never writes: `d'."},
      {"(public-key(rsa-pkcs1(n #0001#)(e #03#)))", "Not a positive integer in minimal form: `n'."},
      {"(public-key(rsa-pkcs1(n #81#)(e #03#)))", "Not a positive integer in minimal form: `n'."},
      {"(public-key(ecc(curve \"NIST P-256\")(q #02" + std::string(64, '1') + "#)))",
       "Invalid public key: keyport writes EC points uncompressed."},
      {"(public-key(ecc(curve \"NIST P-256\")(q " + point_zero + ")))",
       "The public key is not a point of the curve."},
      {"(private-key(ecc(curve \"NIST P-256\")(d " + p256_order + ")))",
       "The private scalar is out of range."},
      {"(private-key(ecc(curve Ed25519)(flags eddsa)" + ed_public_q + other_d + "))",
       "The public key does not match the private key."},
      {"(public-key(ecc(curve Ed25519)(flags djb-tweak)" + ed_public_q + "))",
       "Wrong flags for the curve; keyport writes `eddsa'."},
      {"(public-key(ecc(curve brainpoolP256r1)(q #04#)))",
       "Unknown curve; keyport writes NIST P-256, P-384, P-521, secp256k1, Ed25519 and "
       "Curve25519."},
      {"(public-key(rsa-pkcs1(n (1:x))(e #03#)))", "The value is no plain atom in field `n'."},
      {rsa_other_n, "The public key does not match the private key."},
      {rsa_bad_c, "Invalid RSA key."},
      {dsa_x_is_q, "Invalid DSA key."},
  };
  for (const auto &[input, message] : cases)
    EXPECT_EQ(export_as("pkcs8", input), (Outcome{"", "standard input: " + message + "\n", 1}))
        << input;
  EXPECT_EQ(export_as("openssh", k1),
            (Outcome{"", "standard input: OpenSSH has no form for secp256k1 keys.\n", 1}));
  EXPECT_EQ(export_as("openssh", x),
            (Outcome{"", "standard input: OpenSSH has no form for X25519 keys.\n", 1}));
  EXPECT_EQ(
      export_as("der", ed + ed),
      (Outcome{"", "standard input: DER output holds one key, and the input holds more.\n", 1}));
  EXPECT_EQ(export_as("der", ""), (Outcome{"", "No key found in the input.\n", 1}));
  // The keys before a failure are written; the file is named.
  TempDir dir;
  std::string bad = dir.write("bad.sexp", ed + "(public-key(dsa(p #01#)))");
  EXPECT_EQ(keyport({"--export", bad}),
            (Outcome{read_file(fixture("ed25519.pkcs8")), bad + ": Missing field `q'.\n", 1}));
  // Syntax errors are the S-expression reader's, with their place.
  EXPECT_EQ(export_as("pkcs8", ed + "(public-key"),
            (Outcome{read_file(fixture("ed25519.pkcs8")),
                     "Unexpected end of file.\ntreeform: at line 1, column " +
                         std::to_string(ed.size() + 12) + " (byte " +
                         std::to_string(ed.size() + 11) + " of the input)\n",
                     1}));
}

TEST(KeyportExport, CommandLine) {
  const std::string other =
      "--export reads S-expressions: kind options and -b describe the "
      "other direction.\n";
  EXPECT_EQ(keyport({"--export", "--private-key-info"}), (Outcome{"", other, 1}));
  EXPECT_EQ(keyport({"--export=der", "-b"}), (Outcome{"", other, 1}));
  EXPECT_EQ(keyport({"--export=pem"}),
            (Outcome{"",
                     "Unknown export format `pem'; the formats are pkcs8, traditional, der and "
                     "openssh.\n",
                     1}));
  EXPECT_EQ(keyport({"--comment=x"}), (Outcome{"", "--comment goes with --export.\n", 1}));
}

// asn1parse's lines without the values that are random (salt, IV and
// ciphertext) and without offsets and lengths.
std::string structure(const std::string &parsed) {
  std::string out;
  for (size_t at = 0; at < parsed.size();) {
    size_t end = parsed.find('\n', at);
    std::string line = parsed.substr(at, end - at);
    at = end + 1;
    size_t dump = line.find("[HEX DUMP]");
    if (dump != std::string::npos) line = line.substr(0, dump);
    // Depth, then the form and type: the lengths differ where the salt
    // does (openssl writes 8 bytes of salt, we 16).
    size_t depth = line.find("d="), form = line.find("prim:");
    if (form == std::string::npos) form = line.find("cons:");
    if (depth == std::string::npos || form == std::string::npos) continue;
    out += line.substr(depth, line.find(' ', depth) - depth) + " " + line.substr(form) + "\n";
  }
  return out;
}

// With -P, private keys come out encrypted: PBES2 with PBKDF2-HMAC-SHA256
// and AES-256-CBC laid out as openssl lays it out, which openssl opens with
// the passphrase file; OpenSSH files with bcrypt and aes256-ctr, which
// ssh-keygen opens. Public keys stay as they are.
TEST(KeyportExport, EncryptedExportsOpen) {
  TempDir dir;
  std::string pass = dir.write("pass", "correct horse\r\nsecond line\n");
  for (const char *k : {"rsa2048", "ec-P-256", "ed25519", "x25519"}) {
    std::string name = k;
    std::string priv = sexp_of({fixture(name + ".pem")});
    Outcome pem = export_as("pkcs8", priv, {"-P", pass});
    ASSERT_EQ(pem.status, 0) << pem.err;
    EXPECT_TRUE(pem.out.starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----\n")) << name;
    std::string file = dir.write(name + ".enc", pem.out);
    // CR LF ends the passphrase's line, as LF does.
    EXPECT_EQ(shell("openssl pkey -passin 'pass:correct horse' -in " + file),
              std::make_pair(read_file(fixture(name + ".pkcs8")), 0))
        << name;
    EXPECT_NE(shell("openssl pkey -passin pass:wrong -in " + file).second, 0) << name;
    // The same scheme as openssl's own -topk8 output, field for field.
    auto [ours, status] = shell("openssl asn1parse -in " + file);
    auto [theirs, status2] = shell(
        "openssl pkcs8 -topk8 -v2 aes-256-cbc -v2prf hmacWithSHA256 "
        "-iter 600000 -passout pass:x -in " +
        fixture(name + ".pem") + " | openssl asn1parse");
    EXPECT_EQ(structure(ours), structure(theirs)) << name;
    Outcome der = export_as("der", priv, {"-P", pass});
    std::string der_file = dir.write(name + ".der", der.out);
    EXPECT_EQ(shell("openssl pkey -inform DER -passin 'pass:correct horse' -in " + der_file),
              std::make_pair(read_file(fixture(name + ".pkcs8")), 0))
        << name;
    EXPECT_EQ(export_as("pkcs8", sexp_of({fixture(name + ".pub")}), {"-P", pass}),
              (Outcome{read_file(fixture(name + ".pub")), "", 0}));
  }
  for (const char *k : {"ssh-rsa", "ssh-nistp521", "ssh-ed25519"}) {
    std::string name = k;
    Outcome o = export_as("openssh", sexp_of({fixture(name + ".ssh")}), {"-P", pass});
    ASSERT_EQ(o.status, 0) << o.err;
    std::string file = dir.write(name, o.out);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    EXPECT_EQ(shell("ssh-keygen -y -P 'correct horse' -f " + file),
              std::make_pair(read_file(fixture(name + ".ssh.pub")), 0))
        << name;
    EXPECT_NE(shell("ssh-keygen -y -P wrong -f " + file).second, 0) << name;
    // ssh-keygen's own encryption of the same key: the same header (the
    // salt aside), lengths and line widths.
    std::string copy = dir.write(name + "-theirs", read_file(fixture(name + ".ssh")));
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_EQ(shell("ssh-keygen -q -p -P '' -N x -f " + copy).second, 0);
    openssh_shape ours = shape_of(o.out), theirs = shape_of(read_file(copy));
    EXPECT_EQ(ours.lines, theirs.lines) << name;
    // magic, "aes256-ctr", "bcrypt", then the options: string salt, rounds.
    size_t salt = 15 + 4 + 10 + 4 + 6 + 4 + 4;
    ASSERT_GT(ours.bytes.size(), salt + 20);
    EXPECT_EQ(ours.bytes.substr(0, salt), theirs.bytes.substr(0, salt)) << name;
    EXPECT_EQ(ours.bytes.substr(salt + 16, 4), std::string("\0\0\0\x10", 4)) << name;
    EXPECT_EQ(ours.bytes.substr(salt + 16, 4), theirs.bytes.substr(salt + 16, 4)) << name;
  }
}

TEST(KeyportExport, PassphraseFile) {
  TempDir dir;
  std::string priv = sexp_of({fixture("ed25519.pem")});
  // No line end: the file whole; empty: the empty passphrase.
  const std::pair<std::string, std::string> files[] = {{"whole", "whole"}, {"", ""}};
  for (const auto &[contents, passphrase] : files) {
    std::string pass = dir.write("pass", contents);
    std::string file = dir.write("key", export_as("pkcs8", priv, {"-P", pass}).out);
    EXPECT_EQ(shell("openssl pkey -passin 'pass:" + passphrase + "' -in " + file),
              std::make_pair(read_file(fixture("ed25519.pkcs8")), 0))
        << contents;
  }
  std::string missing = dir.file("missing");
  EXPECT_EQ(keyport({"--export", "-P", missing}, priv),
            (Outcome{"", "Failed to open `" + missing + "': No such file or directory.\n", 1}));
  EXPECT_EQ(keyport({"--export=traditional", "-P", missing}, priv),
            (Outcome{"", "Legacy PEM encryption is weak: use --export=pkcs8 with -P.\n", 1}));
  // Without --export, -P is the passphrase of encrypted keys read: the same
  // refusal of a file that cannot be opened, before any key.
  EXPECT_EQ(keyport({"-P", missing}, priv),
            (Outcome{"", "Failed to open `" + missing + "': No such file or directory.\n", 1}));
}
