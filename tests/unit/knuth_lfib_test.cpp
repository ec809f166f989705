// SPDX-License-Identifier: MIT
#include "corvane/knuth_lfib.h"

#include <gtest/gtest.h>

#include <vector>

// Knuth's own check: after seeding with 310952, 2010 fills of 1009 numbers
// leave 995235265 first in the last fill; so do 1010 fills of 2009 (the
// sequence does not depend on how it is cut into fills).
TEST(KnuthLfib, KnuthsCheckValue) {
  corvane_knuth_lfib_ctx ctx;
  std::vector<uint32_t> a(2009);
  corvane_knuth_lfib_init(&ctx, 310952);
  for (int m = 0; m < 2010; m++) corvane_knuth_lfib_get_array(&ctx, 1009, a.data());
  EXPECT_EQ(a[0], 995235265u);
  corvane_knuth_lfib_init(&ctx, 310952);
  for (int m = 0; m < 1010; m++) corvane_knuth_lfib_get_array(&ctx, 2009, a.data());
  EXPECT_EQ(a[0], 995235265u);
}

TEST(KnuthLfib, NumbersFollowTheRecurrenceWhicheverWayTheyAreTaken) {
  corvane_knuth_lfib_ctx one, bulk;
  corvane_knuth_lfib_init(&one, 0xffffffff);  // any 32-bit seed is allowed
  corvane_knuth_lfib_init(&bulk, 0xffffffff);
  std::vector<uint32_t> x(1000), y(1000);
  for (auto &v : x) v = corvane_knuth_lfib_get(&one);
  size_t pos = 0;
  for (size_t n : {0, 1, 99, 100, 101, 37, 662}) {
    corvane_knuth_lfib_get_array(&bulk, n, y.data() + pos);
    pos += n;
  }
  ASSERT_EQ(pos, y.size());
  EXPECT_EQ(x, y);
  for (size_t j = 0; j < x.size(); j++) {
    ASSERT_LT(x[j], 1u << 30);
    if (j >= 100) {
      ASSERT_EQ(x[j], (x[j - 100] - x[j - 37]) & ((1u << 30) - 1)) << j;
    }
  }
}

// Each request takes fresh numbers, three bytes from each (the top 24 of its
// 30 bits, most significant first); a request ending inside a number takes
// its leading bytes and drops the rest.
TEST(KnuthLfib, ByteLayout) {
  corvane_knuth_lfib_ctx bytes_ctx, numbers_ctx;
  corvane_knuth_lfib_init(&bytes_ctx, 1);
  corvane_knuth_lfib_init(&numbers_ctx, 1);
  for (size_t length : {1, 2, 3, 0, 4, 5, 6, 500, 301, 1000}) {
    std::vector<uint8_t> got(length + 1, 0xee);
    corvane_knuth_lfib_random(&bytes_ctx, length, got.data());
    EXPECT_EQ(got[length], 0xee) << "wrote past the request of " << length;
    got.pop_back();
    std::vector<uint8_t> want;
    while (want.size() < length) {
      uint32_t v = corvane_knuth_lfib_get(&numbers_ctx);
      want.push_back(static_cast<uint8_t>(v >> 22));
      want.push_back(static_cast<uint8_t>(v >> 14));
      want.push_back(static_cast<uint8_t>(v >> 6));
    }
    want.resize(length);
    ASSERT_EQ(got, want) << length;
  }
}
