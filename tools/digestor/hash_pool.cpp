// SPDX-License-Identifier: MIT
#include "tools/digestor/hash_pool.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <csignal>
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

// Mapped reading. Hashing straight from the page cache saves the kernel's
// copy of every byte into a read buffer, a sixth of blake3's time on one
// core. A mapped file that shrinks (or a disk that fails) while it is
// hashed raises SIGBUS at the first missing page: the handler jumps back to
// hash_mapped, and its caller hashes the input again with reads, which see
// the file as it now is.

// Mapping a smaller rest, and unmapping it, costs more than copying it
// (measured on files in the page cache). Hashed from a mapping, the hash
// itself waits on memory, where from a read buffer it finds the bytes in
// the cache: blake3 is fast enough for that to eat the gain up to about
// 8 MiB; the others, slower, gain from 256 KiB.
constexpr uint64_t map_least = uint64_t(256) << 10;
constexpr uint64_t map_least_blake3 = uint64_t(16) << 20;
// Mapped this much at a time, so that the pages held stay few.
constexpr uint64_t map_window = uint64_t(64) << 20;

// The bytes this thread is hashing from a mapping, for the SIGBUS handler.
struct mapped_window {
  const uint8_t *begin, *end;  // null: none
  sigjmp_buf back;
};
thread_local mapped_window mapped_now;

void on_sigbus(int signal, siginfo_t *info, void *) {
  const mapped_window &w = mapped_now;
  const uint8_t *at = static_cast<const uint8_t *>(info->si_addr);
  // A fault in the window this thread hashes is the file's, not ours.
  if (w.begin && at >= w.begin && at < w.end) siglongjmp(mapped_now.back, 1);
  struct sigaction fatal = {};
  fatal.sa_handler = SIG_DFL;
  sigaction(signal, &fatal, nullptr);
  raise(signal);  // delivered, and fatal, once this handler returns
}

// Hashes `length` mapped bytes: false when a page of them is gone, `ctx`
// then left half updated.
bool hash_mapped(const corvane_hash *hash, void *ctx, const uint8_t *data, size_t length) {
  mapped_window &w = mapped_now;
  if (sigsetjmp(w.back, 1)) {
    w.begin = w.end = nullptr;
    return false;
  }
  w.begin = data;
  w.end = data + length;
  hash->update(ctx, length, data);
  w.begin = w.end = nullptr;
  return true;
}

// A read-only mapping of `length` bytes of a file from `offset` (a page
// boundary), unmapped when it goes; null when refused.
struct file_view {
  uint8_t *bytes = nullptr;
  size_t length = 0;
  file_view() = default;
  file_view(const file_view &) = delete;
  file_view &operator=(const file_view &) = delete;
  ~file_view() { unmap(); }
  bool map(int fd, uint64_t offset, size_t size) {
    unmap();
    void *view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, off_t(offset));
    if (view == MAP_FAILED) return false;
    bytes = static_cast<uint8_t *>(view);
    length = size;
    return true;
  }
  void unmap() {
    if (bytes) munmap(bytes, length);
    bytes = nullptr;
  }
};

// Whether a file of `size` bytes is better hashed from `from` on from a
// mapping than with reads: the one place that says so.
bool worth_mapping(const corvane_hash *hash, uint64_t from, uint64_t size) {
  return size >= from + (hash == &corvane_blake3 ? map_least_blake3 : map_least);
}

// A copy of a hash's state, to start over from.
struct saved_state {
  void *bytes;
  explicit saved_state(size_t size) : bytes(xalloc(size)) {}
  saved_state(const saved_state &) = delete;
  saved_state &operator=(const saved_state &) = delete;
  ~saved_state() { free(bytes); }
};

// Hashes the rest of a regular file's `stream` up to its size from
// mappings, and leaves the stream at the first byte not hashed, for the
// reads that follow; false on a failed seek, with errno set. A file that
// is not regular, a small rest, or a mapping refused leaves it to them.
bool map_then_read(const corvane_hash *hash, void *ctx, FILE *stream,
                   const std::atomic<bool> *stop) {
  const int fd = fileno(stream);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const off_t from = ftello(stream);
  if (from < 0 || !worth_mapping(hash, uint64_t(from), uint64_t(st.st_size))) return true;
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const saved_state start(hash->context_size);
  memcpy(start.bytes, ctx, hash->context_size);
  file_view view;
  uint64_t at = uint64_t(from);
  for (const uint64_t end = uint64_t(st.st_size); at < end;) {
    const uint64_t base = at & ~(page - 1);
    const size_t length = size_t(end - base < map_window ? end - base : map_window);
    if (!view.map(fd, base, length)) break;
    if (!hash_mapped(hash, ctx, view.bytes + (at - base), size_t(base + length - at))) {
      // The file lost a page under the mapping: the reads hash it again
      // from the start, where the stream still stands.
      memcpy(ctx, start.bytes, hash->context_size);
      return true;
    }
    at = base + length;
    if (stop->load(std::memory_order_relaxed)) break;
  }
  return fseeko(stream, off_t(at), SEEK_SET) == 0;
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
    if (buffer == first) {
      // An input that goes on past the first read, to be read whole, may
      // be hashed from a mapping up to the size it has now; what follows
      // (it may have grown) is read as any other input is.
      if (limit == UINT64_MAX && !map_then_read(hash, ctx, stream, stop)) return 0;
      // A blake3 input gets the long reads; `done` then counts this first
      // read at their size.
      if (hash == &corvane_blake3) {
        buffer = more.get();
        size = read_size;
      }
    }
  }
}

void hash_pool_init(hash_pool *pool, unsigned jobs) {
  struct sigaction bus = {};
  bus.sa_sigaction = on_sigbus;
  bus.sa_flags = SA_SIGINFO;
  sigemptyset(&bus.sa_mask);
  sigaction(SIGBUS, &bus, nullptr);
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
