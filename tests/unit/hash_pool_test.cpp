// SPDX-License-Identifier: MIT
// The hashing pool's thread bound: large blake3 files cut into pieces are
// hashed by the workers alone, never by threads of their own.
#include "tools/digestor/hash_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/hash/blake3.h"
#include "tests/harness.h"

namespace {

int threads_now() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

}  // namespace

TEST(HashPool, PiecesOfLargeFilesUseOnlyTheWorkers) {
  TempDir dir;
  std::vector<std::string> paths, contents;
  for (int i = 0; i < 4; i++) {
    std::string bytes((6 << 20) + i * 1000, '\0');
    for (size_t j = 0; j < bytes.size(); j++) bytes[j] = char((j * 2654435761u + i) >> 24);
    paths.push_back(dir.write("f" + std::to_string(i), bytes));
    contents.push_back(bytes);
  }
  const int before = threads_now();
  ASSERT_GT(before, 0);
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  // The sampler is one more thread of its own.
  std::thread sampler([&] {
    while (!done) {
      int n = threads_now();
      if (n > most) most = n;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  hash_pool pool;
  hash_pool_init(&pool, 3);
  for (const std::string &path : paths) {
    hash_job *job = hash_pool_slot(&pool);
    ASSERT_NE(job, nullptr);
    job->path = path.c_str();
    job->hash = &corvane_blake3;
    hash_job_set_length(job, 32);
    hash_pool_submit(&pool);
  }
  for (const std::string &bytes : contents) {
    hash_job *job = hash_pool_oldest(&pool);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->result, HASH_JOB_DONE);
    corvane_blake3_ctx ctx;
    corvane_blake3_init(&ctx);
    corvane_blake3_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
    uint8_t want[32];
    corvane_blake3_digest(&ctx, sizeof want, want);
    EXPECT_EQ(memcmp(job->digest, want, sizeof want), 0);
    hash_pool_release(&pool);
  }
  hash_pool_clear(&pool);
  done = true;
  sampler.join();
  EXPECT_LE(most.load(), before + 1 + 3) << "more threads than the sampler and three workers";
}
