// SPDX-License-Identifier: MIT
// The hashing pool's use of threads: none for inputs that a worker would not
// speed up, and workers with stacks small enough that many of them start
// under an address-space limit that leaves little beyond what the process
// already holds.
#include "tools/digestor/hash_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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
