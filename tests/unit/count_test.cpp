// SPDX-License-Identifier: MIT
#include "corvane/count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "corvane/cpu.h"
#include "corvane/cpu_override.h"

namespace {

struct PathGuard {
  ~PathGuard() { corvane_hash_set_path(CORVANE_HASH_PATH_AUTO); }
};

// Every length up to past a few vector blocks, from every start within
// one, with the counted byte sparse, dense and everywhere; and runs long
// enough that a byte-wide counter would wrap (255 blocks of 32 and more).
void expect_counts_right() {
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 37 + i / 7);
  for (uint8_t value : {uint8_t{'\n'}, uint8_t{0}, uint8_t{0xff}}) {
    for (size_t start = 0; start < 33; start++) {
      for (size_t n = 0; start + n <= bytes.size(); n++) {
        std::span<const uint8_t> run(bytes.data() + start, n);
        ASSERT_EQ(corvane_count_byte(run, value),
                  static_cast<uint64_t>(std::count(run.begin(), run.end(), value)))
            << int{value} << " " << start << " " << n;
      }
    }
  }
  for (size_t n : {size_t{255 * 32 - 1}, size_t{255 * 32}, size_t{255 * 32 + 1}, size_t{70001}}) {
    std::vector<uint8_t> all(n, '\n');
    EXPECT_EQ(corvane_count_byte(all, '\n'), n);
    all[n / 2] = 'x';
    EXPECT_EQ(corvane_count_byte(all, '\n'), n - 1);
    EXPECT_EQ(corvane_count_byte(all, 'x'), 1u);
  }
}

TEST(CountByte, PortableForm) {
  PathGuard guard;
  ASSERT_TRUE(corvane_hash_set_path(CORVANE_HASH_PATH_PORTABLE));
  EXPECT_FALSE(corvane_bytes_use_avx2());
  expect_counts_right();
}

TEST(CountByte, VectorForm) {
  PathGuard guard;
  if (!corvane_hash_set_path(CORVANE_HASH_PATH_HARDWARE) || !corvane_bytes_use_avx2())
    GTEST_SKIP() << "no AVX2 on this CPU";
  expect_counts_right();
}

}  // namespace
