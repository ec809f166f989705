// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// The usage line as released, one golden file per tool.
const std::string kUsage = read_file(data_path("help/randspout.txt"));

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

// Knuth's lagged Fibonacci sequence as he publishes it (TAOCP vol. 2, 3rd
// ed., section 3.6): X[j] = (X[j-100] - X[j-37]) mod 2^30, seeded by his
// ran_start, whose warm-up draws 10 runs of 199 numbers and throws them away.
// Written here from that description alone, as the tool's oracle.
class KnuthSequence {
 public:
  explicit KnuthSequence(uint32_t seed) {
    constexpr int kk = 100, ll = 37, tt = 70;
    constexpr uint32_t mm = uint32_t(1) << 30;
    auto diff = [](uint32_t a, uint32_t b) { return (a - b) & (mm - 1); };
    uint32_t x[2 * kk - 1] = {};
    uint32_t ss = (seed + 2) & (mm - 2);
    for (int j = 0; j < kk; j++) {
      x[j] = ss;
      ss <<= 1;
      if (ss >= mm) ss -= mm - 2;
    }
    x[1]++;
    ss = seed & (mm - 1);
    for (int t = tt - 1; t;) {
      for (int j = kk - 1; j > 0; j--) x[j + j] = x[j], x[j + j - 1] = 0;  // square
      for (int j = 2 * kk - 2; j >= kk; j--) {
        x[j - (kk - ll)] = diff(x[j - (kk - ll)], x[j]);
        x[j - kk] = diff(x[j - kk], x[j]);
      }
      if (ss & 1) {  // multiply by z
        for (int j = kk; j > 0; j--) x[j] = x[j - 1];
        x[0] = x[kk];
        x[ll] = diff(x[ll], x[kk]);
      }
      if (ss)
        ss >>= 1;
      else
        t--;
    }
    // The state, oldest number first, is x[37..99] followed by x[0..36].
    numbers_.assign(x + ll, x + kk);
    numbers_.insert(numbers_.end(), x, x + ll);
    for (int i = 0; i < 10 * (2 * kk - 1); i++) next();
  }

  uint32_t next() {
    size_t j = numbers_.size();
    numbers_.push_back((numbers_[j - 100] - numbers_[j - 37]) & ((uint32_t(1) << 30) - 1));
    return numbers_[next_++];
  }

 private:
  std::vector<uint32_t> numbers_;
  size_t next_ = 0;
};

// The tool's byte rule: a 500-byte block takes 167 numbers, three bytes of
// each (its top 24 of 30 bits, high byte first) and two of the 167th, whose
// third is dropped; the next block starts on a fresh number.
std::string model_stream(uint32_t seed, int blocks) {
  KnuthSequence numbers(seed);
  std::string out;
  for (int b = 0; b < blocks; b++) {
    std::string block;
    for (int i = 0; i < 167; i++) {
      uint32_t top = numbers.next() >> 6;
      block += {static_cast<char>(top >> 16), static_cast<char>(top >> 8), static_cast<char>(top)};
    }
    out += block.substr(0, 500);
  }
  return out;
}

}  // namespace

TEST(Randspout, ModelPassesKnuthsCheck) {
  KnuthSequence numbers(310952);
  uint32_t first = 0;
  for (int run = 0; run < 2010; run++)
    for (int i = 0; i < 1009; i++) {
      uint32_t v = numbers.next();
      if (i == 0) first = v;
    }
  EXPECT_EQ(first, 995235265u);
}

TEST(Randspout, StreamFollowsTheByteRule) {
  const struct {
    const char *arg;
    uint32_t seed;
  } cases[] = {{"42", 42}, {"310952", 310952}, {"-5", 4294967291u}, {"1073741866", 1073741866}};
  for (const auto &c : cases) {
    Outcome o = head({c.arg}, 1500);
    EXPECT_EQ(o.out, model_stream(c.seed, 3)) << c.arg;
  }
}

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
    EXPECT_EQ(o.status, 128 + SIGPIPE) << seed;  // ended by the closed pipe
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
