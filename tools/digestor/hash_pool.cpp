// SPDX-License-Identifier: MIT
#include "tools/digestor/hash_pool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "corvane/hash/blake3.h"
#include "tools/common/misc.h"

namespace {

// A worker needs its read buffer and a hash context; the default 8 MiB of
// address space per thread would be the larger cost with many workers.
constexpr size_t worker_stack_size = 512 * 1024;
// blake3 hashes many chunks side by side and gains from long reads; the
// sequential hashes run faster from a buffer that stays in the first-level
// cache.
constexpr size_t read_size = 262144;
constexpr size_t small_read_size = 16384;

// A file hashed in pieces: each piece a subtree of 2^k chunks, at most
// max_pieces of them, and at least 1 MiB, so that handing one over costs
// little beside hashing it. The bytes after the last whole piece (at least
// one) are hashed by the worker that owns the file, after the pieces.
constexpr uint64_t min_piece = uint64_t(1) << 20;
constexpr uint64_t max_pieces = 1024;

}  // namespace

struct hash_split {
  hash_split *next;
  int fd;
  uint64_t piece_size, pieces;
  uint64_t claimed, done;  // pieces taken by a worker, and hashed (or given up)
  int error;               // errno of the first piece that failed, else 0
  uint8_t *cvs;            // the chaining value of each piece, 32 bytes apiece
};

namespace {

// Reads `length` bytes at `offset` into the hash; 0 on a read error, or on
// the end of the file before them (the file shrank).
int hash_range(const corvane_hash *hash, void *ctx, int fd, uint64_t offset, uint64_t length,
               const std::atomic<bool> *stop) {
  uint8_t buffer[read_size];
  while (length) {
    size_t want = length < sizeof buffer ? size_t(length) : sizeof buffer;
    ssize_t n = pread(fd, buffer, want, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) {
      errno = EIO;
      return 0;
    }
    hash->update(ctx, size_t(n), buffer);
    offset += uint64_t(n);
    length -= uint64_t(n);
    if (stop->load(std::memory_order_relaxed)) return 1;
  }
  return 1;
}

// The first split with a piece left to take; called with the lock held.
hash_split *open_split(hash_pool *pool) {
  for (hash_split *split = pool->splits; split; split = split->next) {
    if (split->claimed < split->pieces) return split;
  }
  return nullptr;
}

// Takes and hashes one piece of `split`; called with the lock held, which it
// gives up while hashing.
void hash_piece(hash_pool *pool, hash_split *split) {
  uint64_t piece = split->claimed++;
  pthread_mutex_unlock(&pool->lock);
  corvane_blake3_ctx ctx;
  const uint64_t chunks = split->piece_size / CORVANE_BLAKE3_CHUNK_SIZE;
  corvane_blake3_init_subtree(&ctx, piece * chunks);
  int ok = hash_range(&corvane_blake3, &ctx, split->fd, piece * split->piece_size,
                      split->piece_size, &pool->stopping);
  int error = errno;
  if (ok) corvane_blake3_subtree(&ctx, split->cvs + 32 * piece);
  pthread_mutex_lock(&pool->lock);
  if (!ok && !split->error) split->error = error;
  split->done++;
  pthread_cond_broadcast(&pool->pieces_done);
}

// Whether the open file `fd` is worth hashing in pieces, and how: only
// blake3 has a tree to cut, only a regular file can be read anywhere, and
// only when there are workers to help.
bool plan_split(const hash_pool *pool, const hash_job *job, int fd, hash_split *split) {
  if (job->hash != &corvane_blake3 || pool->workers < 2) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uint64_t size = uint64_t(st.st_size);
  uint64_t piece = std::bit_ceil((size + max_pieces - 1) / max_pieces);
  if (piece < min_piece) piece = min_piece;
  if (size <= 2 * piece) return false;
  split->fd = fd;
  split->piece_size = piece;
  split->pieces = (size - 1) / piece;
  split->claimed = split->done = 0;
  split->error = 0;
  split->next = nullptr;
  return true;
}

// Hashes the pieces of `split` with whatever workers are idle, then the
// rest of the file here; as hash_file, 1 or 0 with errno set.
int hash_split_file(hash_pool *pool, hash_split *split, void *ctx, FILE *stream) {
  split->cvs = static_cast<uint8_t *>(xalloc(32 * split->pieces));
  pthread_mutex_lock(&pool->lock);
  hash_split **tail = &pool->splits;
  while (*tail) tail = &(*tail)->next;
  *tail = split;
  pthread_cond_broadcast(&pool->work);
  while (split->claimed < split->pieces && !pool->stopping) hash_piece(pool, split);
  // A piece taken is always finished, so the split can go once all are.
  while (split->done < split->claimed) pthread_cond_wait(&pool->pieces_done, &pool->lock);
  for (hash_split **at = &pool->splits; *at; at = &(*at)->next) {
    if (*at == split) {
      *at = split->next;
      break;
    }
  }
  bool stopped = split->claimed < split->pieces;
  pthread_mutex_unlock(&pool->lock);
  int ok = 1;
  if (split->error) {
    errno = split->error;
    ok = 0;
  } else if (!stopped) {
    corvane_blake3_ctx *b3 = static_cast<corvane_blake3_ctx *>(ctx);
    const uint64_t chunks = split->piece_size / CORVANE_BLAKE3_CHUNK_SIZE;
    for (uint64_t i = 0; i < split->pieces; i++)
      corvane_blake3_push_subtree(b3, split->cvs + 32 * i, chunks);
    // The rest as far as the file now goes, as a sequential read would.
    if (fseeko(stream, off_t(split->pieces * split->piece_size), SEEK_SET) != 0) {
      ok = 0;
    } else {
      ok = hash_file(&corvane_blake3, ctx, stream, &pool->stopping);
    }
  }
  free(split->cvs);
  return ok;
}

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
  hash_split split;
  bool pieces = !from_stdin && plan_split(pool, job, fileno(stream), &split);
  if (pieces ? hash_split_file(pool, &split, ctx, stream)
             : hash_file(job->hash, ctx, stream, &pool->stopping)) {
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
    hash_split *split = nullptr;
    while (!pool->stopping && pool->claimed == pool->submitted && !(split = open_split(pool)))
      pthread_cond_wait(&pool->work, &pool->lock);
    if (pool->stopping) break;
    // Pieces of a file in hand come first: its owner, and the output, wait
    // for them.
    if (split || (split = open_split(pool))) {
      hash_piece(pool, split);
      continue;
    }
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
  uint8_t buffer[read_size];
  const size_t want = hash == &corvane_blake3 ? read_size : small_read_size;
  for (;;) {
    size_t n = fread(buffer, 1, want, stream);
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
  pool->splits = nullptr;
  pool->workers = 0;
  pool->threads = nullptr;
  pthread_mutex_init(&pool->lock, nullptr);
  pthread_cond_init(&pool->work, nullptr);
  pthread_cond_init(&pool->finished, nullptr);
  pthread_cond_init(&pool->pieces_done, nullptr);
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
  for (uint64_t i = pool->released; i < pool->submitted; i++) {
    free(pool->slots[i % pool->window].owned);
    free(pool->slots[i % pool->window].wide);
  }
  free(pool->threads);
  free(pool->slots);
  pthread_cond_destroy(&pool->pieces_done);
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
  free(job->wide);
  job->owned = nullptr;
  job->wide = nullptr;
  pool->released++;
}

void hash_job_set_length(hash_job *job, unsigned length) {
  job->length = length;
  uint8_t *room = job->room;
  if (length > CORVANE_HASH_MAX_DIGEST_SIZE) {
    free(job->wide);
    room = job->wide = static_cast<uint8_t *>(xalloc(2 * size_t(length)));
  }
  job->digest = room;
  job->expected = room + length;
}
