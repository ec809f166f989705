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

// A worker needs its 16384-byte read buffer and the calls of one hash; the
// default 8 MiB of address space per thread would be the larger cost, and
// would make -j fail under an address-space limit that -j 1 runs in.
constexpr size_t worker_stack_size = 64 * 1024;

// The caller's thread reads this much of an input before it hands the rest
// to a worker: a smaller input is done by then, and handing it off, and
// waking a worker, would cost more than hashing it. No size is asked for,
// so a small file costs the reads it costs with -j 1 and nothing more.
// The limit is checked between reads, each counted at its buffer's size:
// blake3 counts its first read at `read_size`, so it hands off after that
// one read of 16 KiB, and a worker makes the long reads it gains from.
constexpr uint64_t inline_limit = 128 * 1024;

// blake3 hashes many chunks side by side and gains from long reads, from
// the heap (a worker's stack is small); the sequential hashes run faster
// from a buffer that stays in the first-level cache.
constexpr size_t read_size = 256 * 1024;
// Read buffers start on a 64-byte boundary: the kernel's copy into a
// buffer 16 bytes off one runs several times slower on some CPUs (measured
// here, 0.8 s against 0.2 s a GiB).
constexpr size_t read_alignment = 64;

// A file hashed in pieces: each piece a subtree of 2^k chunks, at most
// max_pieces of them, and at least 1 MiB, so that handing one over costs
// little beside hashing it. The bytes after the last whole piece (at least
// one) are hashed by the worker that owns the file, after the pieces.
constexpr uint64_t min_piece = uint64_t(1) << 20;
constexpr uint64_t max_pieces = 1024;

// A read buffer of read_size bytes, taken from the heap when first needed.
struct long_buffer {
  uint8_t *bytes = nullptr;
  long_buffer() = default;
  long_buffer(const long_buffer &) = delete;
  long_buffer &operator=(const long_buffer &) = delete;
  ~long_buffer() { free(bytes); }
  uint8_t *get() {
    if (!bytes) {
      bytes = static_cast<uint8_t *>(aligned_alloc(read_alignment, read_size));
      if (!bytes) die("Virtual memory exhausted.\n");
    }
    return bytes;
  }
};

}  // namespace

struct hash_split {
  hash_split *next;
  int fd;
  uint64_t piece_size, pieces;
  uint64_t claimed, done;  // pieces taken by a thread, and hashed (or given up)
  int error;               // errno of the first piece that failed, else 0
  uint8_t *cvs;            // the chaining value of each piece, 32 bytes apiece
};

namespace {

// Reads `length` bytes at `offset` into the hash; 0 on a read error, or on
// the end of the file before them (the file shrank).
int hash_range(const corvane_hash *hash, void *ctx, int fd, uint64_t offset, uint64_t length,
               const std::atomic<bool> *stop, uint8_t *buffer) {
  while (length) {
    size_t want = length < read_size ? size_t(length) : read_size;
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
hash_split *open_split(const hash_pool *pool) {
  for (hash_split *split = pool->splits; split; split = split->next) {
    if (split->claimed < split->pieces) return split;
  }
  return nullptr;
}

// Takes and hashes one piece of `split`, `hold` released meanwhile.
void hash_piece(hash_pool *pool, hash_split *split, std::unique_lock<std::mutex> &hold,
                uint8_t *buffer) {
  uint64_t piece = split->claimed++;
  hold.unlock();
  corvane_blake3_ctx ctx;
  const uint64_t chunks = split->piece_size / CORVANE_BLAKE3_CHUNK_SIZE;
  corvane_blake3_init_subtree(&ctx, piece * chunks);
  int ok = hash_range(&corvane_blake3, &ctx, split->fd, piece * split->piece_size,
                      split->piece_size, &pool->stopping, buffer);
  int error = errno;
  if (ok) corvane_blake3_subtree(&ctx, split->cvs + 32 * piece);
  hold.lock();
  if (!ok && !split->error) split->error = error;
  split->done++;
  pool->pieces_done.notify_all();
}

// The pieces of an open file worth hashing side by side, or null: only
// blake3 has a tree to cut, only a regular file can be read anywhere, and
// only when there are workers to help.
hash_split *plan_split(const hash_pool *pool, const hash_job *job, FILE *stream) {
  if (job->hash != &corvane_blake3 || pool->jobs < 2) return nullptr;
  struct stat st;
  if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  uint64_t size = uint64_t(st.st_size);
  uint64_t piece = std::bit_ceil((size + max_pieces - 1) / max_pieces);
  if (piece < min_piece) piece = min_piece;
  if (size <= 2 * piece) return nullptr;
  hash_split *split = static_cast<hash_split *>(xalloc(sizeof(hash_split)));
  split->next = nullptr;
  split->fd = fileno(stream);
  split->piece_size = piece;
  split->pieces = (size - 1) / piece;
  split->claimed = split->done = 0;
  split->error = 0;
  split->cvs = static_cast<uint8_t *>(xalloc(32 * split->pieces));
  return split;
}

void free_split(hash_job *job) {
  if (!job->split) return;
  free(job->split->cvs);
  free(job->split);
  job->split = nullptr;
}

void *worker(void *arg);
bool feed_hash(const std::atomic<bool> *stop, hash_job *job, FILE *stream, uint64_t limit);

// Hashes the pieces of the job's file with every worker that is free, the
// jobs allowed all started, then the rest of the file here; called with the
// lock held, and returns with it held.
void run_split(hash_pool *pool, hash_job *job, std::unique_lock<std::mutex> &hold,
               long_buffer *buffer) {
  hash_split *split = job->split;
  hash_split **tail = &pool->splits;
  while (*tail) tail = &(*tail)->next;
  *tail = split;
  while (pool->workers < pool->jobs && worker_start(&pool->threads[pool->workers], worker, pool))
    pool->workers++;
  pool->work.notify_all();
  while (split->claimed < split->pieces && !pool->stopping)
    hash_piece(pool, split, hold, buffer->get());
  // A piece taken is always finished, so the split can go once all are.
  pool->pieces_done.wait(hold, [split] { return split->done == split->claimed; });
  for (hash_split **at = &pool->splits; *at; at = &(*at)->next) {
    if (*at == split) {
      *at = split->next;
      break;
    }
  }
  const bool stopped = split->claimed < split->pieces;
  hold.unlock();
  if (split->error) {
    job->result = HASH_JOB_READ_FAILED;
    job->error = split->error;
    free(job->ctx);
    job->ctx = nullptr;
  } else if (!stopped) {
    corvane_blake3_ctx *ctx = static_cast<corvane_blake3_ctx *>(job->ctx);
    const uint64_t chunks = split->piece_size / CORVANE_BLAKE3_CHUNK_SIZE;
    for (uint64_t i = 0; i < split->pieces; i++)
      corvane_blake3_push_subtree(ctx, split->cvs + 32 * i, chunks);
    // The rest as far as the file now goes, as a sequential read would.
    if (fseeko(job->stream, off_t(split->pieces * split->piece_size), SEEK_SET) != 0) {
      job->result = HASH_JOB_READ_FAILED;
      job->error = errno;
      free(job->ctx);
      job->ctx = nullptr;
    } else {
      feed_hash(&pool->stopping, job, job->stream, UINT64_MAX);
    }
  }
  free_split(job);
  hold.lock();
}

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
void run_queued(hash_pool *pool, std::unique_lock<std::mutex> &hold, long_buffer *buffer) {
  hash_job *job = pool->queue[pool->taken++ % pool->window];
  if (job->split) {
    run_split(pool, job, hold, buffer);
    hold.unlock();
  } else {
    hold.unlock();
    feed_hash(&pool->stopping, job, job->stream, UINT64_MAX);
  }
  fclose(job->stream);
  hold.lock();
  job->stream = nullptr;
  job->finished = true;
}

void *worker(void *arg) {
  hash_pool *pool = static_cast<hash_pool *>(arg);
  long_buffer buffer;
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;) {
    pool->idle++;
    pool->work.wait(
        hold, [pool] { return pool->stopping || pool->taken != pool->queued || open_split(pool); });
    pool->idle--;
    if (pool->stopping) break;
    // Pieces of a file in hand come first: its owner, and the output, wait
    // for them.
    if (hash_split *split = open_split(pool)) {
      hash_piece(pool, split, hold, buffer.get());
      continue;
    }
    run_queued(pool, hold, &buffer);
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
  alignas(read_alignment) uint8_t first[16384];
  uint8_t *buffer = first;
  size_t size = sizeof first;
  long_buffer more;
  for (uint64_t done = 0;; done += size) {
    if (done >= limit) return 2;
    size_t n = fread(buffer, 1, size, stream);
    if (ferror(stream)) return 0;
    hash->update(ctx, n, buffer);
    if (feof(stream)) return 1;
    if (stop->load(std::memory_order_relaxed)) return 1;
    // A blake3 input that goes on gets the long reads; `done` then counts
    // this first read at their size.
    if (hash == &corvane_blake3 && buffer == first) {
      buffer = more.get();
      size = read_size;
    }
  }
}

void hash_pool_init(hash_pool *pool, unsigned jobs) {
  pool->submitted = pool->released = pool->queued = pool->taken = 0;
  pool->stopping = false;
  pool->jobs = jobs < 1 ? 1 : jobs > hash_pool_max_workers ? hash_pool_max_workers : jobs;
  pool->workers = pool->idle = 0;
  pool->splits = nullptr;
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
    free_split(job);
    free(job->ctx);
    free(job->owned);
    free(job->wide);
  }
  free(pool->queue);
  free(pool->slots);
}

hash_job *hash_pool_slot(hash_pool *pool) {
  if (pool->submitted - pool->released == pool->window) return nullptr;
  hash_job *job = &pool->slots[pool->submitted % pool->window];
  memset(job, 0, sizeof *job);
  job->digest = job->room;
  job->expected = job->room + CORVANE_HASH_MAX_DIGEST_SIZE;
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
  // A large blake3 file goes whole to a worker, which cuts it into pieces.
  if (!from_stdin && (job->split = plan_split(pool, job, stream))) {
    hand_off(pool, job, stream);
    return;
  }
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
  long_buffer buffer;
  while (!pool->workers && !job->finished) run_queued(pool, hold, &buffer);
  pool->finished.wait(hold, [job] { return job->finished; });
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
  if (length <= CORVANE_HASH_MAX_DIGEST_SIZE) return;
  free(job->wide);
  job->wide = static_cast<uint8_t *>(xalloc(2 * size_t(length)));
  job->digest = job->wide;
  job->expected = job->wide + length;
}
