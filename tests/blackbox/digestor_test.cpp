// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// The help text as released, one golden file per tool.
const std::string kHelp = read_file(data_path("help/digestor.txt"));
const char kVersion[] = "digestor (corvane 2.7)\n";
const char kList[] =
    "      name digestsize (internal block size), in units of octets\n"
    "       md5 16 (64)\n"
    "      sha1 20 (64)\n"
    "    sha224 28 (64)\n"
    "    sha256 32 (64)\n"
    "    sha384 48 (128)\n"
    "    sha512 64 (128)\n"
    "sha512_224 28 (128)\n"
    "sha512_256 32 (128)\n"
    "  sha3_224 28 (144)\n"
    "  sha3_256 32 (136)\n"
    "  sha3_384 48 (104)\n"
    "  sha3_512 64 (72)\n"
    "   blake2b 64 (128)\n"
    "   blake2s 32 (64)\n"
    " ripemd160 20 (64)\n"
    "    blake3 32 (64)\n";
const char kMandatory[] =
    "Algorithm argument (-a option) is mandatory.\n"
    "See digestor --help for further information.\n";
const char kAbcSha256[] = "ba7816bf8f01cfea 414140de5dae2223 b00361a396177a9c b410ff61f20015ad";
// md5 of "a\n" and "b\n".
const char kMd5A[] = "60b725f10c9c85c7 0d97880dfe8191b3 md5\n";
const char kMd5B[] = "3b5d5c3712955042 212316173ccf37be md5\n";

std::string not_supported(const std::string &name) {
  return "Hash algorithm `" + name +
         "' not supported or .\nUse digestor --list to list available algorithms.\n";
}

std::string invalid_length(const std::string &text) {
  return "Invalid length argument: `" + text + "'\n";
}

struct Case {
  std::vector<std::string> args;
  std::string input;
  Outcome want;
};

std::string joined(const std::vector<std::string> &args) {
  std::string s;
  for (const auto &a : args) s += "[" + a + "]";
  return s;
}

void run_cases(const std::vector<Case> &cases, const RunOptions &options = {}) {
  for (const Case &c : cases) {
    EXPECT_EQ(run_tool("digestor", c.args, c.input, options), c.want) << joined(c.args);
  }
}

// Bytes that differ from block to block: byte i is 7i mod 256.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char(i * 7);
  return s;
}

}  // namespace

TEST(Digestor, InformationOptionsNeedNoAlgorithmAndStopParsing) {
  run_cases({
      {{"--help"}, "", {kHelp, "", 0}},
      {{"-V"}, "", {kVersion, "", 0}},
      {{"--version"}, "", {kVersion, "", 0}},
      {{"--list"}, "", {kList, "", 0}},
      // Acted on when met: later options, even bad ones, are never examined.
      {{"--version", "-a", "nosuch"}, "", {kVersion, "", 0}},
      {{"-a", "nosuch", "--list"}, "", {kList, "", 0}},
      {{"--help", "--bogus", "-l", "0"}, "", {kHelp, "", 0}},
      {{"--list", "--help"}, "", {kList, "", 0}},
      // Unambiguous abbreviations of long options.
      {{"--vers"}, "", {kVersion, "", 0}},
      {{"--li"}, "", {kList, "", 0}},
  });
}

TEST(Digestor, HashesStandardInput) {
  run_cases({
      {{"-a", "sha256"}, "abc", {std::string(kAbcSha256) + " sha256\n", "", 0}},
      {{"-a", "sha256"},
       "",
       {"e3b0c44298fc1c14 9afbf4c8996fb924 27ae41e4649b934c a495991b7852b855 sha256\n", "", 0}},
      {{"--algorithm=sha256"}, "abc", {std::string(kAbcSha256) + " sha256\n", "", 0}},
      {{"--algorithm", "sha256"}, "abc", {std::string(kAbcSha256) + " sha256\n", "", 0}},
      // A later -a replaces an earlier one, even one not in the list.
      {{"-a", "nosuch", "-a", "sha256"}, "abc", {std::string(kAbcSha256) + " sha256\n", "", 0}},
  });
}

// Every name of the list finds its own algorithm.
TEST(Digestor, EveryAlgorithmByName) {
  const struct {
    const char *name, *line;
  } rows[] = {
      {"md5", "900150983cd24fb0 d6963f7d28e17f72 md5\n"},
      {"sha1", "a9993e364706816a ba3e25717850c26c 9cd0d89d sha1\n"},
      {"sha224", "23097d223405d822 8642a477bda255b3 2aadbce4bda0b3f7 e36c9da7 sha224\n"},
      {"sha256", "ba7816bf8f01cfea 414140de5dae2223 b00361a396177a9c b410ff61f20015ad sha256\n"},
      {"sha384",
       "cb00753f45a35e8b b5a03d699ac65007 272c32ab0eded163 1a8b605a43ff5bed 8086072ba1e7cc23 "
       "58baeca134c825a7 sha384\n"},
      {"sha512",
       "ddaf35a193617aba cc417349ae204131 12e6fa4e89a97ea2 0a9eeee64b55d39a 2192992a274fc1a8 "
       "36ba3c23a3feebbd 454d4423643ce80e 2a9ac94fa54ca49f sha512\n"},
      {"sha512_224", "4634270f707b6a54 daae7530460842e2 0e37ed265ceee9a4 3e8924aa sha512_224\n"},
      {"sha512_256",
       "53048e2681941ef9 9b2e29b76b4c7dab e4c2d0c634fc6d46 e0e2f13107e7af23 sha512_256\n"},
      {"sha3_224", "e642824c3f8cf24a d09234ee7d3c766f c9a3a5168d0c94ad 73b46fdf sha3_224\n"},
      {"sha3_256",
       "3a985da74fe225b2 045c172d6bd390bd 855f086e3e9d525b 46bfe24511431532 sha3_256\n"},
      {"sha3_384",
       "ec01498288516fc9 26459f58e2c6ad8d f9b473cb0fc08c25 96da7cf0e49be4b2 98d88cea927ac7f5 "
       "39f1edf228376d25 sha3_384\n"},
      {"sha3_512",
       "b751850b1a57168a 5693cd924b6b096e 08f621827444f70d 884f5d0240d2712e 10e116e9192af3c9 "
       "1a7ec57647e39340 57340b4cf408d5a5 6592f8274eec53f0 sha3_512\n"},
      {"blake2b",
       "ba80a53f981c4d0d 6a2797b69f12f6e9 4c212f14685ac4b7 4b12bb6fdbffa2d1 7d87c5392aab792d "
       "c252d5de4533cc95 18d38aa8dbf1925a b92386edd4009923 blake2b\n"},
      {"blake2s", "508c5e8c327c14e2 e1a72ba34eeb452f 37458b209ed63a29 4d999b4c86675982 blake2s\n"},
      {"ripemd160", "8eb208f7e05d987a 9b044a8e98c6b087 f15a0bfc ripemd160\n"},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(run_tool("digestor", {"-a", r.name}, "abc"), (Outcome{r.line, "", 0})) << r.name;
  }
}

// Groups of 8 bytes while more than 8 remain, then a last group of 1 to 8.
TEST(Digestor, LengthCutsAndGroupsTheDigest) {
  auto line = [](const std::string &hex) { return Outcome{hex + " sha256\n", "", 0}; };
  run_cases({
      {{"-a", "sha256", "-l", "1"}, "abc", line("ba")},
      {{"-a", "sha256", "-l", "5"}, "abc", line("ba7816bf8f")},
      {{"-a", "sha256", "-l", "8"}, "abc", line("ba7816bf8f01cfea")},
      {{"-a", "sha256", "-l", "9"}, "abc", line("ba7816bf8f01cfea 41")},
      {{"-a", "sha256", "-l", "16"}, "abc", line("ba7816bf8f01cfea 414140de5dae2223")},
      {{"-a", "sha256", "-l", "20"}, "abc", line("ba7816bf8f01cfea 414140de5dae2223 b00361a3")},
      {{"-a", "sha256", "-l", "32"}, "abc", line(kAbcSha256)},
      {{"--length=5", "-a", "sha256"}, "abc", line("ba7816bf8f")},
      // The leading number is taken, as atoi takes it; a later -l replaces.
      {{"-a", "sha256", "-l", "7x"}, "abc", line("ba7816bf8f01cf")},
      {{"-a", "sha256", "-l", " +5"}, "abc", line("ba7816bf8f")},
      {{"-a", "sha256", "-l", "3", "-l", "5"}, "abc", line("ba7816bf8f")},
  });
}

TEST(Digestor, RefusedArguments) {
  run_cases({
      {{}, "abc", {"", kMandatory, 1}},
      {{"--raw", "-l", "5"}, "abc", {"", kMandatory, 1}},
      // A missing -a is reported before a length too large for any hash.
      {{"-l", "100"}, "abc", {"", kMandatory, 1}},
      // Names are matched exactly.
      {{"-a", "SHA256"}, "abc", {"", not_supported("SHA256"), 1}},
      {{"-a", "Sha1"}, "abc", {"", not_supported("Sha1"), 1}},
      {{"-a", "sha256 "}, "abc", {"", not_supported("sha256 "), 1}},
      {{"-a", ""}, "abc", {"", not_supported(""), 1}},
      {{"-a", "sha3-256"}, "abc", {"", not_supported("sha3-256"), 1}},
      {{"-a", "sha256", "-l", "33"},
       "abc",
       {"", "Length argument 33 too large for selected algorithm.\n", 1}},
      {{"-a", "md5", "-l", "17"},
       "abc",
       {"", "Length argument 17 too large for selected algorithm.\n", 1}},
      {{"-a", "md5", "-l", "2147483647"},
       "abc",
       {"", "Length argument 2147483647 too large for selected algorithm.\n", 1}},
  });
}

// A bad -l is refused when met: before a missing -a and before later options.
TEST(Digestor, InvalidLengthArguments) {
  for (const char *text : {"0", "-3", "abc", "", "-0", "x7", "2147483648", "99999999999999999999",
                           "-2147483648", "-99999999999999999999"}) {
    run_cases({
        {{"-a", "md5", "-l", text}, "abc", {"", invalid_length(text), 1}},
        {{"-l", text}, "abc", {"", invalid_length(text), 1}},
        {{"-l", text, "--help"}, "abc", {"", invalid_length(text), 1}},
    });
  }
}

// getopt_long reports; the tool then stops without hashing its input.
TEST(Digestor, BadOptionsStopWithTheParsersMessage) {
  run_cases({
      {{"-a", "md5", "--bogus"}, "abc", {"", "digestor: unrecognized option '--bogus'\n", 1}},
      {{"-a", "md5", "-x"}, "abc", {"", "digestor: invalid option -- 'x'\n", 1}},
      {{"-a", "md5", "-l"}, "abc", {"", "digestor: option requires an argument -- 'l'\n", 1}},
      {{"-a"}, "abc", {"", "digestor: option requires an argument -- 'a'\n", 1}},
      {{"-a", "md5", "--length"},
       "abc",
       {"", "digestor: option '--length' requires an argument\n", 1}},
      {{"-a", "md5", "--raw=1"},
       "abc",
       {"", "digestor: option '--raw' doesn't allow an argument\n", 1}},
      {{"-a", "md5", "--l", "5"},
       "abc",
       {"", "digestor: option '--l' is ambiguous; possibilities: '--length' '--list'\n", 1}},
  });
}

TEST(Digestor, RawWritesExactlyTheDigestBytes) {
  TempDir dir;
  dir.write("a", "a\n");
  dir.write("b", "b\n");
  RunOptions in_dir;
  in_dir.cwd = dir.path;
  const std::string abc5("\xba\x78\x16\xbf\x8f", 5);
  run_cases({{{"-a", "sha256", "--raw", "-l", "5"}, "abc", {abc5, "", 0}},
             {{"--raw", "-a", "md5", "-l", "2", "a", "b"},
              "",
              {"a: \x60\xb7"
               "b: \x3b\x5d",
               "", 0}}},
            in_dir);
  Outcome full = run_tool("digestor", {"-a", "sha256", "--raw"}, "abc");
  EXPECT_EQ(full.out.size(), 32u);
  EXPECT_EQ(full.out.substr(0, 5), abc5);
  EXPECT_EQ(full.status, 0);
}

TEST(Digestor, FilesInCommandLineOrderWithTheirNamesAsWritten) {
  TempDir dir;
  dir.write("a", "a\n");
  dir.write("b", "b\n");
  RunOptions in_dir;
  in_dir.cwd = dir.path;
  const std::string a = kMd5A, b = kMd5B;
  run_cases(
      {
          {{"-a", "md5", "b", "./a", "b"}, "", {"b: " + b + "./a: " + a + "b: " + b, "", 0}},
          // Options may follow the files.
          {{"a", "-a", "md5"}, "", {"a: " + a, "", 0}},
          {{"-a", "md5", "-l", "3", "a"}, "", {"a: 60b725 md5\n", "", 0}},
          // Standard input is not read when files are named.
          {{"-a", "md5", "a"}, "ignored", {"a: " + a, "", 0}},
          // The first failure ends the run; later files are not processed.
          {{"-a", "md5", "a", "missing", "b"},
           "",
           {"a: " + a, "Cannot open `missing': No such file or directory\n", 1}},
          // Nothing of a file whose reading fails is written, not even its
          // name; the lines before it stay.
          {{"-a", "md5", "a", ".", "b"},
           "",
           {"a: " + a, "Reading `.' failed: Is a directory\n", 1}},
          {{"-a", "md5", "--raw", "a", "."},
           "",
           {"a: \x60\xb7\x25\xf1\x0c\x9c\x85\xc7\x0d\x97\x88\x0d\xfe\x81\x91\xb3",
            "Reading `.' failed: Is a directory\n", 1}},
      },
      in_dir);
}

TEST(Digestor, ReadErrorOnStandardInputFails) {
  TempDir dir;
  dir.write("sums", "60b725f10c9c85c70d97880dfe8191b3  -\n");  // md5 of "a\n"
  RunOptions from_dir;
  from_dir.stdin_path = dir.path;
  // In check mode too: a list that cannot be read, and a listed "-".
  const std::string message = "Reading standard input failed: Is a directory\n";
  run_cases(
      {{{"-a", "md5"}, "", {"", message, 1}},
       {{"-c"}, "", {"", message, 1}},
       {{"-c", "-a", "md5", dir.file("sums")},
        "",
        {"-: FAILED open or read\n", message + "WARNING: 1 listed file could not be read\n", 1}}},
      from_dir);
}

// Sizes that are multiples of the 16384-byte read end with an empty read.
TEST(Digestor, InputsAroundTheReadSize) {
  TempDir dir;
  const struct {
    size_t size;
    const char *digest;
  } rows[] = {
      {16384, "582bf46c154f087f 3ba98b298fbe978c 18f8b60cae2d67d7 cb5c233396744125 sha256\n"},
      {32768, "1ad834c3986c55f4 bf52a09f4aa6adc9 ed0de1f1ac20457a 0606321042057254 sha256\n"},
      {32769, "183535296ba7e0cc a7a221a3980cbd98 b90b920db3502748 81288849d785d67f sha256\n"},
  };
  for (const auto &r : rows) {
    std::string path = dir.write("f", pattern(r.size));
    EXPECT_EQ(run_tool("digestor", {"-a", "sha256", path}),
              (Outcome{path + ": " + r.digest, "", 0}))
        << r.size;
    EXPECT_EQ(run_tool("digestor", {"-a", "sha256"}, pattern(r.size)), (Outcome{r.digest, "", 0}))
        << r.size;
  }
}

// No success is reported when standard output failed, whatever was written.
TEST(Digestor, WriteFailureOfStandardOutput) {
  TempDir dir;
  std::vector<std::string> many = {"-a", "sha512"};
  std::string f = dir.write("f", "x");
  for (int i = 0; i < 300; i++) many.push_back(f);  // far more than one stdio buffer
  std::vector<std::string> many_jobs = many, check = {"-c", "-j", "3"};
  many_jobs.insert(many_jobs.end(), {"-j", "4", "--format=bsd"});
  for (int i = 0; i < 300; i++)
    check.push_back(dir.write("sums", "MD5 (" + f + ") = 9dd4e461268c8034f5c8564e155c67a6\n"));
  const std::vector<std::vector<std::string>> runs = {
      {"--help"}, {"--version"}, {"--list"}, {"-a", "md5"}, {"-a", "md5", "--raw"},
      many,       many_jobs,     check,
  };
  const struct {
    StdoutMode mode;
    const char *err;
  } modes[] = {
      {StdoutMode::DevFull, "Write failed: No space left on device\n"},
      {StdoutMode::Closed, "Write failed: Bad file descriptor\n"},
  };
  for (const auto &m : modes) {
    RunOptions o;
    o.stdout_mode = m.mode;
    for (const auto &args : runs) {
      EXPECT_EQ(run_tool("digestor", args, "abc", o), (Outcome{"", m.err, 1}))
          << joined(args).substr(0, 40);
    }
  }
}

namespace {

const char kMd5AHex[] = "60b725f10c9c85c70d97880dfe8191b3";  // md5 of "a\n"
const char kMd5Empty[] = "d41d8cd98f00b204 e9800998ecf8427e md5\n";

// A directory holding a = "a\n", b = "b\n" and a file called "-" holding
// "b\n"; the runs happen in it.
struct AbDir {
  TempDir dir;
  RunOptions in;
  AbDir() {
    dir.write("a", "a\n");
    dir.write("b", "b\n");
    dir.write("-", "b\n");
    in.cwd = dir.path;
  }
};

}  // namespace

TEST(Digestor, DashIsStandardInputInEveryMode) {
  AbDir d;
  const std::string a = kMd5A, b = kMd5B, hex = kMd5AHex;
  run_cases(
      {
          {{"-a", "md5", "a", "-", "b"}, "a\n", {"a: " + a + "-: " + a + "b: " + b, "", 0}},
          // Read once: a second - finds its end.
          {{"-a", "md5", "-", "-"}, "a\n", {"-: " + a + "-: " + kMd5Empty, "", 0}},
          {{"-a", "md5", "./-"}, "a\n", {"./-: " + b, "", 0}},
          {{"-a", "md5", "--raw", "-l", "2", "-"}, "a\n", {"-: \x60\xb7", "", 0}},
          {{"-a", "md5", "--format=gnu"}, "a\n", {hex + "  -\n", "", 0}},
          {{"-a", "md5", "--format=gnu", "-"}, "a\n", {hex + "  -\n", "", 0}},
          {{"-a", "md5", "--format=bsd"}, "a\n", {"MD5 (-) = " + hex + "\n", "", 0}},
          {{"-a", "md5", "--format=digestor", "-"}, "a\n", {"-: " + a, "", 0}},
      },
      d.in);
}

// The hex of both formats is the default line's groups run together, with
// each algorithm's tag; names that hold a backslash, a line feed or a
// carriage return are escaped and the line marked with a backslash.
TEST(Digestor, GnuAndBsdFormats) {
  const struct {
    const char *name, *tag;
  } algorithms[] = {
      {"md5", "MD5"},
      {"sha1", "SHA1"},
      {"sha224", "SHA224"},
      {"sha256", "SHA256"},
      {"sha384", "SHA384"},
      {"sha512", "SHA512"},
      {"sha512_224", "SHA512_224"},
      {"sha512_256", "SHA512_256"},
      {"sha3_224", "SHA3_224"},
      {"sha3_256", "SHA3_256"},
      {"sha3_384", "SHA3_384"},
      {"sha3_512", "SHA3_512"},
      {"blake2b", "BLAKE2b"},
      {"blake2s", "BLAKE2S"},
      {"ripemd160", "RIPEMD160"},
      {"blake3", "BLAKE3"},
  };
  for (const auto &alg : algorithms) {
    std::string line = run_tool("digestor", {"-a", alg.name}, "abc").out;
    std::string hex;
    for (char c : line.substr(0, line.rfind(' '))) {
      if (c != ' ') hex += c;
    }
    EXPECT_EQ(run_tool("digestor", {"-a", alg.name, "--format=gnu"}, "abc"),
              (Outcome{hex + "  -\n", "", 0}));
    EXPECT_EQ(run_tool("digestor", {"-a", alg.name, "--format=bsd"}, "abc"),
              (Outcome{std::string(alg.tag) + " (-) = " + hex + "\n", "", 0}));
  }

  TempDir dir;
  RunOptions in_dir;
  in_dir.cwd = dir.path;
  for (const char *name : {"a b", "c\\d", "e\nf", "g\rh", "x(y) = z"}) dir.write(name, "a\n");
  const std::string hex = kMd5AHex;
  run_cases(
      {{{"-a", "md5", "--format=gnu", "a b", "c\\d", "e\nf", "g\rh", "x(y) = z"},
        "",
        {hex + "  a b\n\\" + hex + "  c\\\\d\n\\" + hex + "  e\\nf\n\\" + hex + "  g\\rh\n" + hex +
             "  x(y) = z\n",
         "", 0}},
       {{"-a", "md5", "--format=bsd", "a b", "c\\d", "e\nf"},
        "",
        {"MD5 (a b) = " + hex + "\n\\MD5 (c\\\\d) = " + hex + "\n\\MD5 (e\\nf) = " + hex + "\n", "",
         0}},
       // Our own lines escape the same names the same way; raw digests,
       // which are no lines, keep their names as they are.
       {{"-a", "md5", "-l", "2", "a b", "c\\d", "e\nf", "g\rh"},
        "",
        {"a b: 60b7 md5\n\\c\\\\d: 60b7 md5\n\\e\\nf: 60b7 md5\n\\g\\rh: 60b7 md5\n", "", 0}},
       {{"-a", "md5", "-l", "1", "--raw", "e\nf"}, "", {"e\nf: \x60", "", 0}},
       // The whole digest, given as a length, is still the whole digest.
       {{"-a", "md5", "--format=gnu", "-l", "16", "a b"}, "", {hex + "  a b\n", "", 0}}},
      in_dir);
}

TEST(Digestor, OptionsThatDoNotGoTogether) {
  const std::string shorter =
      "Length argument 15 is shorter than the digest: --format=gnu needs it whole.\n";
  run_cases({
      {{"-a", "md5", "--format=gnu", "-l", "15"}, "", {"", shorter, 1}},
      {{"-a", "md5", "-l", "8", "--format=bsd"},
       "",
       {"", "Length argument 8 is shorter than the digest: --format=bsd needs it whole.\n", 1}},
      {{"-a", "md5", "--format=xml"},
       "",
       {"", "Unknown format `xml': use digestor, gnu or bsd.\n", 1}},
      {{"-a", "md5", "--format=GNU"},
       "",
       {"", "Unknown format `GNU': use digestor, gnu or bsd.\n", 1}},
      {{"-a", "md5", "--raw", "--format=digestor"},
       "",
       {"", "--raw cannot be combined with --format.\n", 1}},
      {{"-a", "md5", "--format=digestor", "-l", "3"}, "a\n", {"60b725 md5\n", "", 0}},
      {{"-a", "md5", "--quiet"}, "", {"", "--quiet is meaningful only with --check.\n", 1}},
      {{"-a", "md5", "--status"}, "", {"", "--status is meaningful only with --check.\n", 1}},
      {{"-a", "md5", "--strict"}, "", {"", "--strict is meaningful only with --check.\n", 1}},
      {{"-a", "md5", "-w"}, "", {"", "--warn is meaningful only with --check.\n", 1}},
      {{"-a", "md5", "--ignore-missing"},
       "",
       {"", "--ignore-missing is meaningful only with --check.\n", 1}},
      {{"-c", "--raw"}, "", {"", "--raw cannot be combined with --check.\n", 1}},
      {{"-c", "-l", "3"}, "", {"", "--length cannot be combined with --check.\n", 1}},
      {{"--check", "--format=gnu"}, "", {"", "--format cannot be combined with --check.\n", 1}},
      {{"-c", "-a", "nosuch"}, "", {"", not_supported("nosuch"), 1}},
      // The Part's checks come first.
      {{"--format=gnu", "-l", "5"}, "", {"", kMandatory, 1}},
      {{"-a", "md5", "-l", "17", "--format=gnu"},
       "",
       {"", "Length argument 17 too large for selected algorithm.\n", 1}},
  });
  for (const char *text : {"x", "", "-1", "1x", " 2", "+2", "0x10"}) {
    run_cases({{{"-a", "md5", "-j", text},
                "",
                {"", "Invalid jobs argument: `" + std::string(text) + "'\n", 1}},
               {{"--jobs", text, "--help"},
                "",
                {"", "Invalid jobs argument: `" + std::string(text) + "'\n", 1}}});
  }
  run_cases({{{"-a", "md5", "-j", "99999999999999999999999"}, "a\n", {kMd5A, "", 0}},
             {{"-a", "md5", "--jobs=0"}, "a\n", {kMd5A, "", 0}}});
}

// Many inputs of many sizes: whatever the number of jobs, the output is what
// one at a time writes, in every mode and format, including where the run
// ends at the first file that fails.
TEST(Digestor, JobsWriteWhatOneAtATimeWrites) {
  TempDir dir;
  RunOptions in_dir;
  in_dir.cwd = dir.path;
  std::vector<std::string> files;
  for (int i = 0; i < 40; i++) {
    std::string name = "f" + std::to_string(i);
    // Every third file large enough to go to a worker.
    dir.write(name, pattern(i % 3 ? size_t(i) * 7919 % 70000 : 130000 + size_t(i) * 4099));
    files.push_back(name);
  }
  mkdir(dir.file("sub").c_str(), 0755);
  auto with = [&](std::vector<std::string> args, const std::vector<std::string> &inputs) {
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
  };
  std::vector<std::string> failing_open = files, failing_read = files, with_stdin = files;
  failing_open.insert(failing_open.begin() + 20, "missing");
  failing_read.insert(failing_read.begin() + 30, "sub");
  with_stdin.insert(with_stdin.begin() + 5, "-");
  with_stdin.insert(with_stdin.begin() + 25, "-");

  const std::string gnu_list =
      dir.write("gnu.sums",
                run_tool("digestor", with({"-a", "sha1", "--format=gnu"}, files), "", in_dir).out);
  std::vector<std::string> list_args = {"gnu.sums", "gnu.sums"};

  const std::vector<std::vector<std::string>> runs = {
      with({"-a", "sha256"}, files),
      with({"-a", "sha1", "--raw"}, files),
      with({"-a", "blake2b", "-l", "9"}, files),
      with({"-a", "md5", "--format=gnu"}, files),
      with({"-a", "sha512", "--format=bsd"}, files),
      with({"-a", "md5"}, failing_open),
      with({"-a", "md5"}, failing_read),
      with({"-a", "md5"}, with_stdin),
      with({"-c", "-a", "sha1"}, list_args),
  };
  for (const auto &args : runs) {
    std::vector<std::string> one = args;
    one.insert(one.begin(), {"-j", "1"});
    Outcome want = run_tool("digestor", one, "stdin bytes", in_dir);
    for (const char *jobs : {"2", "7", "0", "64"}) {
      std::vector<std::string> many = args;
      many.insert(many.begin(), {"-j", jobs});
      for (int repeat = 0; repeat < 3; repeat++) {
        ASSERT_EQ(run_tool("digestor", many, "stdin bytes", in_dir), want)
            << jobs << " " << joined(args).substr(0, 60);
      }
    }
  }
  // The runs that fail end after the lines of the files before the failing one.
  Outcome open = run_tool("digestor", with({"-a", "md5", "-j", "4"}, failing_open), "", in_dir);
  EXPECT_EQ(std::count(open.out.begin(), open.out.end(), '\n'), 20);
  EXPECT_EQ(open.err, "Cannot open `missing': No such file or directory\n");
  Outcome read = run_tool("digestor", with({"-a", "md5", "-j", "4"}, failing_read), "", in_dir);
  EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), 30);
  EXPECT_EQ(read.err, "Reading `sub' failed: Is a directory\n");
}

// What -j keeps in memory is a few buffers per job, whatever the number of
// files.
TEST(Digestor, JobsMemoryDoesNotGrowWithTheFiles) {
  if (sanitized_build()) GTEST_SKIP() << "the sanitizer's quarantine holds freed memory";
  TempDir dir;
  RunOptions in_dir;
  in_dir.cwd = dir.path;
  std::vector<std::string> many = {"-a", "sha256", "-j", "4"};
  // Big enough that keeping a record per file would show (some 2 MiB).
  for (int i = 0; i < 10000; i++) {
    dir.write("f" + std::to_string(i), pattern(size_t(i % 50)));
    many.push_back("f" + std::to_string(i));
  }
  std::vector<std::string> few(many.begin(), many.begin() + 8);
  auto peak = [&](const std::vector<std::string> &args) {
    struct rusage usage;
    RunOptions o = in_dir;
    o.usage = &usage;
    EXPECT_EQ(run_tool("digestor", args, "", o).status, 0);
    return usage.ru_maxrss;  // KiB
  };
  long base = peak(few), all = peak(many);
  EXPECT_LT(all - base, 1024) << base << " KiB for 4 files, " << all << " KiB for 10000";
}

// Workers start with a small stack and no memory arena of their own, so that
// -j needs little more address space than -j 1: with every input large
// enough to go to a worker, 64 of them run where one at a time runs with a
// few MiB to spare.
TEST(Digestor, JobsNeedLittleMoreAddressSpace) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  TempDir dir;
  dir.write("big", pattern(1 << 20));
  RunOptions limited;
  limited.cwd = dir.path;
  limited.address_space_limit = 24L << 20;
  std::vector<std::string> args = {"-a", "sha256"};
  for (int i = 0; i < 64; i++) args.push_back("big");
  Outcome one = run_tool("digestor", args, "", limited);
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char *jobs : {"0", "64", "256"}) {
    std::vector<std::string> many = args;
    many.insert(many.begin(), {"-j", jobs});
    EXPECT_EQ(run_tool("digestor", many, "", limited), one) << jobs;
  }
}
