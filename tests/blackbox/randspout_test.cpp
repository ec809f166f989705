#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

const char kUsage[] = "Usage: randspout [SEED]\n";

// The first `n` bytes the tool writes; the pipe is then closed under it.
Outcome head(const std::vector<std::string> &args, size_t n) {
  RunOptions o;
  o.stdout_limit = n;
  return run_tool("randspout", args, "", o);
}

// A fixture of hexadecimal lines (one per output block) as bytes.
std::string hex_fixture(const std::string &name) {
  std::string hex = read_file(data_path(name)), raw;
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i < hex.size(); i++) {
    if (hex[i] == '\n') continue;
    raw += static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1]));
    i++;
  }
  return raw;
}

}  // namespace

// The fixtures come from tests/data/randspout_stream.py, an implementation of
// its own; they pin the byte layout, including the cut of each 500-byte
// block inside its 167th number.
TEST(Randspout, StreamMatchesFixture) {
  for (const char *seed : {"1", "310952"}) {
    std::string want = hex_fixture(std::string("randspout_") + seed + ".hex");
    ASSERT_EQ(want.size(), 3000u);
    Outcome o = head({seed}, 3000);
    EXPECT_EQ(o.out, want) << seed;
    EXPECT_EQ(o.err, "") << seed;
    EXPECT_EQ(o.status, 128 + 13) << seed;  // ended by the closed pipe
  }
}

TEST(Randspout, RefusedArgumentsGiveTheUsageLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"0"},      {"-0"},          {"+0"}, {"abc"},        {""},
      {"--foo"},  {"-"},           {"x7"}, {"4294967296"},  // 2^32 is 0 modulo 2^32
      {"1", "2"}, {"0", "0", "0"},
  };
  for (const auto &args : cases) {
    Outcome want{"", kUsage, 1};
    EXPECT_EQ(run_tool("randspout", args), want) << (args[0] + "...");
  }
}

// The seed is the leading decimal number modulo 2^32.
TEST(Randspout, SeedTextsThatGiveTheSameStream) {
  const struct {
    std::string a, b;
  } cases[] = {
      {"-5", "4294967291"}, {"7x", "7"},
      {"+7", "7"},          {" \t7", "7"},
      {"007", "7"},         {"4294967297", "1"},
      {"-4294967295", "1"}, {"99999999999999999999999", "4135583743"},  // 10^23 - 1 modulo 2^32
  };
  for (const auto &c : cases) {
    Outcome a = head({c.a}, 1000), b = head({c.b}, 1000);
    EXPECT_EQ(a.out.size(), 1000u) << c.a;
    EXPECT_EQ(a, b) << c.a << " vs " << c.b;
  }
  EXPECT_NE(head({"1"}, 1000).out, head({"2"}, 1000).out);
}

TEST(Randspout, WithoutArgumentSeedsFromTheClock) {
  time_t before = time(nullptr);
  Outcome o = head({}, 500);
  time_t after = time(nullptr);
  bool found = false;
  for (time_t t = before; t <= after && !found; t++)
    found = head({std::to_string(static_cast<uint32_t>(t))}, 500).out == o.out;
  EXPECT_TRUE(found) << o;
}

// A failed write or flush ends the tool with status 1 and no message.
TEST(Randspout, OutputFailureEndsWithStatusOne) {
  RunOptions dev_full, closed, broken_pipe;
  dev_full.stdout_mode = StdoutMode::DevFull;
  closed.stdout_mode = StdoutMode::Closed;
  broken_pipe.stdout_limit = 1500;
  broken_pipe.ignore_sigpipe = true;
  for (const RunOptions &o : {dev_full, closed, broken_pipe}) {
    Outcome r = run_tool("randspout", {"42"}, "", o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(run_tool("randspout", {}, "", dev_full), (Outcome{"", "", 1}));
}
