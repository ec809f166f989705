// SPDX-License-Identifier: MIT
#include "tools/digestor/hash_pool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/common/misc.h"

namespace {

// A worker needs its read buffer and a hash context; the default 8 MiB of
// address space per thread would be the larger cost with many workers.
constexpr size_t worker_stack_size = 512 * 1024;

void wait_stdin_turn(hash_pool *pool, const hash_job *job) {
  pthread_mutex_lock(&pool->lock);
  while (pool->stdin_served != job->stdin_turn && !pool->stopping)
    pthread_cond_wait(&pool->finished, &pool->lock);
  pthread_mutex_unlock(&pool->lock);
}

void pass_stdin_turn(hash_pool *pool) {
  pthread_mutex_lock(&pool->lock);
  pool->stdin_served++;
  pthread_cond_broadcast(&pool->finished);
  pthread_mutex_unlock(&pool->lock);
}

void digest_file(hash_pool *pool, hash_job *job) {
  if (job->result == HASH_JOB_REFUSED) return;
  bool from_stdin = is_stdin(job->path);
  FILE *stream = stdin;
  if (from_stdin) {
    if (pool->workers) wait_stdin_turn(pool, job);
  } else {
    stream = fopen(job->path, "rb");
    if (!stream) {
      job->result = HASH_JOB_OPEN_FAILED;
      job->error = errno;
      return;
    }
  }
  void *ctx = xalloc(job->hash->context_size);
  if (job->size && job->size != job->hash->digest_size) {
    job->hash->init_size(ctx, job->size);
  } else {
    job->hash->init(ctx);
  }
  if (hash_file(job->hash, ctx, stream, &pool->stopping)) {
    job->hash->digest(ctx, job->length, job->digest);
    job->result = HASH_JOB_DONE;
  } else {
    job->result = HASH_JOB_READ_FAILED;
    job->error = errno;
  }
  free(ctx);
  if (from_stdin) {
    if (pool->workers) pass_stdin_turn(pool);
  } else {
    fclose(stream);
  }
}

void *worker(void *arg) {
  hash_pool *pool = static_cast<hash_pool *>(arg);
  pthread_mutex_lock(&pool->lock);
  for (;;) {
    while (!pool->stopping && pool->claimed == pool->submitted)
      pthread_cond_wait(&pool->work, &pool->lock);
    if (pool->stopping) break;
    hash_job *job = &pool->slots[pool->claimed % pool->window];
    pool->claimed++;
    pthread_mutex_unlock(&pool->lock);
    digest_file(pool, job);
    pthread_mutex_lock(&pool->lock);
    job->finished = true;
    pthread_cond_broadcast(&pool->finished);
  }
  pthread_mutex_unlock(&pool->lock);
  return nullptr;
}

}  // namespace

int hash_file(const corvane_hash *hash, void *ctx, FILE *stream, const std::atomic<bool> *stop) {
  uint8_t buffer[16384];
  for (;;) {
    size_t n = fread(buffer, 1, sizeof buffer, stream);
    if (ferror(stream)) return 0;
    hash->update(ctx, n, buffer);
    if (feof(stream)) return 1;
    if (stop->load(std::memory_order_relaxed)) return 1;
  }
}

void hash_pool_init(hash_pool *pool, unsigned jobs) {
  pool->submitted = pool->claimed = pool->released = 0;
  pool->stdin_jobs = pool->stdin_served = 0;
  pool->stopping = false;
  pool->workers = 0;
  pool->threads = nullptr;
  pthread_mutex_init(&pool->lock, nullptr);
  pthread_cond_init(&pool->work, nullptr);
  pthread_cond_init(&pool->finished, nullptr);
  if (jobs > 1) {
    pool->threads = static_cast<pthread_t *>(xalloc(jobs * sizeof(pthread_t)));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, worker_stack_size);
    // The window is set before any worker can look at it.
    pool->window = 2 * jobs;
    pool->slots = static_cast<hash_job *>(xalloc(pool->window * sizeof(hash_job)));
    while (pool->workers < jobs &&
           pthread_create(&pool->threads[pool->workers], &attr, worker, pool) == 0) {
      pool->workers++;
    }
    pthread_attr_destroy(&attr);
    if (pool->workers) return;
    free(pool->slots);
  }
  pool->window = 1;
  pool->slots = static_cast<hash_job *>(xalloc(sizeof(hash_job)));
}

void hash_pool_clear(hash_pool *pool) {
  pthread_mutex_lock(&pool->lock);
  pool->stopping = true;
  pthread_cond_broadcast(&pool->work);
  pthread_cond_broadcast(&pool->finished);
  pthread_mutex_unlock(&pool->lock);
  for (unsigned i = 0; i < pool->workers; i++) pthread_join(pool->threads[i], nullptr);
  for (uint64_t i = pool->released; i < pool->submitted; i++)
    free(pool->slots[i % pool->window].owned);
  free(pool->threads);
  free(pool->slots);
  pthread_cond_destroy(&pool->finished);
  pthread_cond_destroy(&pool->work);
  pthread_mutex_destroy(&pool->lock);
}

hash_job *hash_pool_slot(hash_pool *pool) {
  if (pool->submitted - pool->released == pool->window) return nullptr;
  hash_job *job = &pool->slots[pool->submitted % pool->window];
  memset(job, 0, sizeof *job);
  return job;
}

void hash_pool_submit(hash_pool *pool) {
  hash_job *job = &pool->slots[pool->submitted % pool->window];
  if (!pool->workers) {
    digest_file(pool, job);
    job->finished = true;
    pool->submitted++;
    pool->claimed++;
    return;
  }
  pthread_mutex_lock(&pool->lock);
  if (is_stdin(job->path)) job->stdin_turn = pool->stdin_jobs++;
  pool->submitted++;
  pthread_cond_signal(&pool->work);
  pthread_mutex_unlock(&pool->lock);
}

hash_job *hash_pool_oldest(hash_pool *pool) {
  if (pool->released == pool->submitted) return nullptr;
  hash_job *job = &pool->slots[pool->released % pool->window];
  if (!pool->workers) return job;
  pthread_mutex_lock(&pool->lock);
  while (!job->finished) pthread_cond_wait(&pool->finished, &pool->lock);
  pthread_mutex_unlock(&pool->lock);
  return job;
}

void hash_pool_release(hash_pool *pool) {
  hash_job *job = &pool->slots[pool->released % pool->window];
  free(job->owned);
  job->owned = nullptr;
  pool->released++;
}
