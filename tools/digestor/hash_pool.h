// SPDX-License-Identifier: MIT
// Hashing many inputs at once: the caller submits inputs in order and takes
// the results back in that same order, so output written from them is what
// one-at-a-time hashing writes. The caller's thread opens every input and
// hashes small ones and standard input itself; the rest of a large input
// goes to a worker thread, started when such an input first waits. At
// most `window` inputs are in hand at a time, each worker with one read
// buffer. A large regular file hashed with blake3 is cut into subtrees of
// its tree, which the workers hash side by side: still no more threads than
// jobs.
#ifndef TOOLS_DIGESTOR_HASH_POOL_H
#define TOOLS_DIGESTOR_HASH_POOL_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "corvane/hash/hash.h"

// More workers than this only add threads waiting on the same disks.
constexpr unsigned hash_pool_max_workers = 256;

enum hash_job_result {
  HASH_JOB_DONE = 0,
  HASH_JOB_OPEN_FAILED = 1,  // `error` holds errno of the open
  HASH_JOB_READ_FAILED = 2,  // `error` holds errno of the read
  HASH_JOB_REFUSED = 3,      // set by the caller before submitting: not read at all
};

// The operand that names standard input.
inline bool is_stdin(const char *path) {
  return path[0] == '-' && path[1] == 0;
}

struct hash_split;

struct hash_job {
  // Filled by the caller before submitting.
  const char *path;  // "-" is standard input
  const corvane_hash *hash;
  unsigned size;           // output size of a hash that takes one (BLAKE2); 0: digest size
  unsigned length;         // digest bytes wanted; beyond 64, set with hash_job_set_length
  void *owned;             // freed when the job is released (may be null)
  hash_job_result result;  // HASH_JOB_REFUSED to pass the job through unread
  // The caller's own, kept with the job: the digest a list expects.
  uint8_t *expected;
  // Filled by the pool.
  int error;
  uint8_t *digest;
  // Where digest and expected live: here, or for long outputs in `wide`,
  // freed when the job is released.
  uint8_t room[2 * CORVANE_HASH_MAX_DIGEST_SIZE];
  uint8_t *wide;
  hash_split *split;  // the pieces of a large blake3 file, while it has them
  void *ctx;          // the hash under way, while a worker has the job
  FILE *stream;       // open while a worker has the job
  bool handed_off;    // to a worker, which sets `finished` under the pool's lock
  bool finished;
};

// One worker thread: a pthread, because std::thread can neither be given a
// small stack nor report a thread that cannot be had (without exceptions
// its constructor ends the process), where the pool goes on with fewer.
struct worker_thread {
  pthread_t id;
  bool running = false;
  worker_thread() = default;
  worker_thread(const worker_thread &) = delete;
  worker_thread &operator=(const worker_thread &) = delete;
  ~worker_thread();
};

// Starts `body(arg)` on a small stack; false when no thread can be had.
bool worker_start(worker_thread *thread, void *(*body)(void *), void *arg);
// Waits for the thread to end.
void worker_join(worker_thread *thread);

struct hash_pool {
  hash_job *slots;
  unsigned window;
  unsigned jobs;     // workers allowed; 1: every job runs in the caller's thread
  unsigned workers;  // workers started
  unsigned idle;     // workers waiting for a job
  hash_job **queue;  // jobs handed off and not yet taken, oldest at `taken`
  uint64_t submitted, released, queued, taken;
  std::mutex lock;
  std::condition_variable work;         // a job was handed off, or the pool is stopping
  std::condition_variable finished;     // a handed-off job finished
  std::condition_variable pieces_done;  // a piece of a split file was hashed
  hash_split *splits;                   // files open for pieces, oldest first
  std::atomic<bool> stopping;
  worker_thread threads[hash_pool_max_workers];
};

// Up to `jobs` workers (at most hash_pool_max_workers), none started yet;
// with 1 every job runs in the caller's thread.
void hash_pool_init(hash_pool *pool, unsigned jobs);
// Stops the workers (a job under way is abandoned) and releases everything.
void hash_pool_clear(hash_pool *pool);

// The slot to fill for the next job, or null when `window` jobs are in hand
// (take the oldest back first).
hash_job *hash_pool_slot(hash_pool *pool);
// Opens the filled slot's input and hashes it here, or hands it to a worker.
void hash_pool_submit(hash_pool *pool);
// The oldest job in hand, once it has finished; null when none is in hand.
hash_job *hash_pool_oldest(hash_pool *pool);
// Releases the oldest job.
void hash_pool_release(hash_pool *pool);

// Sets the digest length wanted (up to CORVANE_HASH_MAX_OUTPUT_SIZE), with
// room for the digest and the expected digest.
void hash_job_set_length(hash_job *job, unsigned length);

// Hashes one stream with a 16384-byte buffer (for blake3, past the first
// read, a 256 KiB one from the heap), up to its end or about `limit` bytes,
// each read counted at the size of the buffer it goes on in: 1 at the end,
// 0 on a read error (with errno as the read left it), 2 when `limit` bytes
// are hashed and the stream may go on. `stop`, when set during the run,
// ends it early.
int hash_file(const corvane_hash *hash, void *ctx, FILE *stream, const std::atomic<bool> *stop,
              uint64_t limit);

#endif
