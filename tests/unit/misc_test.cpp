// SPDX-License-Identifier: MIT
#include "tools/common/misc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/harness.h"

// The text "before" has no newline, so it may still sit in stdio's buffer when die runs; seeing it
// in the outcome shows the exit flushes it.
TEST(Die, WritesMessageExitsOneAndFlushesStdout) {
  Outcome o = run_child([] {
    printf("before");
    die("Syntax error.\n");
  });
  EXPECT_EQ(o, (Outcome{"before", "Syntax error.\n", 1}));
}

TEST(Die, FormatsLikePrintf) {
  Outcome o = run_child([] { die("Write failed: %s.\n", "No space left on device"); });
  EXPECT_EQ(o, (Outcome{"", "Write failed: No space left on device.\n", 1}));
}

TEST(Werror, ReturnsAndTheProgramGoesOn) {
  Outcome o = run_child([] {
    werror("treeform: %s\n", "warning");
    printf("after");
    return 0;
  });
  EXPECT_EQ(o, (Outcome{"after", "treeform: warning\n", 0}));
}

TEST(Xalloc, ExhaustionReportsAndExitsOne) {
  RunOptions opts;
  opts.address_space_limit = 256L << 20;
  Outcome o = run_child(
      [] {
        // 1 TiB is 4096 times the 256 MiB limit, so the request cannot succeed; volatile keeps the
        // compiler from reasoning about the constant size.
        volatile size_t huge = size_t(1) << 40;
        void *p = xalloc(huge);
        printf("%p", p);
        return 0;
      },
      "", opts);
  EXPECT_TRUE(reports_exhaustion(o.err)) << o;
  EXPECT_EQ(o.status, 1);
  // Had xalloc returned, the pointer would have been printed here.
  EXPECT_EQ(o.out, "");
}
