// SPDX-License-Identifier: MIT
// The hashing pool's use of threads: none for inputs that a worker would not
// speed up, and workers with stacks small enough that many of them start
// under an address-space limit that leaves little beyond what the process
// already holds. Large blake3 files cut into pieces are hashed by the
// workers alone, never by threads of their own.
#include "tools/digestor/hash_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/hash/blake3.h"
#include "tests/harness.h"

namespace {

// The address space the process holds now, in bytes.
long address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kib = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kib;
      break;
    }
    status.ignore(1 << 20, '\n');
  }
  return kib * 1024;
}

// Lets the address space grow by `room` bytes at most.
void limit_growth(long room) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = rlim_t(address_space_in_use() + room);
  setrlimit(RLIMIT_AS, &limit);
}

// Runs `count` inputs named `path` through a pool of `jobs` in a child; its
// exit status is the number of workers started, or 255 when a digest
// differs from the first.
int workers_started(const std::string &path, int count, unsigned jobs) {
  Outcome o = run_child([&] {
    hash_pool pool;
    hash_pool_init(&pool, jobs);
    uint8_t first[CORVANE_HASH_MAX_DIGEST_SIZE] = {};
    bool same = true;
    int next = 0, seen = 0;
    for (;;) {
      hash_job *job = next < count ? hash_pool_slot(&pool) : nullptr;
      if (job) {
        job->path = path.c_str();
        job->hash = &corvane_sha256;
        job->length = 32;
        hash_pool_submit(&pool);
        next++;
        continue;
      }
      job = hash_pool_oldest(&pool);
      if (!job) break;
      if (job->result != HASH_JOB_DONE) same = false;
      if (seen++ == 0) memcpy(first, job->digest, 32);
      if (memcmp(first, job->digest, 32) != 0) same = false;
      hash_pool_release(&pool);
    }
    int started = int(pool.workers);
    hash_pool_clear(&pool);
    return same && seen == count ? started : 255;
  });
  return o.status;
}

void *wait_for_release(void *arg) {
  auto *release = static_cast<std::atomic<bool> *>(arg);
  while (!release->load()) usleep(1000);
  return nullptr;
}

int threads_now() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

}  // namespace

TEST(HashPool, WorkersOnlyForInputsTheySpeedUp) {
  TempDir dir;
  const std::string small = dir.write("small", std::string(4096, 's'));
  const std::string big = dir.write("big", std::string(1 << 20, 'b'));
  EXPECT_EQ(workers_started(small, 200, 8), 0);
  EXPECT_EQ(workers_started(big, 1, 8), 1);
  EXPECT_EQ(workers_started(big, 16, 1), 0);
  int some = workers_started(big, 16, 8);
  EXPECT_GE(some, 1);
  EXPECT_LE(some, 8);
}

// 64 workers at once, with room for 16 MiB more: a default stack of 8 MiB
// would let one of them start.
TEST(HashPool, SmallStacksUnderAnAddressSpaceLimit) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  Outcome o = run_child([] {
    limit_growth(16L << 20);
    std::atomic<bool> release(false);
    worker_thread threads[64];
    int started = 0;
    for (worker_thread &t : threads) started += worker_start(&t, wait_for_release, &release);
    release = true;
    return started;
  });
  EXPECT_EQ(o.status, 64);
}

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
  // One such file alone keeps every worker busy with its pieces.
  hash_pool one;
  hash_pool_init(&one, 3);
  hash_job *job = hash_pool_slot(&one);
  job->path = paths[0].c_str();
  job->hash = &corvane_blake3;
  job->length = 32;
  hash_pool_submit(&one);
  ASSERT_NE(hash_pool_oldest(&one), nullptr);
  EXPECT_EQ(job->result, HASH_JOB_DONE);
  EXPECT_EQ(one.workers, 3u);
  hash_pool_release(&one);
  hash_pool_clear(&one);
  EXPECT_LE(most.load(), before + 1 + 3) << "more threads than the sampler and three workers";
}
