// SPDX-License-Identifier: MIT
// digestor against the checksum tools installed here: each reads what the
// other writes, for names with a space, a backslash and a line feed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

bool installed(const std::string &program) {
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (access((path.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs an installed program (looked up on PATH) in `cwd`.
Outcome run_program(std::vector<std::string> argv, const std::string &input,
                    const std::string &cwd) {
  RunOptions o;
  o.cwd = cwd;
  return run_child(
      [&] {
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
      },
      input, o);
}

const std::vector<std::string> kNames = {"with space", "back\\slash", "line\nfeed"};

// The files, each with its own bytes.
struct NamedFiles {
  TempDir dir;
  RunOptions in;
  NamedFiles() {
    for (size_t i = 0; i < kNames.size(); i++) dir.write(kNames[i], std::string(i + 1, 'x'));
    in.cwd = dir.path;
  }
  std::vector<std::string> with_names(std::vector<std::string> args) const {
    args.insert(args.end(), kNames.begin(), kNames.end());
    return args;
  }
};

// What digestor -c prints when every one of kNames matched.
const char kAllOk[] = "with space: OK\nback\\slash: OK\n\\line\\nfeed: OK\n";

int count(const std::string &s, const std::string &what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

}  // namespace

TEST(DigestorInterop, OtherToolsCheckOurGnuAndBsdLines) {
  NamedFiles f;
  const struct {
    const char *algorithm, *tool, *format;
  } rows[] = {
      {"md5", "md5sum", "gnu"},       {"sha1", "sha1sum", "gnu"},
      {"sha224", "sha224sum", "gnu"}, {"sha256", "sha256sum", "gnu"},
      {"sha384", "sha384sum", "gnu"}, {"sha512", "sha512sum", "gnu"},
      {"blake2b", "b2sum", "gnu"},    {"sha256", "sha256sum", "bsd"},
      {"blake2b", "b2sum", "bsd"},    {"md5", "md5sum", "bsd"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.tool) + " " + r.format);
    if (!installed(r.tool)) {
      ADD_FAILURE() << r.tool << " is not installed";
      continue;
    }
    Outcome ours =
        run_tool("digestor", f.with_names({"-a", r.algorithm, std::string("--format=") + r.format}),
                 "", f.in);
    ASSERT_EQ(ours.status, 0);
    Outcome theirs = run_program({r.tool, "-c", "--strict"}, ours.out, f.dir.path);
    EXPECT_EQ(theirs.status, 0) << theirs.out << theirs.err;
    EXPECT_EQ(count(theirs.out, ": OK\n"), 3) << theirs.out;
    EXPECT_EQ(theirs.err, "");
  }
}

TEST(DigestorInterop, WeCheckTheLinesOfOtherTools) {
  NamedFiles f;
  const struct {
    std::vector<std::string> command;
    const char *algorithm;  // for the untagged lines, null for tagged ones
  } rows[] = {
      {{"sha256sum"}, "sha256"},         {{"md5sum"}, "md5"},
      {{"sha512sum"}, "sha512"},         {{"b2sum"}, "blake2b"},
      {{"sha256sum", "--tag"}, nullptr}, {{"sha1sum", "--tag"}, nullptr},
      {{"sha384sum", "--tag"}, nullptr}, {{"b2sum", "--tag"}, nullptr},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.command[0] + (r.command.size() > 1 ? " " + r.command[1] : ""));
    if (!installed(r.command[0])) {
      ADD_FAILURE() << r.command[0] << " is not installed";
      continue;
    }
    Outcome theirs = run_program(f.with_names(r.command), "", f.dir.path);
    ASSERT_EQ(theirs.status, 0);
    std::vector<std::string> check = {"-c", "--strict"};
    if (r.algorithm) check.insert(check.end(), {"-a", r.algorithm});
    EXPECT_EQ(run_tool("digestor", check, theirs.out, f.in), (Outcome{kAllOk, "", 0}));
  }
}

// The dgst command writes names as they are, so a line feed in a name
// breaks its line in two, and both halves are improper; the rest check.
TEST(DigestorInterop, WeCheckTheLinesOfOpenssl) {
  if (!installed("openssl")) GTEST_SKIP() << "openssl is not installed";
  NamedFiles f;
  for (const char *algorithm : {"-sha256", "-md5", "-sha512-256", "-sha3-256", "-blake2b512",
                                "-blake2s256", "-sha1", "-sha224"}) {
    SCOPED_TRACE(algorithm);
    Outcome theirs = run_program(f.with_names({"openssl", "dgst", algorithm}), "", f.dir.path);
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    EXPECT_EQ(run_tool("digestor", {"-c"}, theirs.out, f.in),
              (Outcome{"with space: OK\nback\\slash: OK\n",
                       "WARNING: 2 lines are improperly formatted\n", 0}));
  }
}

// One list of every shape: ours, untagged, tagged in both spacings.
TEST(DigestorInterop, MixedList) {
  if (!installed("sha256sum") || !installed("openssl")) GTEST_SKIP() << "tools missing";
  NamedFiles f;
  std::string list =
      run_tool("digestor", {"-a", "sha256", "with space", "back\\slash"}, "", f.in).out;
  list += run_program(f.with_names({"sha256sum"}), "", f.dir.path).out;
  list += run_program(f.with_names({"sha256sum", "--tag"}), "", f.dir.path).out;
  list +=
      run_program({"openssl", "dgst", "-sha256", "with space", "back\\slash"}, "", f.dir.path).out;
  EXPECT_EQ(run_tool("digestor", {"-c", "--strict", "-a", "sha256", "-j", "3"}, list, f.in),
            (Outcome{std::string("with space: OK\nback\\slash: OK\n") + kAllOk + kAllOk +
                         "with space: OK\nback\\slash: OK\n",
                     "", 0}));
}

// Lists of every line shape the common tools accept, each checked by the
// real tool and by us: the same verdicts on standard output, the same
// status. The messages on standard error differ by design.
TEST(DigestorInterop, EveryShapeTheyAcceptWeAccept) {
  TempDir dir;
  dir.write("a", "a");
  dir.write("b", "b");
  dir.write("log: 2024 md5", "a");
  RunOptions in;
  in.cwd = dir.path;
  const struct {
    const char *tool, *algorithm, *tag;
  } tools[] = {{"sha256sum", "sha256", "SHA256"}, {"md5sum", "md5", "MD5"}};
  for (const auto &t : tools) {
    SCOPED_TRACE(t.tool);
    if (!installed(t.tool)) {
      ADD_FAILURE() << t.tool << " is not installed";
      continue;
    }
    auto hex = [&](const std::string &name) {
      std::string line = run_program({t.tool, name}, "", dir.path).out;
      return line.substr(0, line.find(' '));
    };
    const std::string a = hex("a"), b = hex("b"), tag = t.tag;
    const std::vector<std::string> lists = {
        // Blanks before the line, untagged and tagged.
        "  " + a + "  a\n\t" + b + " *b\n",
        " \t" + tag + " (a) = " + a + "\n",
        // One blank, a tab, a tab and a space or a mode character.
        a + " a\n" + b + " b\n",
        a + "\ta\n",
        a + "\t a\n" + b + "\t*b\n",
        // After the first line's shape, the other is read its own way or
        // refused.
        a + " a\n" + b + "  b\n",
        a + "  a\n" + b + " b\n",
        // Any blanks around '=', or none.
        tag + " (a)=" + a + "\n" + tag + " (b)  =  " + b + "\n",
        tag + "(a)=" + a + "\n" + tag + " (b)\t=\t" + b + "\n",
        // A name that reads as one of our own lines, a name that is empty,
        // an escaped name, a digest of another file.
        a + "  log: 2024 md5\n",
        tag + " () = " + a + "\n" + a + "  a\n",
        "\\" + a + "  \\\\a\n" + b + "  a\n",
        // Near misses: a blank after the digest, a tab before '(', a
        // digest cut short.
        tag + " (a) = " + a + " \n" + a + "  a\n",
        tag + "\t(a) = " + a + "\n" + a + "  a\n",
        a.substr(2) + "  a\n" + a + "  a\n",
    };
    for (const std::string &list : lists) {
      Outcome theirs = run_program({t.tool, "-c"}, list, dir.path);
      Outcome ours = run_tool("digestor", {"-c", "-a", t.algorithm}, list, in);
      EXPECT_EQ(ours.out, theirs.out) << list;
      EXPECT_EQ(ours.status, theirs.status) << list << ours.err << theirs.err;
    }
  }
}

// blake3 against b3sum: random bytes of random lengths (from a fixed seed)
// around its chunk and piece sizes, in files and on standard input, at the
// digest's length and longer, with one job and with many.
TEST(DigestorInterop, Blake3AgainstB3sum) {
  if (!installed("b3sum")) {
    ADD_FAILURE() << "b3sum is not installed";
    return;
  }
  TempDir dir;
  std::mt19937_64 random(20261221);
  std::vector<size_t> lengths = {0, 1, 1023, 1024, 1025, 65536, (2 << 20) + 1, (3 << 20) + 12345};
  for (int i = 0; i < 16; i++) lengths.push_back(random() % 200000);
  lengths.push_back(random() % (9 << 20));
  std::vector<std::string> names;
  std::vector<std::string> contents;
  for (size_t n : lengths) {
    std::string bytes(n, '\0');
    for (char &c : bytes) c = char(random());
    names.push_back("r" + std::to_string(names.size()));
    dir.write(names.back(), bytes);
    contents.push_back(bytes);
  }
  auto with_names = [&](std::vector<std::string> args) {
    args.insert(args.end(), names.begin(), names.end());
    return args;
  };
  RunOptions in;
  in.cwd = dir.path;
  for (const char *length : {"32", "33", "64", "1000", "65536"}) {
    SCOPED_TRACE(std::string("-l ") + length);
    Outcome theirs = run_program(with_names({"b3sum", "-l", length}), "", dir.path);
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    for (const char *jobs : {"1", "4", "0"}) {
      EXPECT_EQ(
          run_tool("digestor",
                   with_names({"-a", "blake3", "--format=gnu", "-l", length, "-j", jobs}), "", in),
          theirs)
          << "-j " << jobs;
    }
  }
  for (size_t i : {size_t(0), size_t(3), size_t(7), lengths.size() - 1}) {
    EXPECT_EQ(run_tool("digestor", {"-a", "blake3", "--format=gnu"}, contents[i]),
              run_program({"b3sum"}, contents[i], dir.path))
        << lengths[i] << " bytes on standard input";
  }
}

// b3sum checks our gnu lines, names escaped as it escapes them, and we check
// its lines with -a blake3.
TEST(DigestorInterop, B3sumChecksOurLinesAndWeCheckTheirs) {
  if (!installed("b3sum")) {
    ADD_FAILURE() << "b3sum is not installed";
    return;
  }
  NamedFiles f;
  Outcome ours = run_tool("digestor", f.with_names({"-a", "blake3", "--format=gnu"}), "", f.in);
  ASSERT_EQ(ours.status, 0);
  Outcome theirs = run_program({"b3sum", "-c"}, ours.out, f.dir.path);
  EXPECT_EQ(theirs.status, 0) << theirs.out << theirs.err;
  EXPECT_EQ(count(theirs.out, ": OK\n"), 3) << theirs.out;
  EXPECT_EQ(theirs.err, "");
  Outcome lines = run_program(f.with_names({"b3sum"}), "", f.dir.path);
  ASSERT_EQ(lines.status, 0);
  EXPECT_EQ(lines.out, ours.out) << "the same lines both ways";
  for (const char *jobs : {"1", "3"}) {
    EXPECT_EQ(run_tool("digestor", {"-c", "--strict", "-a", "blake3", "-j", jobs}, lines.out, f.in),
              (Outcome{kAllOk, "", 0}));
  }
  // A changed digest fails with us as with b3sum.
  std::string bad = lines.out;
  char &digit = bad[bad.find("  with space") - 1];
  digit = digit == '0' ? '1' : '0';
  EXPECT_EQ(run_program({"b3sum", "-c"}, bad, f.dir.path).status, 1);
  EXPECT_EQ(run_tool("digestor", {"-c", "-a", "blake3"}, bad, f.in).status, 1);
}

// BLAKE2b of every length b2sum -l takes: its lists, tagged and untagged,
// check with us (the length from the tag, from -l or from the digits), and
// with a digest spoiled both tools give the same verdicts.
TEST(DigestorInterop, Blake2bOfEveryLength) {
  if (!installed("b2sum")) GTEST_SKIP() << "b2sum is not installed";
  TempDir dir;
  dir.write("a", "a");
  dir.write("b", "bb");
  RunOptions in;
  in.cwd = dir.path;
  for (int bits = 8; bits <= 512; bits += 8) {
    SCOPED_TRACE(bits);
    const std::string l = std::to_string(bits);
    const std::string untagged = run_program({"b2sum", "-l", l, "a", "b"}, "", dir.path).out;
    const std::string tagged = run_program({"b2sum", "-l", l, "--tag", "a", "b"}, "", dir.path).out;
    const Outcome ok = {"a: OK\nb: OK\n", "", 0};
    EXPECT_EQ(run_tool("digestor", {"-c", "--strict"}, tagged, in), ok) << tagged;
    EXPECT_EQ(run_tool("digestor", {"-c", "--strict", "-a", "blake2b"}, untagged, in), ok);
    EXPECT_EQ(
        run_tool("digestor", {"-c", "-a", "blake2b", "-l", std::to_string(bits / 8)}, untagged, in),
        ok);
    for (std::string list : {untagged, tagged}) {
      size_t end = list.find('\n');
      list[end - (list[0] == 'B' ? 1 : 4)] ^= 1;  // the last digit of a's digest
      Outcome theirs = run_program({"b2sum", "-c"}, list, dir.path);
      Outcome ours = run_tool("digestor", {"-c", "-a", "blake2b"}, list, in);
      EXPECT_EQ(ours.out, theirs.out) << list;
      EXPECT_EQ(ours.status, theirs.status) << list;
    }
  }
}
