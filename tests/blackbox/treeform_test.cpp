// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace {

using Args = std::vector<std::string>;

Outcome treeform(const Args &args, const std::string &input = "", const RunOptions &options = {}) {
  return run_tool("treeform", args, input, options);
}

Outcome ok(const std::string &out) {
  return Outcome{out, "", 0};
}
Outcome fails(const std::string &err, const std::string &out = "") {
  return Outcome{out, err, 1};
}
// The line after a message about the input: where it was found.
std::string at(uint64_t line, uint64_t column, uint64_t byte) {
  return "treeform: at line " + std::to_string(line) + ", column " + std::to_string(column) +
         " (byte " + std::to_string(byte) + " of the input)\n";
}

// Digests of the canonical forms, made once with Python's hashlib.
const std::string sha256_3abc = "c2e56f541cc9262fdcafcb7a6f5e79bfe2b3771e9b14d916ab02b4505fde1f99";
const std::string sha256_1a = "e4eff4a2db39e6b96836fac9d8717537a467e9a3005841f1d4c43c25b299b676";
const std::string sha1_1a = "b24dd19b78abb917b5c3618fa2e0a4f84eb3d15c";
const std::string sha1_1b = "7491c04a8f81a76913cc61094d88cd40083d9bae";
const std::string sha1_advanced_a = "1ca0792d058b66b804e3d60434c21c58281713ee";  // of "(a)"
const std::string md5_1a = "c3806ab9af817a32409e3ced7ee44132";
// SHA-1 of the text that the syntax named writes for an expression, without
// the line feed that ends it.
const std::string sha1_advanced_ab = "944941e951efa346751ba7e6921a95c14832aaa9";  // "(ab)"
const std::string sha1_advanced_abcd =
    "b63164f63fd55aa29c60236101a8ef97f6aa0c9f";  // "(a b\n   c\n   d)"
const std::string sha1_transport_2ab = "9a4efaffa0352eae579279a1c54f51f43025ef3f";  // "{KDI6YWIp}"
// "{KDM6YWJjMzp\n kZWYp}": f5d32e6780c6dcd2a59b0d6a62d7d78dfec92c02
const std::string sha1_hex_atoms = "0953bbd873c39e1aac34177a4bc8d51723dd024d";  // "(#00ff# b\n c)"
const std::string sha1_comment_first =
    "2d6f01103ceff9558aa2eea26300fa97ad6bbf66";  // "(;note\n a\n b)"

// The help text as released, one golden file per tool.
const std::string help_text = read_file(data_path("help/treeform.txt"));

struct Case {
  Args args;
  std::string input;
  Outcome expected;
};

void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += " " + a;
    EXPECT_EQ(treeform(c.args, c.input), c.expected) << "treeform" << shown << " <<< " << c.input;
  }
}

TEST(Treeform, HelpAndVersion) {
  run_cases({
      {{"--help"}, "", ok(help_text)},
      // Help ends the run at once, before later options are looked at.
      {{"--help", "-w", "bad"}, "", ok(help_text)},
      {{"-V"}, "", ok("treeform (corvane 2.7)\n")},
      {{"--version"}, "(a)", ok("treeform (corvane 2.7)\n")},
  });
}

TEST(Treeform, CommandLineMessages) {
  const std::string no_args = "treeform: Command line takes no arguments, only options.\n";
  const std::string syntaxes = "Available syntax variants: advanced, transport, canonical\n";
  run_cases({
      {{"input.sexp"}, "(a)", fails(no_args)},
      // The hash name must be attached with "=".
      {{"--hash", "sha256"}, "(a)", fails(no_args)},
      {{"-w", ""}, "", fails("treeform: Invalid width `'.\n")},
      {{"-w", "12x"}, "", fails("treeform: Invalid width `12x'.\n")},
      {{"-w", "-1"}, "", fails("treeform: Invalid width `-1'.\n")},
      {{"--width=0x"}, "", fails("treeform: Invalid width `0x'.\n")},
      // Held in 32 bits: larger values are refused rather than cut down.
      {{"-w", "2147483648"}, "", fails("treeform: Invalid width `2147483648'.\n")},
      {{"-w", "4294967368"}, "", fails("treeform: Invalid width `4294967368'.\n")},
      {{"-w", "99999999999999999999"},
       "",
       fails("treeform: Invalid width `99999999999999999999'.\n")},
      {{"-s", "bogus"}, "", fails(syntaxes)},
      {{"--syntax=Advanced"}, "", fails(syntaxes)},
      {{"--hash=SHA1"}, "", fails("treeform: Unknown hash algorithm `SHA1'\n")},
      {{"--raw-hash=sha3-256"}, "", fails("treeform: Unknown hash algorithm `sha3-256'\n")},
      {{"--hash="}, "", fails("treeform: Unknown hash algorithm `'\n")},
      // getopt_long's own diagnostics, and nothing added.
      {{"--bogus"}, "", fails("treeform: unrecognized option '--bogus'\n")},
      {{"-x"}, "", fails("treeform: invalid option -- 'x'\n")},
      {{"-s"}, "", fails("treeform: option requires an argument -- 's'\n")},
      {{"--width"}, "", fails("treeform: option '--width' requires an argument\n")},
      {{"--once=yes"}, "", fails("treeform: option '--once' doesn't allow an argument\n")},
  });
}

TEST(Treeform, HashAndSyntaxOrder) {
  const std::string warning = "treeform: Combining --hash and -s usually makes no sense.\n";
  run_cases({
      // --hash after -s silently makes the syntax canonical.
      {{"-s", "advanced", "--hash"}, "(a)", ok(sha1_1a + "\n")},
      // -s after --hash warns and changes the syntax: advanced text is hashed.
      {{"--hash", "-s", "advanced"}, "(a)", Outcome{sha1_advanced_a + "\n", warning, 0}},
      {{"--hash=sha256", "-s", "canonical"}, "(a)", Outcome{sha256_1a + "\n", warning, 0}},
      // Each digest is of the text -s writes for the expression, layout and
      // coded lines included, without its final line feed; nothing else is
      // written.
      {{"--hash", "-s", "advanced"}, "(a b c d)", Outcome{sha1_advanced_abcd + "\n", warning, 0}},
      {{"--raw-hash", "-s", "transport"}, "(2:ab)", Outcome{sha1_transport_2ab + "\n", warning, 0}},
      // The width breaks the hashed text's coded lines and the digest line.
      {{"--hash", "-s", "transport", "-w", "12"},
       "(3:abc 3:def)",
       Outcome{"f5d32e6780c6\ndcd2a59b0d6a\n62d7d78dfec9\n2c02\n", warning, 0}},
      {{"--hash", "-s", "hex"}, "(|AP8=| b c)", Outcome{sha1_hex_atoms + "\n", warning, 0}},
      // One line per expression: top-level comments give none.
      {{"--hash", "-s", "advanced"},
       "(2:ab);x\n(a b c d) ;y\n(;note\na b)",
       Outcome{sha1_advanced_ab + "\n" + sha1_advanced_abcd + "\n" + sha1_comment_first + "\n",
               warning, 0}},
      // The warning comes before the syntax is checked.
      {{"--hash", "-s", "bogus"},
       "(a)",
       fails(warning + "Available syntax variants: advanced, transport, canonical\n")},
  });
}

TEST(Treeform, Conversions) {
  run_cases({
      {{}, "(a (b c d) e)", ok("(a (b c\n      d)\n   e)\n")},
      {{}, "(;note\na b)", ok("(;note\n a\n b)\n")},
      {{}, "(a ;x\n)", ok("(a ;x\n   )\n")},
      {{}, "(a)(b)", ok("(a)\n(b)\n")},
      {{"-s", "canonical"}, "(a)(b)", ok("(1:a)(1:b)")},
      {{"-s", "transport"}, "(a)", ok("{KDE6YSk=}\n")},
      {{"-s", "transport"}, "(a (b))", ok("{KDE6YSgxOmIpKQ==}\n")},
      {{"--syntax=hex"}, "(\"a b\" |AP8=| [x]y)", ok("(\"a b\" #00ff#\n       [x]y)\n")},
      {{}, "(\"a b\" #00ff# [x]y)", ok("(\"a b\" |AP8=|\n       [x]y)\n")},
      {{}, "[text]x", ok("[text]x\n")},
      // Octal escapes: three digits, at most 0377, make one byte.
      {{"-s", "canonical"},
       "(\"Zo\\353\" 3\"\\001\\89\")",
       ok("(3:Zo\xeb"
          "3:\x01"
          "89)")},
      {{"-s", "canonical"}, "[text]x", ok("[4:text]1:x")},
      {{}, "(\"\" \"123\" \"a\\tb\")", ok("(\"\" \"123\"\n    \"a\\tb\")\n")},
      // The hex flag, once set, stays set.
      {{"-s", "hex", "-s", "advanced"}, "|/w==|", ok("#ff#\n")},
      {{"-s", "hex", "-s", "canonical"}, "|/w==|", ok("1:\xff")},
      {{"-s", "canonical"}, "{KDE6YSk=} 3:abc", ok("(1:a)3:abc")},
      // Empty input, or white space only: nothing written.
      {{}, "", ok("")},
      {{}, " \n\t", ok("")},
      {{"-s", "transport"}, "", ok("")},
      {{"--hash"}, "", ok("")},
  });
}

// A comment outside every list is no expression: advanced output keeps it on
// a line of its own, other outputs and digests leave it out.
TEST(Treeform, TopLevelComment) {
  run_cases({
      {{}, ";c\n(a)", ok(";c\n(a)\n")},
      {{}, "(a);c", ok("(a)\n;c\n")},
      {{"-s", "hex"}, ";c\r\n;d", ok(";c\r\n;d\n")},
      {{"-s", "canonical"}, ";c\n(a)", ok("(1:a)")},
      {{"-s", "transport"}, ";c\n(a);d", ok("{KDE6YSk=}\n")},
      {{"--hash"}, ";c\n(a)", ok(sha1_1a + "\n")},
      {{"--hash"}, "(a);c\n;d\n(b)", ok(sha1_1a + "\n" + sha1_1b + "\n")},
      // Comments alone: nothing to write but in advanced output.
      {{"-s", "transport"}, ";c\n", ok("")},
      {{"--hash"}, ";c", ok("")},
      {{}, ";c", ok(";c\n")},
  });
}

TEST(Treeform, Digests) {
  run_cases({
      {{"--hash=sha256"}, "(3:abc)", ok(sha256_3abc + "\n")},
      {{"--hash"}, "(a) (b)", ok(sha1_1a + "\n" + sha1_1b + "\n")},
      {{"--raw-hash=md5"}, "(a)", ok(md5_1a + "\n")},
      {{"--hash=sha1", "-w", "16"},
       "(a)",
       ok(sha1_1a.substr(0, 16) + "\n" + sha1_1a.substr(16, 16) + "\n" + sha1_1a.substr(32) +
          "\n")},
      // Any syntax the reader knows gives the same canonical form.
      {{"--hash"}, "(1:a)", ok(sha1_1a + "\n")},
      {{"--hash"}, "{KDE6YSk=}", ok(sha1_1a + "\n")},
  });
}

// Every hash of the library, against digests made once by Python's hashlib
// and b3sum (tests/data/treeform_digests.py).
TEST(Treeform, EveryLibraryHash) {
  std::istringstream fixture(read_file(data_path("treeform_digests.txt")));
  std::string name, digest;
  int seen = 0;
  while (fixture >> name >> digest) {
    seen++;
    EXPECT_EQ(treeform({"--hash=" + name, "-w", "0"}, "(abc (b c) [text/plain]hello)"),
              ok(digest + "\n"))
        << name;
    // Digests longer than the width take more than one line.
    std::string lines;
    for (size_t at = 0; at < digest.size(); at += 72) lines += digest.substr(at, 72) + "\n";
    EXPECT_EQ(treeform({"--raw-hash=" + name}, "(3:abc(1:b1:c)[10:text/plain]5:hello)"), ok(lines))
        << name;
  }
  EXPECT_EQ(seen, 16);
}

TEST(Treeform, Once) {
  run_cases({
      {{"--once"}, "", fails("treeform: No input expression.\n")},
      {{"--once"}, "  \n", fails("treeform: No input expression.\n")},
      // The next item is parsed but not converted.
      {{"--once"}, "(a)(b", ok("(a)\n")},
      {{"--once"}, "(a))", fails("Unmatched end of list.\n" + at(1, 4, 3), "(a)\n")},
      // It stops after the first expression, not at a comment before it.
      {{"--once"}, "; c\n(a)(b)", ok("; c\n(a)\n")},
      {{"--once", "-s", "canonical"}, "; c\n(a)(b)", ok("(1:a)")},
      {{"--once", "--hash"}, ";c\n(a)(b)", ok(sha1_1a + "\n")},
      {{"--once", "--hash"}, "(a)(b)", ok(sha1_1a + "\n")},
      {{"--once"}, ";c\n;d", fails("treeform: No input expression.\n", ";c\n;d\n")},
      {{"--once", "-s", "canonical"}, ";c\n", fails("treeform: No input expression.\n")},
  });
}

TEST(Treeform, Width) {
  const std::string atom = "|" + std::string(80, 'A') + "|";  // 60 zero bytes
  auto lines = [](int first, int rest) {
    std::string text = "|" + std::string(first, 'A');
    for (int left = 80 - first; left > 0; left -= rest)
      text += "\n " + std::string(std::min(left, rest), 'A');
    return text + "|\n";
  };
  run_cases({
      {{}, atom, ok(lines(71, 71))},
      {{"-w", "0"}, atom, ok(atom + "\n")},
      {{"-w", "0x40"}, atom, ok(lines(63, 63))},
      // Octal 8; a line still holds 10 text bytes after the indentation.
      {{"-w", "010"}, atom, ok(lines(10, 10))},
      {{"--width=2147483647"}, atom, ok(atom + "\n")},
      {{"-s", "transport", "-w", "20"}, "(3:abc 3:def)", ok("{KDM6YWJjMzpkZWYp}\n")},
      {{"-s", "transport", "-w", "12"}, "(3:abc 3:def)", ok("{KDM6YWJjMzp\n kZWYp}\n")},
  });
}

TEST(Treeform, OutputFailures) {
  RunOptions full;
  full.stdout_mode = StdoutMode::DevFull;
  // Small output stays buffered until the final flush.
  EXPECT_EQ(treeform({}, "(a)", full), fails("Final fflush failed: No space left on device.\n"));
  // Large output fails while it is written.
  EXPECT_EQ(treeform({}, "\"" + std::string(100000, 'x') + "\"", full),
            fails("Write failed: No space left on device\n"));
  RunOptions closed;
  closed.stdout_mode = StdoutMode::Closed;
  EXPECT_EQ(treeform({"--lock"}, "(a)", closed),
            fails("Locking output file failed: Bad file descriptor\n"));
}

TEST(Treeform, ReaderErrorsEndTheRunAfterEarlierOutput) {
  run_cases({
      {{}, "(a) )", fails("Unmatched end of list.\n" + at(1, 5, 4), "(a)\n")},
      {{}, "(a) (b", fails("Unexpected end of file.\n" + at(1, 7, 6), "(a)\n(b")},
      // An octal digit that begins no escape of at most 0377 is refused
      // where it is read.
      {{}, "(a) \"\\400\"", fails("Invalid escape sequence.\n" + at(1, 7, 6), "(a)\n")},
      {{}, "(a) \"\\12\"", fails("Invalid escape sequence.\n" + at(1, 9, 8), "(a)\n")},
  });
}

// The canonical form of an input equals the canonical form of its advanced,
// hexadecimal and transport output.
TEST(Treeform, RoundTripThroughEveryOutputSyntax) {
  std::string binary;
  for (int i = 0; i < 256; i++) binary += static_cast<char>(i);
  std::string long_binary;
  while (long_binary.size() < 70000) long_binary += binary;
  const std::string inputs[] = {
      "abc",
      "\"\"",
      "0:",
      "\"123\"",
      "\"a b\\t\\n\\r\\f\\b\\\\\\\"\"",
      "3:a)c",
      "#616263#",
      "|YWJj|",
      "4#00ff7f0b#",
      "2|YWI=|",
      "3\"a\\nb\"",
      "[text/plain]\"hello world\"",
      "[#ff#]|AAEC|",
      "(a (b (c d) e) f)",
      "(((())) () (()))",
      "(a [h]b (c [\"\"]\"\") 1:\x01 \"x\")",
      "{KDE6YSk=}",
      "(a {KDE6Yik=} c)",
      "(" + std::to_string(binary.size()) + ":" + binary + ")",
      // Long coded atoms that wrap at the width, at the top level and nested.
      "|" + std::string(400, 'Q') + "|",
      "(key (value #" + std::string(300, 'f') + "#) |" + std::string(200, '/') + "|)",
      "(a)(b (c))d",
      // Atoms longer than the input stream's buffer, in each input form.
      "(a " + std::to_string(long_binary.size()) + ":" + long_binary + " b)",
      "|" + std::string(100000, 'Q') + "|",
      "(#" + std::string(140000, 'e') + "# \"" + std::string(70000, 'q') + "\")",
  };
  for (const std::string &input : inputs) {
    Outcome canonical = treeform({"-s", "canonical"}, input);
    ASSERT_EQ(canonical.status, 0) << input << " " << canonical;
    for (const char *syntax : {"advanced", "hex", "transport"}) {
      for (const char *width : {"72", "0", "11"}) {
        Outcome converted = treeform({"-s", syntax, "-w", width}, input);
        ASSERT_EQ(converted.status, 0) << syntax << " " << input << " " << converted;
        EXPECT_EQ(treeform({"-s", "canonical"}, converted.out), canonical)
            << syntax << " -w " << width << ": " << input << " -> " << converted.out;
      }
    }
  }
}

// An error inside an atom read in one run is reported as byte by byte: the
// same message, after the same output.
TEST(Treeform, ErrorsInsideLongAtoms) {
  const std::string q(100000, 'Q');
  run_cases({
      {{},
       "(a 100000:" + std::string(99999, 'x'),
       fails("Unexpected end of file.\n" + at(1, 100010, 100009), "(a")},
      {{"-s", "canonical"},
       "(a 100000:" + std::string(99999, 'x'),
       fails("Unexpected end of file.\n" + at(1, 100010, 100009), "(1:a")},
      {{},
       "(a |" + q.substr(0, 70001) + "!" + q + "|)",
       fails("Invalid coded data.\n" + at(1, 70006, 70005), "(a")},
      {{},
       "(a |" + q,
       fails("Unexpected end of file in coded data.\n" + at(1, 100005, 100004), "(a")},
      // 100000 characters are 75000 bytes.
      {{}, "(a 74999|" + q + "|)", fails("Coded string too long.\n" + at(1, 100009, 100008), "(a")},
      {{},
       "(a 75001|" + q + "|)",
       fails("Unexpected end of file.\n" + at(1, 100010, 100009), "(a")},
      // The block's end inside its verbatim atom: "(99999:" and a little.
      {{}, "(a {KDk5OTk5OkFBQUFB})", fails("Unexpected end of file.\n" + at(1, 21, 20), "(a (")},
      // Output written before the error is all there.
      {{"-s", "canonical"},
       "(" + q + ")(a 5:ab",
       fails("Unexpected end of file.\n" + at(1, 100010, 100009), "(100000:" + q + ")(1:a")},
  });
}

// The bound memory must keep, as address space: 8 MiB whatever the input's
// length, plus the longest atom.
TEST(Treeform, EightMiBPlusTheLongestAtom) {
  std::string item = "(key (n 512:" + std::string(512, '\xa5') + ") (e #010001#) [h]\"q s\")";
  std::string input;
  while (input.size() < (24u << 20)) input += item;
  RunOptions limited;
  limited.address_space_limit = 8L << 20;
  for (const char *syntax : {"canonical", "advanced", "transport"}) {
    Outcome o = treeform({"-s", syntax}, input, limited);
    EXPECT_EQ(o.status, 0) << syntax << " " << o.err;
    EXPECT_GT(o.out.size(), input.size() / 2) << syntax;
  }
  const std::string atom(1u << 20, 'a');
  limited.address_space_limit = (8L << 20) + atom.size();
  EXPECT_EQ(treeform({"-s", "canonical"}, "(1048576:" + atom + ")", limited),
            ok("(1048576:" + atom + ")"));
}

// Nesting is bounded by memory, not by the native stack.
TEST(Treeform, MillionNestedListsInEverySyntax) {
  const size_t depth = 1000000;
  const std::string nested = std::string(depth, '(') + std::string(depth, ')');
  EXPECT_EQ(treeform({}, nested), ok(nested + "\n"));
  EXPECT_EQ(treeform({"-s", "hex"}, nested), ok(nested + "\n"));
  EXPECT_EQ(treeform({"-s", "canonical"}, nested), ok(nested));
  Outcome transport = treeform({"-s", "transport"}, nested);
  ASSERT_EQ(transport.status, 0) << transport;
  EXPECT_EQ(transport.err, "");
  EXPECT_EQ(transport.out.substr(0, 6), "{KCgoK");
  EXPECT_EQ(treeform({"-s", "canonical"}, transport.out), ok(nested));
  Outcome hashed = treeform({"--hash"}, nested);
  EXPECT_EQ(hashed.status, 0) << hashed;
  EXPECT_EQ(hashed.out.size(), 41u);

  // Every level a second element: each list's column lies three further on.
  std::string layered;
  for (size_t i = 0; i < depth; i++) layered += "(a ";
  layered += "b" + std::string(depth, ')');
  EXPECT_EQ(treeform({}, layered), ok(layered + "\n"));
}

// Starts treeform with standard output appended to `path` and standard input
// a pipe whose write end is returned in *stdin_fd.
pid_t spawn_treeform(const Args &args, const std::string &path, int *stdin_fd) {
  // Close-on-exec, so that no other child keeps this pipe open.
  int in[2];
  if (pipe2(in, O_CLOEXEC)) abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) _exit(125);
    dup2(fd, 1);
    close(fd);
    exec_tool("treeform", args);
  }
  close(in[0]);
  *stdin_fd = in[1];
  return pid;
}

void feed(int fd, const std::string &text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool exited(pid_t pid, int *status) {
  return waitpid(pid, status, WNOHANG) == pid;
}

// Polls `condition` until it holds; false if it has not within 30 s, which
// only a failure takes: nothing here depends on how fast the machine is.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 6000; i++) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The process that holds a write lock on some part of the file, or 0.
pid_t lock_holder(const std::string &path) {
  int fd = open(path.c_str(), O_RDWR);
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  pid_t holder = 0;
  if (fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) holder = probe.l_pid;
  if (fd >= 0) close(fd);
  return holder;
}

// Whether `pid` is waiting for a record lock on the file: the kernel lists
// each waiter in /proc/locks as "N: -> POSIX ADVISORY WRITE PID MAJ:MIN:INODE
// START END".
bool waits_for_lock(const std::string &path, pid_t pid) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string index, arrow, kind, advisory, type, device;
    long waiter = 0;
    fields >> index >> arrow >> kind >> advisory >> type >> waiter >> device;
    if (arrow == "->" && waiter == pid &&
        device.substr(device.rfind(':') + 1) == std::to_string(st.st_ino))
      return true;
  }
  return false;
}

// The first run takes the lock and then blocks reading its standard input,
// which the test keeps open; the second is seen waiting in the kernel for
// the lock before anything is checked, so the order of their output is the
// lock's doing alone.
TEST(Treeform, LockMakesASecondWriterWaitForTheFirst) {
  signal(SIGPIPE, SIG_IGN);
  for (bool second_locks : {true, false}) {
    TempDir dir;
    std::string path = dir.write("out", "");
    int first_in;
    pid_t first = spawn_treeform({"--lock"}, path, &first_in);
    feed(first_in, "(a)");
    ASSERT_TRUE(eventually([&] { return lock_holder(path) == first; }));
    // The item is complete, so it is written before the run waits for more.
    ASSERT_TRUE(eventually([&] { return read_file(path) == "(a)\n"; })) << read_file(path);

    int second_in;
    pid_t second = spawn_treeform(second_locks ? Args{"--lock"} : Args{}, path, &second_in);
    feed(second_in, "(b)");
    close(second_in);

    int status;
    if (second_locks) {
      ASSERT_TRUE(eventually([&] { return waits_for_lock(path, second); }));
      EXPECT_FALSE(exited(second, &status));
      EXPECT_EQ(read_file(path), "(a)\n");
      EXPECT_EQ(lock_holder(path), first);
    } else {
      // Without the lock the second run is not held up (the test can tell).
      ASSERT_EQ(waitpid(second, &status, 0), second);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(read_file(path), "(a)\n(b)\n");
      EXPECT_EQ(lock_holder(path), first);
    }
    close(first_in);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_EQ(status, 0);
    if (second_locks) {
      ASSERT_EQ(waitpid(second, &status, 0), second);
      EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(read_file(path), "(a)\n(b)\n");
  }
}

// Forks a child whose standard input, output and error are the slave side
// of a new pseudo-terminal with the given settings. The parent gets the
// master side in *master, and in *slave its own descriptor of the slave side,
// which it keeps open until the child is gone: reading the master while no
// slave descriptor is open fails at once. Returns the child's pid (0 in the
// child), or -1.
pid_t fork_on_terminal(int *master, int *slave_out, const struct termios *settings) {
  int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  const char *name = nullptr;
  int slave = -1;
  // The settings are in force before the child starts, so that nothing the
  // parent types is ever echoed under the defaults.
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || !(name = ptsname(fd)) ||
      (slave = open(name, O_RDWR | O_NOCTTY)) < 0 || tcsetattr(slave, TCSANOW, settings) != 0) {
    if (slave >= 0) close(slave);
    close(fd);
    return -1;
  }
  std::string slave_name = name;
  pid_t pid = fork();
  if (pid == 0) {
    close(fd);
    close(slave);
    // A new session, so that the terminal opened next becomes its own.
    if (setsid() < 0) _exit(126);
    int tty = open(slave_name.c_str(), O_RDWR);
    if (tty < 0) _exit(126);
    for (int target = 0; target <= 2; target++) dup2(tty, target);
    if (tty > 2) close(tty);
    return 0;
  }
  if (pid < 0) {
    close(slave);
    close(fd);
    return -1;
  }
  *master = fd;
  *slave_out = slave;
  return pid;
}

// On a terminal the input stays line-buffered, and the library flushes
// pending output before each read: the canonical form of an item, which ends
// in no newline, shows while the converter waits for the next line.
TEST(Treeform, OnATerminalOutputShowsBeforeTheNextRead) {
  struct termios quiet = {};
  quiet.c_iflag = ICRNL;
  quiet.c_oflag = OPOST | ONLCR;
  quiet.c_cflag = CS8 | CREAD;
  quiet.c_lflag = ICANON;  // no echo of what the test types
  quiet.c_cc[VEOF] = 4;
  quiet.c_cc[VMIN] = 1;
  int master = -1, slave = -1;
  pid_t pid = fork_on_terminal(&master, &slave, &quiet);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(tool_path("treeform").c_str(), "treeform", "-s", "canonical", nullptr);
    _exit(127);
  }
  feed(master, "(1:a)\n");
  std::string seen;
  while (seen.size() < 5) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buf[64];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(seen, "(1:a)");
  feed(master, "\x04");  // end of input
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(slave);
  close(master);
}

}  // namespace
