// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// md5 of "a\n" and of "b\n".
const std::string kA = "60b725f10c9c85c70d97880dfe8191b3";
const std::string kB = "3b5d5c3712955042212316173ccf37be";

// a = "a\n", b = "b\n", bad = "x", a directory and the lists the tests
// write; every run happens in it.
struct CheckDir {
  TempDir dir;
  RunOptions in;
  CheckDir() {
    dir.write("a", "a\n");
    dir.write("b", "b\n");
    dir.write("bad", "x");
    mkdir(dir.file("sub").c_str(), 0755);
    in.cwd = dir.path;
  }
};

// Every shape in one list: own lines (whole and cut), untagged, tagged both
// ways, a comment, an empty line, an improper line; one mismatch, one file
// missing, one unreadable.
const std::string kMixed = "a: 60b725f10c9c85c7 0d97880dfe8191b3 md5\n" +  // 1
                           kB + "  b\n" +                                  // 2
                           "MD5 (bad) = " + kA + "\n" +                    // 3
                           "MD5(a)= " + kA + "\n" +                        // 4
                           "junk\n" +                                      // 5
                           "# comment\n" +                                 // 6
                           "\n" +                                          // 7
                           "a: 60b725 md5\r\n" +                           // 8
                           kA + "  missing\n" +                            // 9
                           kA + " *sub\n";                                 // 10

const std::string kMissing = "Cannot open `missing': No such file or directory\n";
const std::string kSub = "Reading `sub' failed: Is a directory\n";

struct Case {
  std::vector<std::string> args;
  std::string input;
  Outcome want;
};

void run_cases(const std::vector<Case> &cases, const RunOptions &in) {
  for (const Case &c : cases) {
    std::string args;
    for (const auto &a : c.args) args += "[" + a + "]";
    EXPECT_EQ(run_tool("digestor", c.args, c.input, in), c.want) << args;
  }
}

}  // namespace

TEST(DigestorCheck, MixedListAndItsOptions) {
  CheckDir d;
  d.dir.write("sums", kMixed);
  const std::string all = "a: OK\nb: OK\nbad: FAILED\na: OK\na: OK\n";
  const std::string open_or_read = "missing: FAILED open or read\nsub: FAILED open or read\n";
  const std::string counts =
      "WARNING: 1 computed checksum did NOT match\n"
      "WARNING: 2 listed files could not be read\n"
      "WARNING: 1 line is improperly formatted\n";
  run_cases(
      {
          {{"-c", "-a", "md5", "sums"}, "", {all + open_or_read, kMissing + kSub + counts, 1}},
          {{"--check", "--algorithm=md5", "sums"},
           "",
           {all + open_or_read, kMissing + kSub + counts, 1}},
          // Untagged lines need -a: without it they are improper.
          {{"-c", "sums"},
           "",
           {"a: OK\nbad: FAILED\na: OK\na: OK\n",
            "WARNING: 1 computed checksum did NOT match\n"
            "WARNING: 4 lines are improperly formatted\n",
            1}},
          {{"-c", "-a", "md5", "--quiet", "sums"},
           "",
           {"bad: FAILED\n" + open_or_read, kMissing + kSub + counts, 1}},
          {{"-c", "-a", "md5", "--status", "sums"}, "", {"", kMissing + kSub, 1}},
          {{"-c", "-a", "md5", "--warn", "sums"},
           "",
           {all + open_or_read,
            "sums: 5: improperly formatted checksum line\n" + kMissing + kSub + counts, 1}},
          {{"-c", "-a", "md5", "--ignore-missing", "sums"},
           "",
           {all + "sub: FAILED open or read\n",
            kSub + "WARNING: 1 computed checksum did NOT match\n"
                   "WARNING: 1 listed file could not be read\n"
                   "WARNING: 1 line is improperly formatted\n",
            1}},
          // The list from standard input, by default or as -.
          {{"-c", "-a", "md5"}, kMixed, {all + open_or_read, kMissing + kSub + counts, 1}},
          {{"-c", "-a", "md5", "-"}, kMixed, {all + open_or_read, kMissing + kSub + counts, 1}},
      },
      d.in);
}

TEST(DigestorCheck, StatusRules) {
  CheckDir d;
  d.dir.write("good", "a: 60b725f10c9c85c7 0d97880dfe8191b3 md5\nMD5 (b) = " + kB + "\n");
  d.dir.write("good+junk", "MD5 (b) = " + kB + "\njunk\n");
  d.dir.write("junk", "junk\n\n# only this\n");
  d.dir.write("empty", "");
  d.dir.write("gone", kA + "  missing\nMD5 (missing2) = " + kA + "\n");
  d.dir.write("mismatch", "MD5 (bad) = " + kA + "\n");
  d.dir.write("notdir", kA + "  a/x\n");
  run_cases(
      {
          {{"-c", "good"}, "", {"a: OK\nb: OK\n", "", 0}},
          {{"-c", "--status", "good"}, "", {"", "", 0}},
          {{"-c", "--status", "mismatch"}, "", {"", "", 1}},
          // Improper lines fail the run only with --strict.
          {{"-c", "good+junk"}, "", {"b: OK\n", "WARNING: 1 line is improperly formatted\n", 0}},
          {{"-c", "--strict", "good+junk"},
           "",
           {"b: OK\n", "WARNING: 1 line is improperly formatted\n", 1}},
          // A list with nothing to check is an error.
          {{"-c", "junk"}, "", {"", "No properly formatted checksum lines found in `junk'\n", 1}},
          {{"-c", "empty"}, "", {"", "No properly formatted checksum lines found in `empty'\n", 1}},
          {{"-c"}, "", {"", "No properly formatted checksum lines found in `-'\n", 1}},
          {{"-c", "-a", "md5", "--ignore-missing", "gone"},
           "",
           {"", "No file was verified in `gone'\n", 1}},
          // Only a file that does not exist is skipped, not one that cannot be opened.
          {{"-c", "-a", "md5", "--ignore-missing", "notdir"},
           "",
           {"a/x: FAILED open or read\n",
            "Cannot open `a/x': Not a directory\n"
            "WARNING: 1 listed file could not be read\n",
            1}},
          // Every list is checked, whatever the ones before it gave.
          {{"-c", "nolist", "sub", "good"},
           "",
           {"a: OK\nb: OK\n",
            "Cannot open `nolist': No such file or directory\n"
            "Reading `sub' failed: Is a directory\n",
            1}},
      },
      d.in);
}

// The last line of a list, and the md5 of it.
const std::string kRest = "MD5 (a) = " + kA + "\n";
const std::string kRestMd5 = "ce9e3f6a87c149d0f210e434bf3436af";
const std::string kStdinIsList =
    "Cannot read `-': standard input is the list being checked\n"
    "WARNING: 1 listed file could not be read\n";

// BLAKE2b-256 and BLAKE2b-512 of "a\n".
const std::string kB2b256A = "be29a54b934581ab434fde713c16db07c3e0124a371daca7c33588be7526630e";
const std::string kB2b512A =
    "bedfbb90d858c2d67b7ee8f7523be3d3b54004ef9e4f02f2ad79a1d05bfdfe49"
    "b81e3c92ebf99b504102b6bf003fa342587f5b3124c205f55204e8c4b4ce7d7c";
const std::string kOneFailed = "WARNING: 1 computed checksum did NOT match\n";

TEST(DigestorCheck, NamesAndDigests) {
  CheckDir d;
  d.dir.write("e\nf", "a\n");
  d.dir.write("c\\d", "b\n");
  d.dir.write("-", "b\n");
  // What digestor writes, it reads back, in every format and with -l.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"-a", "sha256", "a", "b"},
           {"-a", "sha3_512", "-l", "9", "a", "b"},
           {"-a", "blake2s", "-l", "1", "a", "b"},
           {"-a", "sha512_224", "--format=bsd", "a", "b"},
           {"-a", "ripemd160", "--format=gnu", "a", "b"},
       }) {
    std::string list = run_tool("digestor", args, "", d.in).out;
    std::vector<std::string> check = {"-c", "-a", args[1]};
    EXPECT_EQ(run_tool("digestor", check, list, d.in), (Outcome{"a: OK\nb: OK\n", "", 0})) << list;
  }
  // Names that our own lines must escape: unescaped, `x<LF>b` would read
  // as a line naming `b`, whose bytes are those of `x<LF>b`.
  for (const char *name : {"x\nb", "x\\b", "x\rb"}) {
    d.dir.write(name, "b\n");
    std::string list = run_tool("digestor", {"-a", "sha256", name}, "", d.in).out;
    d.dir.write(name, "a\n");
    EXPECT_EQ(run_tool("digestor", {"-c", "--status"}, list, d.in), (Outcome{"", "", 1})) << list;
  }
  run_cases(
      {
          // Escaped names; a name with a line feed is reported escaped.
          {{"-c", "-a", "md5"},
           "\\" + kA + "  e\\nf\n\\MD5 (c\\\\d) = " + kB + "\n",
           {"\\e\\nf: OK\nc\\d: OK\n", "", 0}},
          // A listed - is standard input, ./- the file; the digits of a cut
          // line are the first of the digest, in either case.
          {{"-c", "-a", "md5", "sums"}, "a\n", {"-: OK\n./-: OK\n", "", 0}},
          {{"-c"},
           "a: 60B725F1 md5\na: 60b725f2 md5\n",
           {"a: OK\na: FAILED\n", "WARNING: 1 computed checksum did NOT match\n", 1}},
          // A listed - in a list read from standard input would read the
          // rest of the list as its data, and those lines would go
          // unchecked: it fails, and the rest is checked, whatever the jobs.
          {{"-c"},
           "MD5 (-) = " + kRestMd5 + "\n" + kRest,
           {"-: FAILED open or read\na: OK\n", kStdinIsList, 1}},
          {{"-c", "-j", "4", "-"},
           "MD5 (-) = " + kRestMd5 + "\n" + kRest,
           {"-: FAILED open or read\na: OK\n", kStdinIsList, 1}},
          // BLAKE2b-256 is a hash of its own, named by its tag or by -l;
          // the first bytes of BLAKE2b-512 are no BLAKE2b-256.
          {{"-c"}, "BLAKE2b-256 (a) = " + kB2b256A + "\n", {"a: OK\n", "", 0}},
          {{"-c"},
           "BLAKE2b-8 (a) = 13\nBLAKE2s-8 (a) = 13\n",
           {"a: OK\na: FAILED\n", kOneFailed, 1}},
          {{"-c", "-a", "blake2b", "-l", "32"}, kB2b256A + "  a\n", {"a: OK\n", "", 0}},
          {{"-c", "-a", "blake2b"}, kB2b256A + "  a\n13  a\n", {"a: OK\na: OK\n", "", 0}},
          {{"-c"},
           "BLAKE2b-256 (a) = " + kB2b512A.substr(0, 64) + "\n",
           {"a: FAILED\n", kOneFailed, 1}},
          {{"-c", "-a", "blake2b", "-l", "16"},
           kB2b256A + "  a\n",
           {"", "No properly formatted checksum lines found in `-'\n", 1}},
          {{"-c", "-a", "md5", "-l", "16"},
           "",
           {"", "--length cannot be combined with --check.\n", 1}},
          {{"-c", "-l", "16"}, "", {"", "--length cannot be combined with --check.\n", 1}},
          {{"-c", "-a", "blake2s", "-l", "33"},
           "",
           {"", "Length argument 33 too large for selected algorithm.\n", 1}},
      },
      [&] {
        d.dir.write("sums", "MD5 (-) = " + kA + "\nMD5 (./-) = " + kB + "\n");
        return d.in;
      }());
}

// With both streams on one pipe, as in `digestor -c sums 2>&1 | less`, every
// message stands after the lines written before it, whatever the jobs.
TEST(DigestorCheck, MessagesFollowTheLinesBeforeThem) {
  CheckDir d;
  d.dir.write("sums", "MD5 (a) = " + kA + "\njunk\nMD5 (missing) = " + kA + "\nMD5 (b) = " + kB +
                          "\nMD5 (bad) = " + kA + "\n");
  const std::string check =
      "a: OK\n"
      "sums: 2: improperly formatted checksum line\n" +
      kMissing +
      "missing: FAILED open or read\n"
      "b: OK\n"
      "bad: FAILED\n"
      "WARNING: 1 computed checksum did NOT match\n"
      "WARNING: 1 listed file could not be read\n"
      "WARNING: 1 line is improperly formatted\n";
  const std::string digests =
      "a: 60b725f10c9c85c7 0d97880dfe8191b3 md5\n"
      "b: 3b5d5c3712955042 212316173ccf37be md5\n" +
      kMissing;
  const struct {
    std::vector<std::string> args;
    std::string want;
  } rows[] = {
      {{"-c", "--warn", "sums"}, check},
      {{"-c", "--warn", "-j", "3", "sums"}, check},
      {{"-a", "md5", "a", "b", "missing", "a"}, digests},
      {{"-a", "md5", "-j", "4", "a", "b", "missing", "a"}, digests},
  };
  for (const auto &r : rows) {
    Outcome o = run_child(
        [&]() -> int {
          dup2(1, 2);
          exec_tool("digestor", r.args);
        },
        "", d.in);
    EXPECT_EQ(o, (Outcome{r.want, "", 1})) << r.args.back();
  }
}

// A line that does not fit in memory stops the list's reading: the lines
// after it went unchecked, so the list fails instead of passing.
TEST(DigestorCheck, LineBeyondMemoryFailsTheList) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  CheckDir d;
  {
    FILE *f = fopen(d.dir.file("sums").c_str(), "w");
    ASSERT_TRUE(f);
    fputs(("MD5 (a) = " + kA + "\n").c_str(), f);
    std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 64; i++) fwrite(chunk.data(), 1, chunk.size(), f);
    fputs(("\nMD5 (bad) = " + kA + "\n").c_str(), f);
    fclose(f);
  }
  RunOptions limited = d.in;
  limited.address_space_limit = 48L << 20;
  EXPECT_EQ(run_tool("digestor", {"-c", "sums"}, "", limited),
            (Outcome{"a: OK\n", "Reading `sums' failed: Cannot allocate memory\n", 1}));
}
