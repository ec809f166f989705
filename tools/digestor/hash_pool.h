// SPDX-License-Identifier: MIT
// Hashing many inputs at once: worker threads take inputs in the order they
// are submitted and the caller takes the results back in that same order, so
// output written from them is what one-at-a-time hashing writes. At most
// `window` inputs are in hand at a time, each worker with one read buffer.
// A large regular file hashed with blake3 is cut into subtrees of its tree,
// which idle workers hash beside the one that took the file: still no more
// threads than workers.
#ifndef TOOLS_HASH_POOL_H
#define TOOLS_HASH_POOL_H

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "corvane/hash/hash.h"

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

struct hash_job {
  // Filled by the caller before submitting.
  const char *path;  // "-" is standard input
  const corvane_hash *hash;
  unsigned size;           // output size of a hash that takes one (BLAKE2); 0: digest size
  unsigned length;         // digest bytes wanted, set with hash_job_set_length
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
  bool finished;
  uint64_t stdin_turn;  // standard input is read by one job at a time, in order
};

struct hash_split;

struct hash_pool {
  hash_job *slots;
  unsigned window;
  unsigned workers;  // 0: jobs run in the caller's thread as they are submitted
  pthread_t *threads;
  pthread_mutex_t lock;
  pthread_cond_t work;      // a job was submitted, or the pool is stopping
  pthread_cond_t finished;  // a job finished, or standard input passed on
  uint64_t submitted, claimed, released;
  uint64_t stdin_jobs, stdin_served;
  hash_split *splits;          // files open for pieces, oldest first
  pthread_cond_t pieces_done;  // a piece of a split file was hashed
  std::atomic<bool> stopping;
};

// Sets the digest length wanted (up to CORVANE_HASH_MAX_OUTPUT_SIZE), with
// room for the digest and the expected digest.
void hash_job_set_length(hash_job *job, unsigned length);

// With `jobs` above 1 starts that many workers (fewer when threads cannot
// be had); with 1, or none started, jobs run in the caller's thread.
void hash_pool_init(hash_pool *pool, unsigned jobs);
// Stops the workers (a job under way is abandoned) and releases everything.
void hash_pool_clear(hash_pool *pool);

// The slot to fill for the next job, or null when `window` jobs are in hand
// (take the oldest back first).
hash_job *hash_pool_slot(hash_pool *pool);
// Hands the filled slot to the workers.
void hash_pool_submit(hash_pool *pool);
// The oldest job in hand, once it has finished; null when none is in hand.
hash_job *hash_pool_oldest(hash_pool *pool);
// Releases the oldest job.
void hash_pool_release(hash_pool *pool);

// Hashes one stream with a 256 KiB buffer for blake3, 16 KiB for the others: 1, or 0 on a read
// error (with errno as the read left it). `stop`, when set during the run, ends it early.
int hash_file(const corvane_hash *hash, void *ctx, FILE *stream, const std::atomic<bool> *stop);

#endif
