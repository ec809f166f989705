// SPDX-License-Identifier: MIT
#include "tools/digestor/hash_pool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/common/misc.h"

namespace {

// A worker needs its 16384-byte read buffer and the calls of one hash; the
// default 8 MiB of address space per thread would be the larger cost, and
// would make -j fail under an address-space limit that -j 1 runs in.
constexpr size_t worker_stack_size = 64 * 1024;

// The caller's thread reads this much of an input before it hands the rest
// to a worker: a smaller input is done by then, and handing it off, and
// waking a worker, would cost more than hashing it. No size is asked for,
// so a small file costs the reads it costs with -j 1 and nothing more.
constexpr uint64_t inline_limit = 128 * 1024;

// Starts the job's hash; the context goes with the job until it finishes.
void start_hash(hash_job *job) {
  job->ctx = xalloc(job->hash->context_size);
  if (job->size && job->size != job->hash->digest_size) {
    job->hash->init_size(job->ctx, job->size);
  } else {
    job->hash->init(job->ctx);
  }
}

// Hashes on to the end of the stream, or `limit` bytes more: false when
// the limit came first and the stream goes on.
bool feed_hash(const std::atomic<bool> *stop, hash_job *job, FILE *stream, uint64_t limit) {
  int read = hash_file(job->hash, job->ctx, stream, stop, limit);
  if (read == 2) return false;
  if (read) {
    job->hash->digest(job->ctx, job->length, job->digest);
    job->result = HASH_JOB_DONE;
  } else {
    job->result = HASH_JOB_READ_FAILED;
    job->error = errno;
  }
  free(job->ctx);
  job->ctx = nullptr;
  return true;
}

// Takes the oldest queued job and hashes it, `hold` released meanwhile.
void run_queued(hash_pool *pool, std::unique_lock<std::mutex> &hold) {
  hash_job *job = pool->queue[pool->taken++ % pool->window];
  hold.unlock();
  feed_hash(&pool->stopping, job, job->stream, UINT64_MAX);
  fclose(job->stream);
  hold.lock();
  job->stream = nullptr;
  job->finished = true;
}

void *worker(void *arg) {
  hash_pool *pool = static_cast<hash_pool *>(arg);
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;) {
    pool->idle++;
    pool->work.wait(hold, [pool] { return pool->stopping || pool->taken != pool->queued; });
    pool->idle--;
    if (pool->stopping) break;
    run_queued(pool, hold);
    pool->finished.notify_all();
  }
  return nullptr;
}

// Queues an open input for the workers, starting one when every worker
// started is busy (none is started before a job waits for it).
void hand_off(hash_pool *pool, hash_job *job, FILE *stream) {
  job->stream = stream;
  job->handed_off = true;
  std::lock_guard<std::mutex> hold(pool->lock);
  pool->queue[pool->queued++ % pool->window] = job;
  if (pool->queued - pool->taken > pool->idle && pool->workers < pool->jobs &&
      worker_start(&pool->threads[pool->workers], worker, pool)) {
    pool->workers++;
  }
  // With no worker at all the job would wait for ever: the caller's thread
  // takes it back in hash_pool_oldest.
  pool->work.notify_one();
}

}  // namespace

worker_thread::~worker_thread() {
  if (running) worker_join(this);
}

bool worker_start(worker_thread *thread, void *(*body)(void *), void *arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  size_t size = worker_stack_size;
  long least = sysconf(_SC_THREAD_STACK_MIN);
  if (least > 0 && size < size_t(least)) size = size_t(least);
  pthread_attr_setstacksize(&attr, size);
  thread->running = pthread_create(&thread->id, &attr, body, arg) == 0;
  pthread_attr_destroy(&attr);
  return thread->running;
}

void worker_join(worker_thread *thread) {
  pthread_join(thread->id, nullptr);
  thread->running = false;
}

int hash_file(const corvane_hash *hash, void *ctx, FILE *stream, const std::atomic<bool> *stop,
              uint64_t limit) {
  uint8_t buffer[16384];
  for (uint64_t done = 0;; done += sizeof buffer) {
    if (done >= limit) return 2;
    size_t n = fread(buffer, 1, sizeof buffer, stream);
    if (ferror(stream)) return 0;
    hash->update(ctx, n, buffer);
    if (feof(stream)) return 1;
    if (stop->load(std::memory_order_relaxed)) return 1;
  }
}

void hash_pool_init(hash_pool *pool, unsigned jobs) {
  pool->submitted = pool->released = pool->queued = pool->taken = 0;
  pool->stopping = false;
  pool->jobs = jobs < 1 ? 1 : jobs > hash_pool_max_workers ? hash_pool_max_workers : jobs;
  pool->workers = pool->idle = 0;
  pool->window = pool->jobs > 1 ? 2 * pool->jobs : 1;
  pool->slots = static_cast<hash_job *>(xalloc(pool->window * sizeof(hash_job)));
  pool->queue = static_cast<hash_job **>(xalloc(pool->window * sizeof(hash_job *)));
}

void hash_pool_clear(hash_pool *pool) {
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->stopping = true;
  }
  pool->work.notify_all();
  for (unsigned i = 0; i < pool->workers; i++) worker_join(&pool->threads[i]);
  for (uint64_t i = pool->released; i < pool->submitted; i++) {
    hash_job *job = &pool->slots[i % pool->window];
    if (job->stream) fclose(job->stream);
    free(job->ctx);
    free(job->owned);
  }
  free(pool->queue);
  free(pool->slots);
}

hash_job *hash_pool_slot(hash_pool *pool) {
  if (pool->submitted - pool->released == pool->window) return nullptr;
  hash_job *job = &pool->slots[pool->submitted % pool->window];
  memset(job, 0, sizeof *job);
  return job;
}

void hash_pool_submit(hash_pool *pool) {
  hash_job *job = &pool->slots[pool->submitted % pool->window];
  pool->submitted++;
  if (job->result == HASH_JOB_REFUSED) {
    job->finished = true;
    return;
  }
  // Standard input is read here, whole, so that its readers take it in turn.
  bool from_stdin = is_stdin(job->path);
  FILE *stream = from_stdin ? stdin : fopen(job->path, "rb");
  if (!stream) {
    job->result = HASH_JOB_OPEN_FAILED;
    job->error = errno;
    job->finished = true;
    return;
  }
  start_hash(job);
  uint64_t limit = pool->jobs > 1 && !from_stdin ? inline_limit : UINT64_MAX;
  if (!feed_hash(&pool->stopping, job, stream, limit)) {
    hand_off(pool, job, stream);
    return;
  }
  if (!from_stdin) fclose(stream);
  job->finished = true;
}

hash_job *hash_pool_oldest(hash_pool *pool) {
  if (pool->released == pool->submitted) return nullptr;
  hash_job *job = &pool->slots[pool->released % pool->window];
  if (!job->handed_off) return job;
  std::unique_lock<std::mutex> hold(pool->lock);
  // No thread could be started: this one hashes the queued jobs, in order,
  // up to this one.
  while (!pool->workers && !job->finished) run_queued(pool, hold);
  pool->finished.wait(hold, [job] { return job->finished; });
  return job;
}

void hash_pool_release(hash_pool *pool) {
  hash_job *job = &pool->slots[pool->released % pool->window];
  free(job->owned);
  job->owned = nullptr;
  pool->released++;
}
