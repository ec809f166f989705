// SPDX-License-Identifier: MIT
// I/O faults and resource bounds, for every tool: a failed write never ends
// in status 0, read errors and missing or unreadable files are reported in
// one line, memory exhaustion ends in order, and memory use stays bounded by
// what a run must hold rather than by the size of its input.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/unit/der_bytes.h"

namespace {

std::string repeat(const std::string &s, size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (size_t i = 0; i < n; i++) r += s;
  return r;
}

// Writes `chunk()` to a file until it holds at least `size` bytes, so that
// the test process itself stays small while the tool reads a large input.
std::string write_large(const TempDir &dir, const std::string &name, size_t size,
                        const std::function<std::string()> &chunk) {
  std::string path = dir.file(name);
  std::ofstream f(path, std::ios::binary);
  for (size_t written = 0; written < size;) {
    std::string c = chunk();
    f << c;
    written += c.size();
  }
  return path;
}

std::string key_pem() {
  return read_file(data_path("keys/rsa1024.pem"));
}

std::vector<std::string> many_files() {
  std::vector<std::string> args = {"-a", "sha256"};
  for (int i = 0; i < 2000; i++) args.push_back("/dev/null");
  return args;
}

enum class Fault { DevFull, Closed, BrokenPipe };

struct OutputCase {
  const char *tool;
  std::vector<std::string> args;
  const std::string *input;
  Fault fault;
  std::string err;
};

RunOptions fault_options(Fault fault) {
  RunOptions o;
  switch (fault) {
    case Fault::DevFull:
      o.stdout_mode = StdoutMode::DevFull;
      break;
    case Fault::Closed:
      o.stdout_mode = StdoutMode::Closed;
      break;
    case Fault::BrokenPipe:
      o.stdout_limit = 1000;
      o.ignore_sigpipe = true;
      break;
  }
  return o;
}

TEST(Faults, FailedOutputIsReportedAndNeverSucceeds) {
  const std::string none, small_item = "(a)", abc = "abc", key = key_pem();
  // Enough output that a reader that stops early leaves the tool still
  // writing. (Local, so that the measuring tests below fork from a small
  // process.)
  const std::string many_items = repeat("(a b c)\n", 300000), many_keys = repeat(key, 400);
  const std::string nospace = "No space left on device", badfd = "Bad file descriptor",
                    pipe = "Broken pipe";
  const std::vector<OutputCase> cases = {
      {"treeform", {}, &small_item, Fault::DevFull, "Final fflush failed: " + nospace + ".\n"},
      {"treeform", {}, &small_item, Fault::Closed, "Final fflush failed: " + badfd + ".\n"},
      {"treeform", {}, &many_items, Fault::DevFull, "Write failed: " + nospace + "\n"},
      {"treeform", {}, &many_items, Fault::BrokenPipe, "Write failed: " + pipe + "\n"},
      {"treeform",
       {"-s", "transport"},
       &many_items,
       Fault::BrokenPipe,
       "Write failed: " + pipe + "\n"},
      {"treeform", {"--hash"}, &many_items, Fault::BrokenPipe, "Write failed: " + pipe + "\n"},
      {"treeform", {"--help"}, &none, Fault::DevFull, "Write failed: " + nospace + "\n"},
      {"treeform", {"--help"}, &none, Fault::Closed, "Write failed: " + badfd + "\n"},
      {"treeform", {"--version"}, &none, Fault::DevFull, "Write failed: " + nospace + "\n"},
      {"keyport", {}, &key, Fault::DevFull, "Write failed: " + nospace + ".\n"},
      {"keyport", {}, &key, Fault::Closed, "Write failed: " + badfd + ".\n"},
      {"keyport", {}, &many_keys, Fault::BrokenPipe, "Write failed: " + pipe + ".\n"},
      {"keyport", {"--help"}, &none, Fault::DevFull, "Write failed: " + nospace + ".\n"},
      {"keyport", {"-V"}, &none, Fault::Closed, "Write failed: " + badfd + ".\n"},
      {"digestor", {"-a", "sha1"}, &abc, Fault::DevFull, "Write failed: " + nospace + "\n"},
      {"digestor", {"-a", "sha1"}, &abc, Fault::Closed, "Write failed: " + badfd + "\n"},
      {"digestor", many_files(), &none, Fault::BrokenPipe, "Write failed: " + pipe + "\n"},
      {"digestor", {"--list"}, &none, Fault::DevFull, "Write failed: " + nospace + "\n"},
      {"digestor", {"--help"}, &none, Fault::Closed, "Write failed: " + badfd + "\n"},
      {"randspout", {"1"}, &none, Fault::DevFull, ""},
      {"randspout", {"1"}, &none, Fault::Closed, ""},
      {"randspout", {"1"}, &none, Fault::BrokenPipe, ""},
  };
  for (const OutputCase &c : cases) {
    Outcome o = run_tool(c.tool, c.args, *c.input, fault_options(c.fault));
    std::string args;
    for (size_t i = 0; i < c.args.size() && i < 3; i++) args += " " + c.args[i];
    SCOPED_TRACE(std::string(c.tool) + args + ", fault " + std::to_string(int(c.fault)));
    EXPECT_EQ(o.err, c.err) << o;
    EXPECT_EQ(o.status, 1) << o;
  }
}

// A tool started with standard input or error closed: the first file it
// opens must not take the descriptor's number, or reading standard input
// reads that file (a wrong digest, a false OK), and messages go into it.
// Standard input stays closed to reads and standard error to writes.
TEST(Faults, ClosedStandardDescriptorsStayClosed) {
  TempDir dir;
  const std::string z = dir.write("z", "z"), key = dir.write("key.pem", key_pem());
  const std::string empty_list =
      dir.write("list", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  -\n");
  const std::string converted = run_tool("keyport", {key}).out;
  const std::string z_line = run_tool("digestor", {"-a", "sha256", z}).out;
  const std::string badfd = "Bad file descriptor";
  const struct {
    const char *tool;
    std::vector<std::string> args;
    int closed;
    Outcome want;
  } rows[] = {
      {"digestor",
       {"-a", "sha256", "-j", "4", z, "-"},
       0,
       {z_line, "Reading standard input failed: " + badfd + "\n", 1}},
      {"digestor",
       {"-a", "sha256", z, "-"},
       0,
       {z_line, "Reading standard input failed: " + badfd + "\n", 1}},
      {"digestor",
       {"-a", "sha256", "-c", empty_list},
       0,
       {"-: FAILED open or read\n",
        "Reading standard input failed: " + badfd + "\nWARNING: 1 listed file could not be read\n",
        1}},
      {"digestor", {"-a", "sha256", z, "missing"}, 2, {z_line, "", 1}},
      {"keyport", {}, 0, {"", "Read failed: " + badfd + "\n", 1}},
      {"keyport", {key, "missing"}, 2, {converted, "", 1}},
      {"treeform", {}, 0, {"", "Read error: " + badfd + "\n", 1}},
      {"treeform", {"-s", "bogus"}, 2, {"", "", 1}},
      {"randspout", {"1", "2"}, 2, {"", "", 1}},
  };
  for (const auto &r : rows) {
    Outcome o = run_child(
        [&] {
          close(r.closed);
          exec_tool(r.tool, r.args);
        },
        "");
    EXPECT_EQ(o, r.want) << r.tool << " with descriptor " << r.closed << " closed";
  }
}

TEST(Faults, ReadErrorsAndMissingFiles) {
  TempDir dir;
  std::string key = dir.write("key.pem", key_pem());
  RunOptions from_dir;
  from_dir.stdin_path = dir.path;
  struct Case {
    const char *tool;
    std::vector<std::string> args;
    const RunOptions &options;
    Outcome expected;
  };
  const RunOptions plain;
  const std::string missing = dir.file("missing");
  const std::vector<Case> cases = {
      {"treeform", {}, from_dir, {"", "Read error: Is a directory\n", 1}},
      {"keyport", {}, from_dir, {"", "Read failed: Is a directory\n", 1}},
      {"keyport", {"--private-rsa-key"}, from_dir, {"", "Read failed: Is a directory\n", 1}},
      {"keyport", {key, dir.path}, plain, {"", "Read failed: Is a directory\n", 1}},
      {"keyport",
       {missing},
       plain,
       {"", "Failed to open `" + missing + "': No such file or directory.\n", 1}},
      {"digestor",
       {"-a", "md5"},
       from_dir,
       {"", "Reading standard input failed: Is a directory\n", 1}},
      {"digestor",
       {"-a", "md5", missing},
       plain,
       {"", "Cannot open `" + missing + "': No such file or directory\n", 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tool);
    Outcome o = run_tool(c.tool, c.args, "", c.options);
    // keyport writes the first key before it meets the directory.
    if (c.args.size() == 2 && c.args[1] == dir.path) o.out.clear();
    EXPECT_EQ(o, c.expected);
  }
}

TEST(Faults, UnreadableFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  std::string locked = dir.write("locked", key_pem());
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  RunOptions nobody;
  nobody.unprivileged = true;
  if (run_tool("digestor", {"--version"}, "", nobody).status != 0)
    GTEST_SKIP() << "the tools cannot be run as nobody from this build directory";
  EXPECT_EQ(run_tool("keyport", {locked}, "", nobody),
            (Outcome{"", "Failed to open `" + locked + "': Permission denied.\n", 1}));
  EXPECT_EQ(run_tool("digestor", {"-a", "md5", locked}, "", nobody),
            (Outcome{"", "Cannot open `" + locked + "': Permission denied\n", 1}));
}

TEST(Bounds, AtomLargerThanTheAddressSpace) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  TempDir dir;
  // A 64 MiB atom needs a 64 MiB buffer in a 48 MiB address space.
  std::string atom = write_large(dir, "atom", 64 << 20, [first = true]() mutable {
    std::string c = first ? "67108864:" : "";
    first = false;
    return c + std::string(1 << 20, 'x');
  });
  RunOptions limited;
  limited.stdin_path = atom;
  limited.address_space_limit = 48L << 20;
  EXPECT_EQ(run_tool("treeform", {}, "", limited), (Outcome{"", "Virtual memory exhasuted.\n", 1}));
}

// The tools' own exhaustion paths (treeform's list stack, keyport's block
// buffer) end like any other fatal error: the message and status 1, never
// a signal.
TEST(Bounds, ExhaustedMemoryEndsWithStatusOne) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  TempDir dir;
  std::string deep = write_large(dir, "deep", 16 << 20, [] { return std::string(1 << 20, '('); });
  std::string block = write_large(dir, "block", 64 << 20, [first = true]() mutable {
    std::string c = first ? "-----BEGIN RSA PRIVATE KEY-----\n" : "";
    first = false;
    return c + repeat(std::string(63, 'A') + "\n", 1 << 14);
  });
  const struct {
    const char *tool, *option;  // treeform's --hash writes nothing before the end
    std::string input;
  } cases[] = {{"treeform", "--hash", deep}, {"keyport", "--", block}};
  for (const auto &c : cases) {
    RunOptions limited;
    limited.stdin_path = c.input;
    limited.address_space_limit = 48L << 20;
    EXPECT_EQ(run_tool(c.tool, {c.option}, "", limited),
              (Outcome{"", "Virtual memory exhausted.\n", 1}))
        << c.tool;
  }
}

// A comment the output drops is passed over, not held: 64 MiB of it in a
// 48 MiB address space.
TEST(Bounds, DroppedCommentIsNotHeld) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  TempDir dir;
  std::string comment = write_large(dir, "comment", 64 << 20, [first = true]() mutable {
    std::string c = first ? "(a) ;" : "";
    first = false;
    return c + std::string(1 << 20, 'c');
  });
  {
    std::ofstream f(comment, std::ios::binary | std::ios::app);
    f << "\n(b)";
  }
  RunOptions limited;
  limited.stdin_path = comment;
  limited.address_space_limit = 48L << 20;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-s", "canonical"}, "(1:a)(1:b)"},
      {{"-s", "transport"}, "{KDE6YSk=}\n{KDE6Yik=}\n"},
      // Digests of "(1:a)" and "(1:b)", made with Python's hashlib.
      {{"--hash"},
       "b24dd19b78abb917b5c3618fa2e0a4f84eb3d15c\n7491c04a8f81a76913cc61094d88cd40083d9bae\n"},
      // Of "(a)" and "(b)": advanced text keeps comments inside lists, but
      // a digest has no place for one outside them.
      {{"--hash", "-s", "advanced"},
       "1ca0792d058b66b804e3d60434c21c58281713ee\nfa7ecf0691eea7d0a0d34abc1477c8afd394175b\n"},
  };
  const std::string combining = "treeform: Combining --hash and -s usually makes no sense.\n";
  for (const auto &[args, out] : cases) {
    EXPECT_EQ(run_tool("treeform", args, "", limited),
              (Outcome{out, args.size() == 3 ? combining : "", 0}))
        << args[0];
  }
}

// When the list stack cannot grow, what was converted before still goes
// out, as before every other fatal error: the first expression and every
// "(" up to the level that found no memory, where the stack held 64 levels
// doubled some number of times.
TEST(Bounds, ExhaustedListStackHandsOnTheOutputFirst) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  TempDir dir;
  std::string deep = write_large(dir, "deep", 16 << 20, [first = true]() mutable {
    std::string c = first ? "(a)" : "";
    first = false;
    return c + std::string(1 << 20, '(');
  });
  RunOptions limited;
  limited.stdin_path = deep;
  limited.address_space_limit = 48L << 20;
  Outcome o = run_tool("treeform", {}, "", limited);
  EXPECT_EQ(o.err, "Virtual memory exhausted.\n");
  EXPECT_EQ(o.status, 1);
  ASSERT_TRUE(o.out.starts_with("(a)\n")) << o.out.substr(0, 10);
  size_t opened = o.out.size() - 4;
  EXPECT_EQ(o.out.find_first_not_of('(', 4), std::string::npos);
  size_t levels = opened - 1;
  EXPECT_TRUE(levels >= 64 && levels % 64 == 0 && ((levels / 64) & (levels / 64 - 1)) == 0)
      << opened;
}

// Peak resident set of one run, in bytes, with its output discarded.
long peak_rss(const char *tool, const std::vector<std::string> &args, const std::string &input_path,
              Outcome *outcome = nullptr) {
  struct rusage usage = {};
  RunOptions o;
  o.stdin_path = input_path;
  o.stdout_mode = StdoutMode::File;
  o.stdout_path = "/dev/null";
  o.usage = &usage;
  Outcome result = run_tool(tool, args, "", o);
  EXPECT_EQ(result.status, 0) << result;
  if (outcome) *outcome = result;
  return usage.ru_maxrss * 1024L;
}

TEST(Bounds, TreeformMemoryDoesNotGrowWithTheInput) {
  if (sanitized_build()) GTEST_SKIP() << "resident sizes mean nothing under ASan";
  TempDir dir;
  std::string items = repeat("(a (b \"c d\") #00ff# [h]x)\n", 1 << 14);
  std::string input = write_large(dir, "items", 64 << 20, [&] { return items; });
  for (const char *syntax : {"advanced", "transport"}) {
    SCOPED_TRACE(syntax);
    EXPECT_LT(peak_rss("treeform", {"-s", syntax}, input), 16L << 20);
  }
  EXPECT_LT(peak_rss("treeform", {"--hash"}, input), 16L << 20);
}

TEST(Bounds, TreeformMemoryIsLinearInNestingDepth) {
  if (sanitized_build()) GTEST_SKIP() << "resident sizes mean nothing under ASan";
  TempDir dir;
  auto nested = [&](size_t depth) {
    std::string name = "nested" + std::to_string(depth);
    std::ofstream(dir.file(name), std::ios::binary)
        << std::string(depth, '(') << "a" << std::string(depth, ')');
    return dir.file(name);
  };
  std::string shallow = nested(1000), deep = nested(1000000);
  for (const char *syntax : {"advanced", "canonical", "transport"}) {
    SCOPED_TRACE(syntax);
    long base = peak_rss("treeform", {"-s", syntax}, shallow);
    long peak = peak_rss("treeform", {"-s", syntax}, deep);
    EXPECT_LT((peak - base) / 999000.0, 100.0) << "bytes per level";
  }
}

TEST(Bounds, KeyportMemoryFollowsTheLargestBlock) {
  if (sanitized_build()) GTEST_SKIP() << "resident sizes mean nothing under ASan";
  TempDir dir;
  std::string keys = repeat(key_pem(), 256);
  std::string stream = write_large(dir, "keys", 64 << 20, [&] { return keys; });
  long small_blocks = peak_rss("keyport", {}, stream);
  EXPECT_LT(small_blocks, 16L << 20);

  // The same stream with one 16 MiB block in the middle (skipped, with a
  // message): the buffer must hold it whole, and little more.
  std::string with_big = dir.file("big");
  {
    std::ofstream f(with_big, std::ios::binary);
    std::string line = std::string(76, 'A') + "\n";
    for (int i = 0; i < 128; i++) f << keys;
    f << "-----BEGIN CERTIFICATE-----\n"
      << repeat(line, (16 << 20) / line.size()) << "-----END CERTIFICATE-----\n";
    for (int i = 0; i < 128; i++) f << keys;
  }
  Outcome o;
  long big_block = peak_rss("keyport", {}, with_big, &o);
  std::string pem = key_pem();
  size_t blocks_before = 128 * 256,
         lines_before =
             blocks_before * static_cast<size_t>(std::count(pem.begin(), pem.end(), '\n'));
  EXPECT_EQ(o.err,
            "Ignoring unsupported object type `CERTIFICATE'.\nkeyport: in standard input, block " +
                std::to_string(blocks_before + 1) + " at line " + std::to_string(lines_before + 1) +
                "\n");
  EXPECT_LT(big_block - small_blocks, 2 * (16L << 20));
}

// An INTEGER of `bits` one bits, minus `less` (which only touches the last byte).
std::string ones(size_t bits, uint8_t less = 0) {
  std::string contents =
      bits % 8 ? std::string(1, static_cast<char>((1 << bits % 8) - 1)) : std::string(1, '\0');
  contents += std::string(bits / 8, '\xff');
  contents.back() = static_cast<char>(0xff - less);
  return tlv(0x02, contents);
}

// Unencrypted PKCS#8 DSA keys need y = g^x mod p computed, whose cost grows
// with the cube of the key's size: parameters larger than any DSA key in use
// are refused rather than computed for hours.
TEST(Bounds, KeyportRefusesDsaParametersBeyondAnyKeyInUse) {
  auto key = [](const std::string &p, size_t q_bits) {
    std::string params = der_seq({p, ones(q_bits), der_int("02")});
    return der_seq(
        {der_int("00"), der_seq({der_oid("2A8648CE380401"), params}), tlv(0x04, ones(q_bits, 1))});
  };
  // The largest key read: p = q 2^15872 + 1 of 16384 bits, so that q, of
  // 512 bits, divides p - 1.
  std::string q512 = ones(512).substr(2);  // the contents of its INTEGER
  std::string p = q512 + std::string(15872 / 8, '\0');
  p.back() = 1;
  const Outcome refused = {"", "PrivateKeyInfo: Invalid DSA key.\nkeyport: in standard input\n", 1};
  Outcome largest = run_tool("keyport", {"--private-key-info"}, key(tlv(0x02, p), 512));
  EXPECT_EQ(largest.status, 0) << largest;
  EXPECT_TRUE(largest.out.starts_with("(11:private-key(3:dsa(1:p2049:")) << largest;
  EXPECT_EQ(run_tool("keyport", {"--private-key-info"}, key(ones(16385), 512)), refused);
  EXPECT_EQ(run_tool("keyport", {"--private-key-info"}, key(ones(3072), 513)), refused);
}

}  // namespace
