// SPDX-License-Identifier: MIT
// keyport run as a program: standard output, standard error and exit status
// compared exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/unit/der_bytes.h"

using namespace std::string_literals;

namespace {

Outcome keyport(const std::vector<std::string> &args, const std::string &input = "",
                const RunOptions &options = {}) {
  return run_tool("keyport", args, input, options);
}

std::string key_file(const std::string &name) {
  return data_path("keys/" + name);
}

// An integer's bytes in their minimal two's-complement form, as DER keeps a
// positive number: no leading zeros, then one zero byte when the top bit is set.
std::string minimal(std::string bytes) {
  while (bytes.size() > 1 && bytes[0] == '\0') bytes.erase(0, 1);
  if (static_cast<uint8_t>(bytes[0]) & 0x80) bytes.insert(bytes.begin(), '\0');
  return bytes;
}

// The numbers of a key as `openssl rsa -text` or `openssl dsa -text` printed
// them, by the printout's field names: "modulus:" followed by indented lines
// of colon-separated hexadecimal, or "publicExponent: 65537 (0x10001)".
std::map<std::string, std::string> printed_numbers(const std::string &name) {
  std::map<std::string, std::string> numbers;
  std::string printout = read_file(key_file(name)), field;
  size_t at = 0;
  while (at < printout.size()) {
    size_t eol = printout.find('\n', at);
    std::string line = printout.substr(at, eol - at);
    at = eol == std::string::npos ? printout.size() : eol + 1;
    if (line.empty()) continue;
    if (line[0] == ' ') {
      numbers[field] += hex(line);
      continue;
    }
    field = line.substr(0, line.find(':'));
    size_t inline_hex = line.find("(0x");
    if (inline_hex != std::string::npos) {
      std::string digits = line.substr(inline_hex + 3, line.find(')', inline_hex) - inline_hex - 3);
      if (digits.size() % 2) digits.insert(digits.begin(), '0');
      numbers[field] = hex(digits);
    }
  }
  for (auto &[_, bytes] : numbers) bytes = minimal(bytes);
  return numbers;
}

std::string atom(const std::string &s) {
  return std::to_string(s.size()) + ":" + s;
}

// The canonical S-expression of a key: (kind(algorithm(name value)...)),
// each value taken from the printout's field of that name.
std::string key_sexp(const std::string &kind, const std::string &algorithm,
                     const std::map<std::string, std::string> &numbers,
                     const std::vector<std::pair<std::string, std::string>> &fields) {
  std::string s = "(" + atom(kind) + "(" + atom(algorithm);
  for (const auto &[name, printed] : fields) {
    EXPECT_TRUE(numbers.count(printed)) << printed;
    s += "(" + atom(name) + atom(numbers.at(printed)) + ")";
  }
  return s + "))";
}

std::string rsa_sexp(const std::string &key, bool with_private) {
  std::vector<std::pair<std::string, std::string>> fields = {{"n", "modulus"},
                                                             {"e", "publicExponent"}};
  if (!with_private)
    return key_sexp("public-key", "rsa-pkcs1", printed_numbers(key + ".txt"), fields);
  fields.insert(fields.end(), {{"d", "privateExponent"},
                               {"p", "prime1"},
                               {"q", "prime2"},
                               {"a", "exponent1"},
                               {"b", "exponent2"},
                               {"c", "coefficient"}});
  return key_sexp("private-key", "rsa-pkcs1", printed_numbers(key + ".txt"), fields);
}

std::string dsa_sexp(const std::string &key, bool with_private) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"p", "P"}, {"q", "Q"}, {"g", "G"}, {"y", "pub"}};
  if (with_private) fields.push_back({"x", "priv"});
  return key_sexp(with_private ? "private-key" : "public-key", "dsa", printed_numbers(key + ".txt"),
                  fields);
}

}  // namespace

TEST(KeyportFixtures, EveryFormCarriesTheKeysNumbers) {
  struct Form {
    std::string suffix;  // of the fixture file, after the key's name
    std::string kind;    // option naming the raw DER kind
    bool with_private;
  };
  const std::vector<Form> rsa_forms = {{"", "--private-rsa-key", true},
                                       {"-pub", "--public-rsa-key", false},
                                       {"-spki", "--public-key-info", false}};
  const std::vector<Form> dsa_forms = {{"", "--private-dsa-key", true},
                                       {"-spki", "--public-key-info", false}};
  for (std::string key : {"rsa1024", "rsa2048", "dsa2048"}) {
    bool rsa = key.starts_with("rsa");
    for (const Form &f : rsa ? rsa_forms : dsa_forms) {
      std::string want = rsa ? rsa_sexp(key, f.with_private) : dsa_sexp(key, f.with_private);
      std::string base = key_file(key + f.suffix);
      EXPECT_EQ(keyport({base + ".pem"}), (Outcome{want, "", 0})) << base;
      EXPECT_EQ(keyport({f.kind, base + ".der"}), (Outcome{want, "", 0})) << base;
      EXPECT_EQ(keyport({"-b", f.kind, base + ".b64"}), (Outcome{want, "", 0})) << base;
      // Standard input serves as well as a named file.
      EXPECT_EQ(keyport({f.kind}, read_file(base + ".der")), (Outcome{want, "", 0})) << base;
    }
  }
}

// Private keys as `openssl genpkey` writes them. A DSA key's y is not in the
// file: it is computed, and checked here against the printout's pub.
TEST(KeyportFixtures, PrivateKeyInfoCarriesTheKeysNumbers) {
  for (std::string key : {"rsa2048-pkcs8", "dsa2048-pkcs8", "dsa3072-pkcs8"}) {
    std::string want = key.starts_with("rsa") ? rsa_sexp(key, true) : dsa_sexp(key, true);
    std::string base = key_file(key);
    // `openssl genpkey ... | keyport`
    EXPECT_EQ(keyport({}, read_file(base + ".pem")), (Outcome{want, "", 0})) << base;
    EXPECT_EQ(keyport({base + ".pem"}), (Outcome{want, "", 0})) << base;
    EXPECT_EQ(keyport({"--private-key-info", base + ".der"}), (Outcome{want, "", 0})) << base;
    EXPECT_EQ(keyport({"-b", "--private-key-info", base + ".b64"}), (Outcome{want, "", 0})) << base;
  }
}

// The line after every message about an input's content, saying where.
std::string in(const std::string &where) {
  return "keyport: in " + where + "\n";
}
const std::string kStdin = in("standard input");
// "block N at line L" of a PEM input.
std::string in_block(const std::string &where, int block, size_t line) {
  return in(where + ", block " + std::to_string(block) + " at line " + std::to_string(line));
}
size_t lines_of(const std::string &text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

Outcome no_pem_block(const std::string &where = "standard input") {
  return {"", "No PEM block found; DER input needs a kind option.\n" + in(where), 1};
}
const Outcome kNoPemBlock = no_pem_block();

TEST(KeyportOptions, HelpAndVersion) {
  Outcome help = keyport({"--help"});
  // The help text as released, one golden file per tool.
  EXPECT_EQ(help.out, read_file(data_path("help/keyport.txt")));
  for (std::string option :
       {"--private-rsa-key", "--public-rsa-key", "--private-dsa-key", "--public-key-info",
        "--private-key-info", "-b, --base-64", "--help", "-V, --version"})
    EXPECT_NE(help.out.find("  " + option + " "), std::string::npos) << option;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  Outcome version = {"keyport (corvane 2.7)\n", "", 0};
  std::string missing = "/nonexistent/key.pem";
  EXPECT_EQ(keyport({"--version"}), version);
  EXPECT_EQ(keyport({"-V"}), version);
  // Anywhere among the arguments, before any input is opened.
  EXPECT_EQ(keyport({missing, "--private-rsa-key", "--help", "--nope"}), help);
  EXPECT_EQ(keyport({"-b", missing, "-V", "--help"}), version);
}

TEST(KeyportOptions, UnrecognisedOption) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--nope"}, "keyport: unrecognized option '--nope'\n"},
      {{"-x"}, "keyport: invalid option -- 'x'\n"},
      {{"--nope", "--help"}, "keyport: unrecognized option '--nope'\n"},
      {{"--base-64=1"}, "keyport: option '--base-64' doesn't allow an argument\n"},
  };
  for (const auto &[args, message] : cases)
    EXPECT_EQ(keyport(args, ""), (Outcome{"", message, 1})) << args[0];
}

TEST(KeyportOptions, TheLastKindCounts) {
  std::string der = key_file("rsa1024.der");
  EXPECT_EQ(keyport({"--public-rsa-key", "--private-rsa-key", der}),
            (Outcome{rsa_sexp("rsa1024", true), "", 0}));
  EXPECT_EQ(keyport({"--private-rsa-key", "--public-rsa-key", der}),
            (Outcome{"", "Invalid PKCS#1 public key.\n" + in(der), 1}));
}

TEST(KeyportOptions, Base64WithoutKindReadsPem) {
  EXPECT_EQ(keyport({"-b", key_file("rsa1024.pem")}), (Outcome{rsa_sexp("rsa1024", true), "", 0}));
  // A base64 text of DER holds no BEGIN line.
  EXPECT_EQ(keyport({"--base-64", key_file("rsa1024.b64")}), no_pem_block(key_file("rsa1024.b64")));
}

TEST(KeyportOperands, OpenFailures) {
  TempDir dir;
  EXPECT_EQ(
      keyport({"/nonexistent/key.pem"}),
      (Outcome{"", "Failed to open `/nonexistent/key.pem': No such file or directory.\n", 1}));
  // A hyphen is a file name like any other, not standard input.
  RunOptions in_dir;
  in_dir.cwd = dir.path;
  EXPECT_EQ(keyport({"-"}, read_file(key_file("rsa1024.pem")), in_dir),
            (Outcome{"", "Failed to open `-': No such file or directory.\n", 1}));
  dir.write("-", read_file(key_file("rsa1024-pub.pem")));
  EXPECT_EQ(keyport({"-"}, "", in_dir), (Outcome{rsa_sexp("rsa1024", false), "", 0}));
}

TEST(KeyportOperands, ReadFailure) {
  TempDir dir;
  Outcome failed = {"", "Read failed: Is a directory\n", 1};
  EXPECT_EQ(keyport({dir.path}), failed);
  EXPECT_EQ(keyport({"--private-rsa-key", dir.path}), failed);
}

TEST(KeyportOperands, EachInOrderFromItsOwnBytes) {
  EXPECT_EQ(keyport({"--private-rsa-key", key_file("rsa1024.der"), key_file("rsa2048.der")}),
            (Outcome{rsa_sexp("rsa1024", true) + rsa_sexp("rsa2048", true), "", 0}));
  EXPECT_EQ(keyport({key_file("dsa2048.pem"), key_file("rsa1024-spki.pem")}),
            (Outcome{dsa_sexp("dsa2048", true) + rsa_sexp("rsa1024", false), "", 0}));
}

TEST(KeyportOperands, TheFirstFailureEndsTheRun) {
  // The third operand would fail to open if it were reached.
  EXPECT_EQ(keyport({"--private-rsa-key", key_file("rsa1024.der"), key_file("rsa1024-pub.der"),
                     "/nonexistent/third"}),
            (Outcome{rsa_sexp("rsa1024", true),
                     "Invalid PKCS#1 private key.\n" + in(key_file("rsa1024-pub.der")), 1}));
  // Within one PEM input: the keys before the bad block are written.
  std::string pem = read_file(key_file("rsa1024.pem")) +
                    "-----BEGIN RSA PRIVATE KEY-----\nMAA=\n-----END RSA PRIVATE KEY-----\n" +
                    read_file(key_file("rsa2048.pem"));
  size_t second = lines_of(read_file(key_file("rsa1024.pem"))) + 1;
  EXPECT_EQ(keyport({}, pem),
            (Outcome{rsa_sexp("rsa1024", true),
                     "Invalid PKCS#1 private key.\n" + in_block("standard input", 2, second), 1}));
}

TEST(KeyportPem, BlocksAndLabels) {
  std::string rsa = read_file(key_file("rsa1024.pem"));
  std::string cert = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n";
  const std::string ignored = "Ignoring unsupported object type `CERTIFICATE'.\n";
  EXPECT_EQ(keyport({}, "comment\n" + cert + rsa + "trailer\n"),
            (Outcome{rsa_sexp("rsa1024", true), ignored + in_block("standard input", 1, 2), 0}));
  EXPECT_EQ(keyport({}, cert + cert), (Outcome{"",
                                               ignored + in_block("standard input", 1, 1) +
                                                   ignored + in_block("standard input", 2, 4),
                                               0}));
  EXPECT_EQ(keyport({}, rsa + rsa),
            (Outcome{rsa_sexp("rsa1024", true) + rsa_sexp("rsa1024", true), "", 0}));
  // PKCS#8 private keys among the others.
  std::string first = read_file(key_file("rsa2048-pkcs8.pem"));
  EXPECT_EQ(keyport({}, first + cert + rsa + read_file(key_file("dsa2048-pkcs8.pem")) +
                            read_file(key_file("rsa1024-spki.pem"))),
            (Outcome{rsa_sexp("rsa2048-pkcs8", true) + rsa_sexp("rsa1024", true) +
                         dsa_sexp("dsa2048-pkcs8", true) + rsa_sexp("rsa1024", false),
                     ignored + in_block("standard input", 2, lines_of(first) + 1), 0}));

  // Labels are compared whole: a space before the closing hyphens is label.
  std::string spaced = rsa;
  spaced.replace(spaced.find("KEY-----"), 8, "KEY -----");
  spaced.replace(spaced.rfind("KEY-----"), 8, "KEY -----");
  EXPECT_EQ(keyport({}, spaced), (Outcome{"",
                                          "Ignoring unsupported object type `RSA PRIVATE KEY '.\n" +
                                              in_block("standard input", 1, 1),
                                          0}));
  std::string lower = read_file(key_file("rsa1024-spki.pem"));
  lower.replace(lower.find("PUBLIC KEY"), 10, "public key");
  lower.replace(lower.rfind("PUBLIC KEY"), 10, "public key");
  EXPECT_EQ(keyport({}, lower), (Outcome{"",
                                         "Ignoring unsupported object type `public key'.\n" +
                                             in_block("standard input", 1, 1),
                                         0}));
}

TEST(KeyportPem, LineEndsAndWhiteSpace) {
  std::string rsa = read_file(key_file("rsa1024.pem")), want = rsa_sexp("rsa1024", true);
  std::string crlf, spaced;
  for (char c : rsa) {
    if (c == '\n') {
      crlf += '\r';
      spaced += " \t";
    }
    crlf += c;
    spaced += c;
  }
  EXPECT_EQ(keyport({}, crlf), (Outcome{want, "", 0}));
  EXPECT_EQ(keyport({}, spaced), (Outcome{want, "", 0}));
  // The END line may be the last line, without a line feed.
  EXPECT_EQ(keyport({}, rsa.substr(0, rsa.size() - 1)), (Outcome{want, "", 0}));
  EXPECT_EQ(keyport({}, crlf.substr(0, crlf.size() - 2)), (Outcome{want, "", 0}));
}

TEST(KeyportPem, FramingAndDecodingFailures) {
  std::string rsa = read_file(key_file("rsa1024.pem"));
  std::string dsa_end = rsa;
  dsa_end.replace(dsa_end.rfind("RSA"), 3, "DSA");
  const std::string where = in_block("standard input", 1, 1);
  EXPECT_EQ(keyport({}, dsa_end), (Outcome{"", "PEM END line doesn't match BEGIN.\n" + where, 1}));
  EXPECT_EQ(keyport({}, rsa.substr(0, rsa.rfind("-----END"))),
            (Outcome{"", "PEM END line missing.\n" + where, 1}));
  std::string bad_body = rsa;
  bad_body[40] = '*';
  EXPECT_EQ(keyport({}, bad_body), (Outcome{"", "Invalid base64 date.\n" + where, 1}));
}

// RFC 1421 header lines before the first empty line are skipped, as other
// readers do; without that empty line they are body, and no base64.
TEST(KeyportPem, HeaderLinesAreSkipped) {
  std::string rsa = read_file(key_file("rsa1024.pem"));
  size_t body = rsa.find('\n') + 1;
  auto with = [&](const std::string &headers) {
    std::string text = rsa;
    return text.insert(body, headers);
  };
  Outcome converted = {rsa_sexp("rsa1024", true), "", 0};
  EXPECT_EQ(keyport({}, with("Comment: a key\n")),
            (Outcome{"", "Invalid base64 date.\n" + in_block("standard input", 1, 1), 1}));
  EXPECT_EQ(keyport({}, with("Comment: a key\n\n")), converted);
  EXPECT_EQ(keyport({}, with("Comment: a key,\n  continued\r\nProc-Type: 4,MIC-ONLY\r\n\r\n")),
            converted);
}

TEST(KeyportPem, EncryptedAndUnsupportedBlocksAreNotDecoded) {
  std::string rsa = read_file(key_file("rsa1024.pem")), want = rsa_sexp("rsa1024", true);
  std::string headers = "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n";
  std::string encrypted = rsa;
  encrypted.insert(rsa.find('\n') + 1, headers);
  // The headers are read before the body is decoded: this IV is too short.
  Outcome refused = {"", "standard input: Invalid DEK-Info header.\n", 1};
  EXPECT_EQ(keyport({}, encrypted),
            (Outcome{"", refused.err + in_block("standard input", 1, 1), 1}));
  EXPECT_EQ(keyport({}, rsa + encrypted + rsa),
            (Outcome{want, refused.err + in_block("standard input", 2, lines_of(rsa) + 1), 1}));
  // Blocks of other kinds are skipped whatever their bodies hold.
  const std::pair<std::string, std::string> others[] = {
      {"X9.42 DH PARAMETERS", headers + "not base64 *\n"},
      {"PGP PUBLIC KEY BLOCK", "Version: 1\n\nmQINBF=\n=abcd\n"},
      {"CERTIFICATE", "damaged *** body\n"},
  };
  for (const auto &[label, body] : others) {
    std::string block = "-----BEGIN " + label + "-----\n" + body + "-----END " + label + "-----\n";
    EXPECT_EQ(keyport({}, block + rsa), (Outcome{want,
                                                 "Ignoring unsupported object type `" + label +
                                                     "'.\n" + in_block("standard input", 1, 1),
                                                 0}))
        << label;
  }
}

TEST(KeyportRaw, EmptyAndWrongInput) {
  // Nothing converted is no success: DER without a kind is PEM without a
  // BEGIN line.
  EXPECT_EQ(keyport({}, ""), kNoPemBlock);
  EXPECT_EQ(keyport({key_file("rsa1024.der")}), no_pem_block(key_file("rsa1024.der")));
  EXPECT_EQ(keyport({}, "-----BEGIN RSA PRIVATE KEY-----"), kNoPemBlock);
  // Said for the input that has none, after the keys of those before it.
  EXPECT_EQ(keyport({key_file("rsa1024-pub.pem"), key_file("rsa1024.der")}),
            (Outcome{rsa_sexp("rsa1024", false), no_pem_block(key_file("rsa1024.der")).err, 1}));
  const std::pair<std::string, std::string> kinds[] = {
      {"--private-rsa-key", "Invalid PKCS#1 private key.\n"},
      {"--public-rsa-key", "Invalid PKCS#1 public key.\n"},
      {"--private-dsa-key", "Invalid OpenSSL private key.\n"},
      {"--public-key-info", "SubjectPublicKeyInfo: Invalid object.\n"},
      {"--private-key-info", "PrivateKeyInfo: Invalid object.\n"},
  };
  for (const auto &[kind, message] : kinds) {
    EXPECT_EQ(keyport({kind}, ""), (Outcome{"", message + kStdin, 1})) << kind;
    EXPECT_EQ(keyport({"-b", kind}, ""), (Outcome{"", message + kStdin, 1})) << kind;
    // PEM text given a kind is taken for DER, and the run says so.
    const std::string hint =
        "The input looks like PEM text, which is read without a kind option.\n";
    const std::string pem = key_file("rsa1024.pem");
    EXPECT_EQ(keyport({kind, pem}), (Outcome{"", message + in(pem) + hint, 1})) << kind;
    EXPECT_EQ(keyport({"-b", kind, pem}),
              (Outcome{"", "Invalid base64 date.\n" + in(pem) + hint, 1}))
        << kind;
    // A key of another kind.
    std::string other = key_file(kind == "--private-dsa-key" ? "rsa1024.der" : "dsa2048.der");
    EXPECT_EQ(keyport({kind, other}), (Outcome{"", message + in(other), 1})) << kind;
  }
  EXPECT_EQ(keyport({"-b", "--private-rsa-key", key_file("rsa1024.der")}),
            (Outcome{"", "Invalid base64 date.\n" + in(key_file("rsa1024.der")), 1}));
  // Bytes after the key object are refused.
  EXPECT_EQ(keyport({"--private-rsa-key"}, read_file(key_file("rsa1024.der")) + "\n"),
            (Outcome{"", "Invalid PKCS#1 private key.\n" + kStdin, 1}));
}

namespace {

const std::string kRsaOid = der_oid("2a 86 48 86 f7 0d 01 01 01");
const std::string kDsaOid = der_oid("2a 86 48 ce 38 04 01");
const std::string kRsaKey = der_seq({der_int("00 c5"), der_int("03")});
const std::string kDsaParams = der_seq({der_int("00 8b"), der_int("0b"), der_int("04")});

std::string spki(const std::string &algorithm, const std::string &bits) {
  return der_seq({algorithm, bits});
}

Outcome public_key_info(const std::string &der) {
  return keyport({"--public-key-info"}, der);
}

}  // namespace

TEST(KeyportPublicKeyInfo, HandBuiltKeys) {
  EXPECT_EQ(public_key_info(spki(der_seq({kRsaOid, der_null()}), der_bits(kRsaKey))),
            (Outcome{"(10:public-key(9:rsa-pkcs1(1:n2:\x00\xc5)(1:e1:\x03)))"s, "", 0}));
  EXPECT_EQ(
      public_key_info(spki(der_seq({kDsaOid, kDsaParams}), der_bits(der_int("3c")))),
      (Outcome{"(10:public-key(3:dsa(1:p2:\x00\x8b)(1:q1:\x0b)(1:g1:\x04)(1:y1:\x3c)))"s, "", 0}));
}

TEST(KeyportPublicKeyInfo, InvalidObject) {
  std::string rsa_algorithm = der_seq({kRsaOid, der_null()});
  const std::pair<const char *, std::string> cases[] = {
      {"an INTEGER", der_int("05")},
      {"a SET", tlv(0x31, rsa_algorithm + der_bits(kRsaKey))},
      {"bytes after it", spki(rsa_algorithm, der_bits(kRsaKey)) + der_null()},
      {"no bit string", der_seq({rsa_algorithm})},
      {"algorithm not a SEQUENCE", spki(kRsaOid, der_bits(kRsaKey))},
      {"no identifier first", spki(der_seq({der_null(), kRsaOid}), der_bits(kRsaKey))},
      {"octet string for bits", spki(rsa_algorithm, tlv(0x04, kRsaKey))},
      {"element after the bits", der_seq({rsa_algorithm, der_bits(kRsaKey), der_null()})},
      {"unused bits", spki(rsa_algorithm, tlv(0x03, "\x01" + kRsaKey))},
      {"bits not DER", spki(rsa_algorithm, der_bits(hex("30 05 02 01")))},
      {"indefinite length", hex("30 80") + rsa_algorithm + der_bits(kRsaKey) + hex("00 00")},
  };
  for (const auto &[name, der] : cases)
    EXPECT_EQ(public_key_info(der),
              (Outcome{"", "SubjectPublicKeyInfo: Invalid object.\n" + kStdin, 1}))
        << name;
}

TEST(KeyportPublicKeyInfo, UnsupportedAlgorithm) {
  const std::pair<const char *, std::string> cases[] = {
      // The key bits are no DER: the algorithm is decided first.
      {"Ed448", spki(der_seq({der_oid("2b 65 71")}), der_bits(std::string(57, '\x17')))},
      {"X448, bits with unused bits", spki(der_seq({der_oid("2b 65 6f")}), tlv(0x03, "\x03\x17"))},
      {"Ed25519 with another last byte", spki(der_seq({der_oid("2b 65 73")}), der_bits(""))},
      {"RSA with another last byte",
       spki(der_seq({der_oid("2a 86 48 86 f7 0d 01 01 05"), der_null()}), der_bits(kRsaKey))},
      {"DSA with another first byte",
       spki(der_seq({der_oid("2b 86 48 ce 38 04 01"), kDsaParams}), der_bits(der_int("3c")))},
      {"RSA identifier cut short",
       spki(der_seq({der_oid("2a 86 48 86 f7 0d 01 01"), der_null()}), der_bits(kRsaKey))},
  };
  for (const auto &[name, der] : cases)
    EXPECT_EQ(public_key_info(der),
              (Outcome{"", "SubjectPublicKeyInfo: Unsupported algorithm.\n" + kStdin, 1}))
        << name;
}

TEST(KeyportPublicKeyInfo, InvalidKeys) {
  const std::pair<const char *, std::string> rsa[] = {
      {"no NULL", spki(der_seq({kRsaOid}), der_bits(kRsaKey))},
      {"NULL with contents", spki(der_seq({kRsaOid, tlv(0x05, "\x00"s)}), der_bits(kRsaKey))},
      {"element after the NULL",
       spki(der_seq({kRsaOid, der_null(), der_null()}), der_bits(kRsaKey))},
      {"exponent zero",
       spki(der_seq({kRsaOid, der_null()}), der_bits(der_seq({der_int("00 c5"), der_int("00")})))},
      {"a DSA value inside", spki(der_seq({kRsaOid, der_null()}), der_bits(der_int("3c")))},
      {"bytes after the key", spki(der_seq({kRsaOid, der_null()}), der_bits(kRsaKey + "\x00"s))},
  };
  for (const auto &[name, der] : rsa)
    EXPECT_EQ(public_key_info(der),
              (Outcome{"", "SubjectPublicKeyInfo: Invalid RSA key.\n" + kStdin, 1}))
        << name;
  std::string y = der_bits(der_int("3c"));
  const std::pair<const char *, std::string> dsa[] = {
      {"no parameters", spki(der_seq({kDsaOid}), y)},
      {"NULL parameters", spki(der_seq({kDsaOid, der_null()}), y)},
      {"element after the parameters", spki(der_seq({kDsaOid, kDsaParams, der_null()}), y)},
      {"two parameters", spki(der_seq({kDsaOid, der_seq({der_int("00 8b"), der_int("0b")})}), y)},
      {"parameters in a SET", spki(der_seq({kDsaOid, tlv(0x31, kDsaParams.substr(2))}), y)},
      {"value negative", spki(der_seq({kDsaOid, kDsaParams}), der_bits(der_int("ff")))},
      {"an RSA key inside", spki(der_seq({kDsaOid, kDsaParams}), der_bits(kRsaKey))},
  };
  for (const auto &[name, der] : dsa)
    EXPECT_EQ(public_key_info(der),
              (Outcome{"", "SubjectPublicKeyInfo: Invalid DSA key.\n" + kStdin, 1}))
        << name;
}

namespace {

// A toy RSA private key that is one key: p = 11, q = 17, n = 187, e = 3,
// d = 27 (3 * 27 = 1 modulo 10 and 16), a = 7, b = 11, c = 17^-1 mod 11 = 2.
const std::string kRsaPrivateKey =
    der_seq({der_int("00"), der_int("00 bb"), der_int("03"), der_int("1b"), der_int("0b"),
             der_int("11"), der_int("07"), der_int("0b"), der_int("02")});
const std::string kRsaPrivateSexp =
    "(11:private-key(9:rsa-pkcs1(1:n2:\x00\xbb)(1:e1:\x03)(1:d1:\x1b)"
    "(1:p1:\x0b)(1:q1:\x11)(1:a1:\x07)(1:b1:\x0b)(1:c1:\x02)))"s;
const std::string kRsaPrivatePublic = der_seq({der_int("00 bb"), der_int("03")});
const std::string kRsaAlgorithm = der_seq({kRsaOid, der_null()});
// Toy DSA parameters of a private key: q = 23 divides p - 1 = 138, and
// g = 2^6 mod 139 = 64 has order q.
const std::string kDsaAlgorithm =
    der_seq({kDsaOid, der_seq({der_int("00 8b"), der_int("17"), der_int("40")})});

// PrivateKeyInfo: version 0, the algorithm, the key's octets, then `after`.
std::string pki(const std::string &algorithm, const std::string &key,
                const std::string &after = "") {
  return der_seq({der_int("00"), algorithm, tlv(0x04, key), after});
}

Outcome private_key_info(const std::string &der) {
  return keyport({"--private-key-info"}, der);
}

}  // namespace

TEST(KeyportPrivateKeyInfo, HandBuiltKeys) {
  // p = 139, q = 23, g = 64, x = 7: y = 64^7 mod 139 = 6.
  Outcome dsa = {
      "(11:private-key(3:dsa(1:p2:\x00\x8b)(1:q1:\x17)(1:g1:\x40)(1:y1:\x06)(1:x1:\x07)))"s, "", 0};
  EXPECT_EQ(private_key_info(pki(kRsaAlgorithm, kRsaPrivateKey)),
            (Outcome{kRsaPrivateSexp, "", 0}));
  EXPECT_EQ(private_key_info(pki(kDsaAlgorithm, der_int("07"))), dsa);
  // The largest x below q; y = 64^22 mod 139 = 63.
  EXPECT_EQ(private_key_info(pki(kDsaAlgorithm, der_int("16"))).out,
            "(11:private-key(3:dsa(1:p2:\x00\x8b)(1:q1:\x17)(1:g1:\x40)(1:y1:\x3f)(1:x1:\x16)))"s);
  // Attributes after the key are ignored, empty or not.
  std::string attributes = tlv(0xa0, tlv(0x30, kRsaOid + tlv(0x31, der_null())));
  EXPECT_EQ(private_key_info(pki(kRsaAlgorithm, kRsaPrivateKey, attributes)),
            (Outcome{kRsaPrivateSexp, "", 0}));
  EXPECT_EQ(private_key_info(pki(kDsaAlgorithm, der_int("07"), tlv(0xa0, ""))), dsa);
}

// Version 1 may carry the public key, which must be the private key's own.
TEST(KeyportPrivateKeyInfo, VersionOneWithItsPublicKey) {
  auto v1 = [](const std::string &algorithm, const std::string &key, const std::string &pub) {
    return der_seq({der_int("01"), algorithm, tlv(0x04, key), tlv(0x81, "\x00"s + pub)});
  };
  std::string dsa_sexp =
      "(11:private-key(3:dsa(1:p2:\x00\x8b)(1:q1:\x17)(1:g1:\x40)(1:y1:\x06)(1:x1:\x07)))"s;
  const struct {
    const char *name;
    std::string der;
    Outcome want;
  } cases[] = {
      {"RSA", v1(kRsaAlgorithm, kRsaPrivateKey, kRsaPrivatePublic), {kRsaPrivateSexp, "", 0}},
      {"RSA without it",
       der_seq({der_int("01"), kRsaAlgorithm, tlv(0x04, kRsaPrivateKey)}),
       {kRsaPrivateSexp, "", 0}},
      {"RSA, another n",
       v1(kRsaAlgorithm, kRsaPrivateKey, der_seq({der_int("00 c7"), der_int("03")})),
       {"", "PrivateKeyInfo: The public key does not match the private key.\n" + kStdin, 1}},
      {"RSA, not a key",
       v1(kRsaAlgorithm, kRsaPrivateKey, der_int("03")),
       {"", "PrivateKeyInfo: Invalid RSA key.\n" + kStdin, 1}},
      // y = 64^7 mod 139 = 6.
      {"DSA", v1(kDsaAlgorithm, der_int("07"), der_int("06")), {dsa_sexp, "", 0}},
      {"DSA, another y",
       v1(kDsaAlgorithm, der_int("07"), der_int("05")),
       {"", "PrivateKeyInfo: The public key does not match the private key.\n" + kStdin, 1}},
  };
  for (const auto &c : cases) EXPECT_EQ(private_key_info(c.der), c.want) << c.name;
}

TEST(KeyportPrivateKeyInfo, InvalidObject) {
  std::string key = tlv(0x04, kRsaPrivateKey);
  const std::pair<const char *, std::string> cases[] = {
      {"an INTEGER", der_int("00")},
      {"a SET", tlv(0x31, der_int("00") + kRsaAlgorithm + key)},
      {"bytes after it", pki(kRsaAlgorithm, kRsaPrivateKey) + der_null()},
      {"version 2", der_seq({der_int("02"), kRsaAlgorithm, key})},
      {"version negative", der_seq({der_int("ff"), kRsaAlgorithm, key})},
      {"no version", der_seq({kRsaAlgorithm, key})},
      {"algorithm not a SEQUENCE", der_seq({der_int("00"), kRsaOid, key})},
      {"no identifier first", der_seq({der_int("00"), der_seq({der_null(), kRsaOid}), key})},
      {"no key", der_seq({der_int("00"), kRsaAlgorithm})},
      {"bit string for the key", der_seq({der_int("00"), kRsaAlgorithm, der_bits(kRsaPrivateKey)})},
      {"key not wrapped", der_seq({der_int("00"), kRsaAlgorithm, kRsaPrivateKey})},
      {"primitive [0] after the key", pki(kRsaAlgorithm, kRsaPrivateKey, tlv(0x80, ""))},
      {"public key [1] after the key", pki(kRsaAlgorithm, kRsaPrivateKey, tlv(0xa1, der_bits("")))},
      {"two attribute sets", pki(kRsaAlgorithm, kRsaPrivateKey, tlv(0xa0, "") + tlv(0xa0, ""))},
      {"element after the attributes",
       pki(kRsaAlgorithm, kRsaPrivateKey, tlv(0xa0, "") + der_null())},
      {"indefinite length", hex("30 80") + der_int("00") + kRsaAlgorithm + key + hex("00 00")},
  };
  for (const auto &[name, der] : cases)
    EXPECT_EQ(private_key_info(der), (Outcome{"", "PrivateKeyInfo: Invalid object.\n" + kStdin, 1}))
        << name;
}

TEST(KeyportPrivateKeyInfo, UnsupportedAlgorithm) {
  const std::pair<const char *, std::string> cases[] = {
      // The key's octets are no DER: the algorithm is decided first.
      {"Ed448", pki(der_seq({der_oid("2b 65 71")}), hex("30 05 02 01"))},
      {"EC with another last byte",
       pki(der_seq({der_oid("2a 86 48 ce 3d 02 02"), der_oid("2a 86 48 ce 3d 03 01 07")}), "")},
      {"RSA with another last byte",
       pki(der_seq({der_oid("2a 86 48 86 f7 0d 01 01 05"), der_null()}), kRsaPrivateKey)},
      {"DSA with another first byte",
       pki(der_seq({der_oid("2b 86 48 ce 38 04 01"), kDsaParams}), der_int("07"))},
  };
  for (const auto &[name, der] : cases)
    EXPECT_EQ(private_key_info(der),
              (Outcome{"", "PrivateKeyInfo: Unsupported algorithm.\n" + kStdin, 1}))
        << name;
}

TEST(KeyportPrivateKeyInfo, InvalidKeys) {
  const std::pair<const char *, std::string> rsa[] = {
      {"no NULL", pki(der_seq({kRsaOid}), kRsaPrivateKey)},
      {"NULL with contents", pki(der_seq({kRsaOid, tlv(0x05, "\x00"s)}), kRsaPrivateKey)},
      {"element after the NULL", pki(der_seq({kRsaOid, der_null(), der_null()}), kRsaPrivateKey)},
      {"no key in the octets", pki(kRsaAlgorithm, "")},
      {"a public key", pki(kRsaAlgorithm, kRsaKey)},
      {"bytes after the key", pki(kRsaAlgorithm, kRsaPrivateKey + "\x00"s)},
      {"a DSA value", pki(kRsaAlgorithm, der_int("07"))},
  };
  for (const auto &[name, der] : rsa)
    EXPECT_EQ(private_key_info(der),
              (Outcome{"", "PrivateKeyInfo: Invalid RSA key.\n" + kStdin, 1}))
        << name;
  // q = 11 throughout, and x = 7 where the case is not about x.
  auto params = [](const std::string &p, const std::string &g) {
    return der_seq({kDsaOid, der_seq({der_int(p), der_int("0b"), der_int(g)})});
  };
  std::string x = der_int("07");
  const std::pair<const char *, std::string> dsa[] = {
      {"no parameters", pki(der_seq({kDsaOid}), x)},
      {"NULL parameters", pki(der_seq({kDsaOid, der_null()}), x)},
      {"element after the parameters", pki(der_seq({kDsaOid, kDsaParams, der_null()}), x)},
      {"two parameters", pki(der_seq({kDsaOid, der_seq({der_int("00 8b"), der_int("0b")})}), x)},
      {"parameters in a SET", pki(der_seq({kDsaOid, tlv(0x31, kDsaParams.substr(2))}), x)},
      {"p zero", pki(params("00", "04"), x)},
      {"p negative", pki(params("8b", "04"), x)},
      {"q negative",
       pki(der_seq({kDsaOid, der_seq({der_int("00 8b"), der_int("f5"), der_int("04")})}), x)},
      {"g zero", pki(params("00 8b", "00"), x)},
      {"g a multiple of p, so y = 0", pki(params("00 8b", "01 16"), x)},
      {"x zero", pki(kDsaAlgorithm, der_int("00"))},
      {"x negative", pki(kDsaAlgorithm, der_int("f9"))},
      {"x = q", pki(kDsaAlgorithm, der_int("17"))},
      {"x above q", pki(kDsaAlgorithm, der_int("00 8a"))},
      {"q does not divide p - 1", pki(der_seq({kDsaOid, kDsaParams}), x)},
      {"g = 1", pki(params("00 8b", "01"), x)},
      {"g = p", pki(params("00 8b", "00 8b"), x)},
      {"x not minimal", pki(kDsaAlgorithm, der_int("00 07"))},
      {"x in an octet string", pki(kDsaAlgorithm, tlv(0x04, hex("07")))},
      {"no x", pki(kDsaAlgorithm, "")},
      {"bytes after x", pki(kDsaAlgorithm, x + der_null())},
      {"the OpenSSL layout",
       pki(kDsaAlgorithm, der_seq({der_int("00"), der_int("00 8b"), der_int("0b"), der_int("04"),
                                   der_int("79"), x}))},
      {"an RSA key", pki(kDsaAlgorithm, kRsaPrivateKey)},
  };
  for (const auto &[name, der] : dsa)
    EXPECT_EQ(private_key_info(der),
              (Outcome{"", "PrivateKeyInfo: Invalid DSA key.\n" + kStdin, 1}))
        << name;
}

TEST(KeyportBounds, ExhaustedMemoryIsAnError) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  TempDir dir;
  // A 100 MB line, searched for a BEGIN line, in a 60 MB address space.
  std::string path = dir.file("line");
  {
    FILE *f = fopen(path.c_str(), "wb");
    std::string chunk(1 << 20, 'x');
    for (int k = 0; k < 100; k++) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
  }
  RunOptions limited;
  limited.stdin_path = path;
  limited.address_space_limit = 60L << 20;
  EXPECT_EQ(keyport({}, "", limited), (Outcome{"", "Virtual memory exhausted.\n", 1}));
  EXPECT_EQ(keyport({"--private-rsa-key"}, "", limited),
            (Outcome{"", "Virtual memory exhausted.\n", 1}));
}

TEST(KeyportOutput, WriteFailures) {
  RunOptions full;
  full.stdout_mode = StdoutMode::DevFull;
  Outcome no_space = {"", "Write failed: No space left on device.\n", 1};
  // A small key still sits in the stream's buffer at the end of the run.
  EXPECT_EQ(keyport({key_file("rsa1024-pub.pem")}, "", full), no_space);
  EXPECT_EQ(keyport({"--version"}, "", full), no_space);
  EXPECT_EQ(keyport({"--help"}, "", full), no_space);
  // Enough keys that a write fails on the way: reported once, the run stops.
  std::string many;
  for (int k = 0; k < 8; k++) many += read_file(key_file("rsa2048.pem"));
  EXPECT_EQ(keyport({}, many, full), no_space);

  RunOptions closed;
  closed.stdout_mode = StdoutMode::Closed;
  EXPECT_EQ(keyport({key_file("rsa1024-pub.pem")}, "", closed),
            (Outcome{"", "Write failed: Bad file descriptor.\n", 1}));
  EXPECT_EQ(keyport({}, many, closed), (Outcome{"", "Write failed: Bad file descriptor.\n", 1}));
}

// After every message about an input's content, one line says where: the
// operand as given (or standard input), the PEM block by number with its
// BEGIN line, or the authorized_keys line. Faults of reading, writing and
// options say no such line (KeyportOperands, KeyportOutput).
TEST(KeyportPositions, EveryContentErrorSaysWhere) {
  TempDir dir;
  std::string rsa = read_file(key_file("rsa1024.pem")),
              cert = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n";
  std::string bad = "-----BEGIN RSA PRIVATE KEY-----\nMAA=\n-----END RSA PRIVATE KEY-----\n";
  std::string good = dir.write("good.pem", rsa), third = dir.write("third.pem", rsa + cert + bad);
  size_t bad_line = lines_of(rsa + cert) + 1;
  std::string ignored = "Ignoring unsupported object type `CERTIFICATE'.\n",
              invalid = "Invalid PKCS#1 private key.\n";
  const struct {
    std::vector<std::string> args;
    std::string input, out, err;
  } cases[] = {
      {{good, third},
       "",
       rsa_sexp("rsa1024", true) + rsa_sexp("rsa1024", true),
       ignored + in_block(third, 2, lines_of(rsa) + 1) + invalid + in_block(third, 3, bad_line)},
      {{}, "\n\n" + bad, "", invalid + in_block("standard input", 1, 3)},
      {{"--private-rsa-key", good},
       "",
       "",
       invalid + in(good) +
           "The input looks like PEM text, which is read without a kind option.\n"},
      {{"--openssh-public-key"},
       "# one\n\nnot a key\n",
       "",
       "Line 3 is not an OpenSSH public key.\n" + in("standard input, line 3")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(keyport(c.args, c.input), (Outcome{c.out, c.err, 1})) << c.err;
}
