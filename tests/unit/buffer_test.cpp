// SPDX-License-Identifier: MIT
#include "corvane/buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/harness.h"

TEST(Buffer, GrowsGeometricallyAndKeepsBytes) {
  corvane_buffer b;
  corvane_buffer_init(&b);
  EXPECT_EQ(b.size, 0u);
  size_t reallocs = 0, last_alloc = 0;
  for (int i = 0; i < 100000; i++) {
    ASSERT_TRUE(corvane_buffer_putc(&b, static_cast<uint8_t>(i)));
    // A change of capacity stands for one reallocation, the first allocation included.
    if (b.alloc != last_alloc) {
      reallocs++;
      last_alloc = b.alloc;
    }
  }
  EXPECT_EQ(b.size, 100000u);
  // Doubling from a single byte would pass 100000 after 18 changes, at 131072. Growth by a small
  // fixed step would far exceed the bound.
  EXPECT_LT(reallocs, 20u);
  for (int i = 0; i < 100000; i++) ASSERT_EQ(b.contents[i], static_cast<uint8_t>(i));
  // Reset drops the contents but keeps the storage for reuse; clear gives the storage back.
  corvane_buffer_reset(&b);
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(b.alloc, last_alloc);
  corvane_buffer_clear(&b);
  EXPECT_EQ(b.contents, nullptr);
  EXPECT_EQ(b.alloc, 0u);
}

// A plain function pointer cannot capture a local, so the count lives here and the test sets it to
// zero first.
static size_t calls;
static void *counting_realloc(void *ctx, void *p, size_t n) {
  calls++;
  return corvane_xrealloc(ctx, p, n);
}

TEST(Buffer, UsesTheGivenReallocation) {
  corvane_buffer b;
  calls = 0;
  corvane_buffer_init_realloc(&b, nullptr, counting_realloc);
  const uint8_t data[] = "hello";
  ASSERT_TRUE(corvane_buffer_write(&b, 5, data));
  EXPECT_EQ(memcmp(b.contents, "hello", 5), 0);
  corvane_buffer_clear(&b);
  EXPECT_EQ(calls, 2u);  // one allocation, one release
}

// A size of zero means release, so the block is freed. Any other request fails and leaves the old
// block with its owner.
static void *failing_realloc(void *, void *p, size_t n) {
  if (n == 0) free(p);
  return nullptr;
}

TEST(Buffer, GrowReportsExhaustionAndLeavesBufferUnchanged) {
  corvane_buffer b;
  corvane_buffer_init_realloc(&b, nullptr, failing_realloc);
  EXPECT_EQ(corvane_buffer_grow(&b, 1), 0);
  EXPECT_EQ(corvane_buffer_putc(&b, 'x'), 0);
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(b.contents, nullptr);
  // A request that would overflow the size is refused, not wrapped.
  corvane_buffer c;
  corvane_buffer_init(&c);
  // With one byte held, adding SIZE_MAX would wrap the needed size to 0, which would look as if it
  // already fitted.
  ASSERT_TRUE(corvane_buffer_putc(&c, 'x'));
  EXPECT_EQ(corvane_buffer_grow(&c, SIZE_MAX), 0);
  corvane_buffer_clear(&c);
}

// The library's own reallocation ends the process in order when memory runs
// out: the message and status 1.
TEST(Buffer, XreallocExhaustionExitsOne) {
  // The call is meant to end the process, so it runs in a child, limited to 256 MiB of address
  // space.
  RunOptions opts;
  opts.address_space_limit = 256L << 20;
  Outcome o = run_child(
      [] {
        corvane_buffer b;
        corvane_buffer_init_realloc(&b, nullptr, corvane_xrealloc);
        // 2^40 bytes is far beyond that limit. Volatile keeps the compiler from reasoning about
        // the size in advance.
        volatile size_t huge = size_t(1) << 40;
        int grown = corvane_buffer_grow(&b, huge);
        // This prints only if the call returns, so empty output shows that the process ended
        // inside it.
        printf("%d", grown);
        return 0;
      },
      "", opts);
  EXPECT_TRUE(reports_exhaustion(o.err)) << o;
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
}
