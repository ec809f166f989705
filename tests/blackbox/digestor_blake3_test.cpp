// SPDX-License-Identifier: MIT
// digestor's blake3: outputs longer than the digest and their limits, and
// large files hashed in pieces by many jobs, which must write what one job
// writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// Bytes that do not repeat within a chunk or a piece.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = char(x);
  }
  return s;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

// Every length to 65536 bytes, and no further; the other hashes keep theirs.
TEST(DigestorBlake3, LengthsBeyondTheDigest) {
  const std::string abc_32 = run_tool("digestor", {"-a", "blake3", "--raw"}, "abc").out;
  ASSERT_EQ(abc_32.size(), 32u);
  for (const char *length : {"1", "32", "33", "64", "65", "1000", "65536"}) {
    Outcome raw = run_tool("digestor", {"-a", "blake3", "--raw", "-l", length}, "abc");
    ASSERT_EQ(raw.status, 0) << length;
    EXPECT_EQ(raw.out.size(), size_t(std::stoul(length)));
    // Each a prefix of the next: one output stream.
    EXPECT_EQ(raw.out.substr(0, 1), abc_32.substr(0, 1));
    if (raw.out.size() >= 32) {
      EXPECT_EQ(raw.out.substr(0, 32), abc_32) << length;
    }
  }
  const std::string refused = "Length argument 65537 too large for selected algorithm.\n";
  EXPECT_EQ(run_tool("digestor", {"-a", "blake3", "-l", "65537"}, "abc"),
            (Outcome{"", refused, 1}));
  EXPECT_EQ(run_tool("digestor", {"-a", "sha256", "-l", "33"}, "abc"),
            (Outcome{"", "Length argument 33 too large for selected algorithm.\n", 1}));
  EXPECT_EQ(run_tool("digestor", {"-a", "blake3", "-l", "31", "--format=gnu"}, "abc"),
            (Outcome{"",
                     "Length argument 31 is shorter than the digest: --format=gnu needs it "
                     "whole.\n",
                     1}));
}

// Lines of every shape written at a length beyond the digest check again,
// and a digest one byte short or long of what was written does not match.
TEST(DigestorBlake3, LongOutputsCheck) {
  TempDir dir;
  RunOptions in;
  in.cwd = dir.path;
  dir.write("a", pattern(5000));
  dir.write("b", "");
  const std::string ok = "a: OK\nb: OK\n";
  for (const char *length : {"33", "64", "4096", "65536"}) {
    for (std::vector<std::string> shape :
         {std::vector<std::string>{}, {"--format=gnu"}, {"--format=bsd"}}) {
      std::vector<std::string> args = {"-a", "blake3", "-l", length};
      args.insert(args.end(), shape.begin(), shape.end());
      Outcome list = run_tool("digestor", with(args, {"a", "b"}), "", in);
      ASSERT_EQ(list.status, 0) << length;
      EXPECT_EQ(run_tool("digestor", {"-c", "--strict", "-a", "blake3"}, list.out, in),
                (Outcome{ok, "", 0}))
          << length << " " << (shape.empty() ? "digestor" : shape[0]);
    }
  }
  // The last byte of a long output changed: that file fails.
  std::string line =
      run_tool("digestor", {"-a", "blake3", "-l", "4096", "--format=gnu", "a"}, "", in).out;
  char &digit = line[line.find("  a") - 1];
  digit = digit == '0' ? '1' : '0';
  EXPECT_EQ(run_tool("digestor", {"-c", "-a", "blake3"}, line, in),
            (Outcome{"a: FAILED\n", "WARNING: 1 computed checksum did NOT match\n", 1}));
  // Longer than any output: improper.
  std::string too_long(2 * 65537, 'a');
  EXPECT_EQ(run_tool("digestor", {"-c", "-a", "blake3"}, too_long + "  a\n", in),
            (Outcome{"", "No properly formatted checksum lines found in `-'\n", 1}));
}

// Large files, hashed in pieces, among small ones and files that fail at
// every position: whatever the jobs, the output, the messages and the status
// are what one job gives, in hashing and in check mode.
TEST(DigestorBlake3, JobsOverLargeFilesWriteWhatOneAtATimeWrites) {
  TempDir dir;
  RunOptions in;
  in.cwd = dir.path;
  const std::string big = pattern(9 << 20);
  const size_t sizes[] = {(2 << 20) + 1, 0,       3 << 20,       77,   (5 << 20) + 12345,
                          1 << 20,       9 << 20, (4 << 20) - 1, 70000};
  std::vector<std::string> files;
  for (size_t size : sizes) {
    files.push_back("f" + std::to_string(files.size()));
    dir.write(files.back(), big.substr(0, size));
  }
  mkdir(dir.file("sub").c_str(), 0755);
  const std::string sums =
      run_tool("digestor", with({"-a", "blake3", "--format=gnu"}, files), "", in).out;
  dir.write("b3.sums", sums);
  std::vector<std::vector<std::string>> runs = {
      with({"-a", "blake3"}, files),
      with({"-a", "blake3", "-l", "100", "--format=gnu"}, files),
      with({"-c", "-a", "blake3"}, {"b3.sums", "b3.sums"}),
  };
  for (size_t at : {size_t(0), files.size() / 2, files.size()}) {
    for (const char *failing : {"missing", "sub"}) {
      std::vector<std::string> inputs = files;
      inputs.insert(inputs.begin() + long(at), failing);
      runs.push_back(with({"-a", "blake3"}, inputs));
    }
  }
  for (const auto &args : runs) {
    Outcome want = run_tool("digestor", with({"-j", "1"}, args), "", in);
    for (const char *jobs : {"2", "3", "8", "0"}) {
      ASSERT_EQ(run_tool("digestor", with({"-j", jobs}, args), "", in), want)
          << "-j " << jobs << " " << args[1] << " " << args.back();
    }
  }
  // One large file alone, and on standard input.
  const std::string f6 = sums.substr(sums.find("  f6\n") - 64, 64);
  for (const char *jobs : {"1", "2", "0"}) {
    EXPECT_EQ(run_tool("digestor", {"-a", "blake3", "--format=gnu", "-j", jobs, "f6"}, "", in).out,
              f6 + "  f6\n");
  }
  RunOptions from_file = in;
  from_file.stdin_path = dir.file("f6");
  EXPECT_EQ(run_tool("digestor", {"-a", "blake3", "--format=gnu", "-j", "0"}, "", from_file).out,
            f6 + "  -\n");
}
