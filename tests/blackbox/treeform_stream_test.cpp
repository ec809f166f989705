// SPDX-License-Identifier: MIT
// treeform on pipes: where an error in the input is reported, over inputs far
// longer than any buffer, and items handed on as they complete to a process
// that waits for each before it writes the next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using Args = std::vector<std::string>;

std::string at(uint64_t line, uint64_t column, uint64_t byte) {
  return "treeform: at line " + std::to_string(line) + ", column " + std::to_string(column) +
         " (byte " + std::to_string(byte) + " of the input)\n";
}

// Base64 in lines of 72 characters, as transport blocks are written.
std::string base64(const std::string &raw) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < raw.size(); i += 3) {
    size_t n = std::min<size_t>(3, raw.size() - i);
    uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(raw[i])) << 16;
    if (n > 1) v |= static_cast<uint32_t>(static_cast<uint8_t>(raw[i + 1])) << 8;
    if (n > 2) v |= static_cast<uint8_t>(raw[i + 2]);
    const char quad[4] = {digits[v >> 18 & 63], digits[v >> 12 & 63],
                          n > 1 ? digits[v >> 6 & 63] : '=', n > 2 ? digits[v & 63] : '='};
    for (char c : quad) {
      if (column == 72) {
        out += '\n';
        column = 0;
      }
      out += c;
      column++;
    }
  }
  return out;
}

struct PositionCase {
  std::string input;
  std::string message;
  std::string where;
};

// B is the offset of the offending byte: the character that is no token or
// breaks its token's rule, the first byte of a token that comes where it
// may not, and inside a transport block the base64 character whose decoding
// gave that byte. At an end of input that comes too soon it is the input's
// length.
TEST(TreeformPositions, EveryInputErrorSaysWhere) {
  const std::string mib(1 << 16, ' ');
  std::string lines;
  for (int i = 0; i < 100000; i++) lines += "\n";
  const PositionCase cases[] = {
      {")", "Unmatched end of list.\n", at(1, 1, 0)},
      {"(a) )", "Unmatched end of list.\n", at(1, 5, 4)},
      {"\x01", "Invalid token.\n", at(1, 1, 0)},
      {"(a }", "Invalid token.\n", at(1, 4, 3)},
      {"(a\n]", "Syntax error.\n", at(2, 1, 3)},
      {"(a\r\n]", "Syntax error.\n", at(2, 1, 4)},
      {"(a [b] ])", "Syntax error.\n", at(1, 8, 7)},
      // The second atom of a display hint, and a comment where its atom
      // should be: the token's first byte.
      {"(a [b c])", "Syntax error.\n", at(1, 7, 6)},
      {"(a [\"b\" \"c\"])", "Syntax error.\n", at(1, 9, 8)},
      {"(a [b ;x\n c])", "Syntax error.\n", at(1, 7, 6)},
      {"(a [b] ;x\n c)", "Syntax error.\n", at(1, 8, 7)},
      {"[1:a1:b]", "Syntax error.\n", at(1, 5, 4)},
      {"(a\n\n  b \"c\\o\")", "Invalid escape sequence.\n", at(3, 8, 11)},
      {"(a \"\\400\")", "Invalid escape sequence.\n", at(1, 6, 5)},
      {"(a \"\\12\")", "Invalid escape sequence.\n", at(1, 8, 7)},
      {"(a #61 6z#)", "Invalid coded data.\n", at(1, 9, 8)},
      {"(a\n|YWJj\n  YW!Jj|)", "Invalid coded data.\n", at(3, 5, 13)},
      {"(a 01:a)", "Invalid string.\n", at(1, 5, 4)},
      {"(a 2\"abc\")", "Quoted string longer than expected.\n", at(1, 8, 7)},
      {"(a 4\"abc\")", "Unexpected end of string.\n", at(1, 9, 8)},
      {"(a 1#6162#)", "Coded string too long.\n", at(1, 9, 8)},
      {"(a 3#6162#)", "Unexpected end of file.\n", at(1, 10, 9)},
      {"(4294967296:", "String length too large.\n", at(1, 11, 10)},
      // Inside a transport block the position is in its base64 text.
      {"(a\n {KDE6Y!Sk=})", "Invalid coded data.\n", at(2, 8, 10)},
      {"(a\n {KQ==}", "Unmatched end of list in transport encoded data.\n", at(2, 4, 6)},
      {"{WzE6YTE6Yl0=}", "Syntax error.\n", at(1, 8, 7)},    // [1:a1:b]
      {"(a {KDE6YSkp})", "Syntax error.\n", at(1, 12, 11)},  // (1:a)) in one block
      {"(a {})", "Unexpected end of transport encoding.\n", at(1, 5, 4)},
      {"(a {KA==})", "Unexpected end of transport encoding.\n", at(1, 9, 8)},
      {"(a {Mjph})", "Unexpected end of file.\n", at(1, 9, 8)},  // 2:a, the block ends too soon
      {"(a (b", "Unexpected end of file.\n", at(1, 6, 5)},
      {"(a\n", "Unexpected end of file.\n", at(2, 1, 3)},
      {"(a ;c\n", "Unexpected end of file.\n", at(2, 1, 6)},
      {"3:ab", "Unexpected end of file.\n", at(1, 5, 4)},
      {"(a {KDE6", "Unexpected end of file in coded data.\n", at(1, 9, 8)},
      // Beyond the first read of the input, and a line count across reads.
      {mib + ")", "Unmatched end of list.\n", at(1, 65537, 65536)},
      {lines + "  )", "Unmatched end of list.\n", at(100001, 3, 100002)},
      {"(" + std::string(70000, 'x') + "\n" + mib + "\"\\o", "Invalid escape sequence.\n",
       at(2, 65539, 135540)},
      // A token that began in an earlier read than the one that ends it.
      {"(" + std::string(70000, 'x') + " [" + std::string(70000, 'y') + " b])", "Syntax error.\n",
       at(1, 140005, 140004)},
      {"(x\n [a " + std::string(70000, 'y') + "])", "Syntax error.\n", at(2, 5, 7)},
      {"{" + std::string(70000, ' ') + "WzE6YTE6Yl0=}", "Syntax error.\n", at(1, 70008, 70007)},
      // The second atom of a hint in a block, read over many reads: its
      // first byte comes from the seventh base64 character.
      {"{" + base64("[1:a70000:" + std::string(70000, 'y') + "]") + "}", "Syntax error.\n",
       at(1, 8, 7)},
  };
  for (const PositionCase &c : cases) {
    for (const Args &args : {Args{}, Args{"-s", "canonical"}, Args{"--hash"}}) {
      Outcome o = run_tool("treeform", args, c.input);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, c.message + c.where) << c.input.substr(0, 40);
    }
  }
}

// Starts treeform on two pipes; *to_tool is its standard input, *from_tool
// its standard output.
pid_t spawn(const Args &args, int *to_tool, int *from_tool) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    exec_tool("treeform", args);
  }
  close(in[0]);
  close(out[1]);
  *to_tool = in[1];
  *from_tool = out[0];
  return pid;
}

// Reads until `size` bytes have come, or nothing has come for
// five seconds.
std::string read_reply(int fd, size_t size) {
  std::string got;
  while (got.size() < size) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Waits up to five seconds for the child to end; kills it after that.
int finish(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 500; i++) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

struct CoprocessCase {
  Args args;
  std::string reply_a, reply_b;
};

// A co-process writes one item, waits for its conversion, then writes the
// next: each reply must come while treeform's input is still open.
TEST(TreeformStreaming, EachItemComesBackBeforeTheNextIsWritten) {
  signal(SIGPIPE, SIG_IGN);
  const CoprocessCase cases[] = {
      {{}, "(a)\n", "(b)\n"},
      {{"-s", "canonical"}, "(1:a)", "(1:b)"},
      {{"-s", "transport"}, "{KDE6YSk=}\n", "{KDE6Yik=}\n"},
      // Digests of "(1:a)" and "(1:b)", made with Python's hashlib.
      {{"--hash"},
       "b24dd19b78abb917b5c3618fa2e0a4f84eb3d15c\n",
       "7491c04a8f81a76913cc61094d88cd40083d9bae\n"},
  };
  for (const CoprocessCase &c : cases) {
    int to_tool = -1, from_tool = -1;
    pid_t pid = spawn(c.args, &to_tool, &from_tool);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(write(to_tool, "(a)", 3), 3);
    EXPECT_EQ(read_reply(from_tool, c.reply_a.size()), c.reply_a) << c.args.size();
    ASSERT_EQ(write(to_tool, "(b)", 3), 3);
    EXPECT_EQ(read_reply(from_tool, c.reply_b.size()), c.reply_b) << c.args.size();
    close(to_tool);
    EXPECT_EQ(read_reply(from_tool, 1), "");  // nothing more, and then the end
    EXPECT_EQ(finish(pid), 0);
    close(from_tool);
  }
}

// An error after more than 4 GiB of input, fed through a pipe as it is
// read: the offsets and the line count go past 32 bits.
TEST(TreeformPositions, BeyondFourGiB) {
  if (sanitized_build()) GTEST_SKIP() << "too slow under the sanitizers";
  signal(SIGPIPE, SIG_IGN);
  int in[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  fcntl(in[1], F_SETPIPE_SZ, 1 << 20);  // fewer, larger transfers; not needed
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err[1], 2);
    exec_tool("treeform", {});
  }
  close(in[0]);
  close(err[1]);
  // 4097 blocks of 1 MiB of white space, each ending in a line feed.
  std::string block(1 << 20, ' ');
  block.back() = '\n';
  const uint64_t blocks = 4097;
  bool fed = true;
  for (uint64_t i = 0; i < blocks && fed; i++) {
    for (size_t done = 0; done < block.size();) {
      ssize_t n = write(in[1], block.data() + done, block.size() - done);
      if (n <= 0) {
        fed = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  ASSERT_TRUE(fed);
  ASSERT_EQ(write(in[1], "  )", 3), 3);
  close(in[1]);
  std::string message = read_reply(err[0], 200);
  close(err[0]);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  const uint64_t offset = blocks << 20;
  EXPECT_EQ(message, "Unmatched end of list.\n" + at(blocks + 1, 3, offset + 2));
}

}  // namespace
