// SPDX-License-Identifier: MIT
// The hashing pool's use of threads: none for inputs that a worker would not
// speed up, and workers with stacks small enough that many of them start
// under an address-space limit that leaves little beyond what the process
// already holds. Large blake3 files cut into pieces are hashed by the
// workers alone, never by threads of their own. A large file hashed from a
// mapping gives the digest its reads give, from any position, and a file
// that shrinks or grows meanwhile gives what the reads see, never a SIGBUS.
#include "tools/digestor/hash_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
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

// Bytes that do not repeat with any short period.
std::string pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t j = 0; j < size; j++) bytes[j] = char(((j + seed) * 2654435761u) >> 24);
  return bytes;
}

std::string blake3_of(const std::string &bytes) {
  corvane_blake3_ctx ctx;
  corvane_blake3_init(&ctx);
  corvane_blake3_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
  uint8_t digest[32];
  corvane_blake3_digest(&ctx, sizeof digest, digest);
  return std::string(reinterpret_cast<char *>(digest), sizeof digest);
}

// blake3 that changes the file it hashes, once, at its first long update
// (only a mapping is handed over whole; reads come 16 KiB at a time).
struct {
  int fd;
  off_t size;  // what the file is cut or grown to
  bool done;
} changing;

void changing_update(void *ctx, size_t length, const uint8_t *data) {
  if (length > (1 << 20) && !changing.done) {
    changing.done = true;
    struct stat st;
    fstat(changing.fd, &st);
    if (changing.size < st.st_size) {
      if (ftruncate(changing.fd, changing.size) != 0) _exit(90);
    } else {
      std::string more = pattern(size_t(changing.size - st.st_size), 7);
      if (pwrite(changing.fd, more.data(), more.size(), st.st_size) != ssize_t(more.size()))
        _exit(91);
    }
  }
  corvane_blake3.update(ctx, length, data);
}

const corvane_hash changing_blake3 = {
    "changing",      sizeof(corvane_blake3_ctx), 32,     64, corvane_blake3.init,
    changing_update, corvane_blake3.digest,      nullptr};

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

// From any position, across mapping windows (64 MiB): a position inside a
// page, and data the stream has read ahead, must not shift the bytes.
TEST(HashPool, MappedFilesHashFromWhereTheStreamStands) {
  TempDir dir;
  const std::string bytes = pattern((64 << 20) + (64 << 10) + 5, 1);
  const std::string path = dir.write("big", bytes);
  for (const corvane_hash *hash : {&corvane_blake3, &corvane_sha256}) {
    for (size_t start : {size_t(0), size_t(12345)}) {
      SCOPED_TRACE(std::string(hash->name) + " from " + std::to_string(start));
      FILE *stream = fopen(path.c_str(), "rb");
      ASSERT_NE(stream, nullptr);
      std::string skipped(start, '\0');
      ASSERT_EQ(fread(skipped.data(), 1, start, stream), start);
      std::vector<uint8_t> ctx(hash->context_size), want_ctx(hash->context_size);
      hash->init(ctx.data());
      hash->init(want_ctx.data());
      const std::atomic<bool> stop{false};
      EXPECT_EQ(hash_file(hash, ctx.data(), stream, &stop, UINT64_MAX), 1);
      fclose(stream);
      hash->update(want_ctx.data(), bytes.size() - start,
                   reinterpret_cast<const uint8_t *>(bytes.data()) + start);
      uint8_t got[32], want[32];
      hash->digest(ctx.data(), 32, got);
      hash->digest(want_ctx.data(), 32, want);
      EXPECT_EQ(memcmp(got, want, 32), 0);
    }
  }
}

// A file cut short while it is mapped (the next page raises SIGBUS) or
// grown past the size it had: named, or as standard input, the digest is
// the one of the file as it ends up, as the reads give it.
TEST(HashPool, FilesChangingUnderTheMappingGiveWhatReadsGive) {
  const off_t size = 8 << 20;
  struct change {
    const char *name;
    off_t to;
    bool from_stdin;
  };
  const change changes[] = {
      {"cut", 100 * 1024 + 3, false},
      {"cut, standard input", 100 * 1024 + 3, true},
      {"grown", size + (3 << 20) + 5, false},
      {"grown, standard input", size + (3 << 20) + 5, true},
  };
  for (const change &c : changes) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string original = pattern(size_t(size), 2);
    const std::string path = dir.write("f", original);
    const std::string now =
        c.to < size ? original.substr(0, size_t(c.to)) : original + pattern(size_t(c.to - size), 7);
    Outcome o = run_child([&] {
      changing = {open(path.c_str(), O_RDWR), c.to, false};
      if (c.from_stdin && dup2(open(path.c_str(), O_RDONLY), 0) != 0) return 92;
      hash_pool pool;
      hash_pool_init(&pool, 1);
      hash_job *job = hash_pool_slot(&pool);
      job->path = c.from_stdin ? "-" : path.c_str();
      job->hash = &changing_blake3;
      job->length = 32;
      hash_pool_submit(&pool);
      job = hash_pool_oldest(&pool);
      fwrite(job->digest, 1, 32, stdout);
      int status = job->result == HASH_JOB_DONE && changing.done ? 0 : 93;
      hash_pool_release(&pool);
      hash_pool_clear(&pool);
      return status;
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, blake3_of(now));
  }
}

// Only a fault in the mapping being hashed is taken back: any other SIGBUS
// ends the process as it would without the handler.
TEST(HashPool, OtherBusErrorsStillEndTheProcess) {
  TempDir dir;
  const std::string path = dir.write("f", std::string(3 * 4096, 'x'));
  Outcome sent = run_child([] {
    hash_pool pool;
    hash_pool_init(&pool, 1);
    raise(SIGBUS);
    return 0;
  });
  EXPECT_EQ(sent.status, 128 + SIGBUS);
  Outcome fault = run_child([&] {
    hash_pool pool;
    hash_pool_init(&pool, 1);
    int fd = open(path.c_str(), O_RDWR);
    auto *view =
        static_cast<volatile uint8_t *>(mmap(nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE, fd, 0));
    if (view == MAP_FAILED || ftruncate(fd, 0) != 0) return 1;
    return int(view[2 * 4096]);
  });
  EXPECT_EQ(fault.status, 128 + SIGBUS);
}
