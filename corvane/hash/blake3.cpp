// SPDX-License-Identifier: MIT
#include "corvane/hash/blake3.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "corvane/cpu.h"
#include "corvane/endian.h"
#include "corvane/hash/blake3_impl.h"

namespace {

constexpr size_t chunk_size = CORVANE_BLAKE3_CHUNK_SIZE;
constexpr size_t block_size = CORVANE_BLAKE3_BLOCK_SIZE;
constexpr size_t blocks_per_chunk = chunk_size / block_size;
// Chunks hashed side by side in one subtree: their chaining values, and
// those of the parents above them, fit in two small buffers on the stack.
constexpr size_t max_wide_chunks = 128;

[[gnu::always_inline]] inline void g(uint32_t *v, int a, int b, int c, int d, uint32_t x,
                                     uint32_t y) {
  v[a] += v[b] + x;
  v[d] = corvane_rotr32(v[d] ^ v[a], 16);
  v[c] += v[d];
  v[b] = corvane_rotr32(v[b] ^ v[c], 12);
  v[a] += v[b] + y;
  v[d] = corvane_rotr32(v[d] ^ v[a], 8);
  v[c] += v[d];
  v[b] = corvane_rotr32(v[b] ^ v[c], 7);
}

// The seven rounds over the sixteen state words `v`, set up by the caller.
void rounds(uint32_t *v, const uint8_t *block) {
  uint32_t m[16];
  for (int i = 0; i < 16; i++) m[i] = corvane_load32_le(block + 4 * i);
  for (int r = 0; r < 7; r++) {
    const uint8_t *s = blake3_schedule.word[r];
    g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
}

void start(uint32_t *v, const uint32_t *cv, unsigned block_length, uint64_t counter,
           uint8_t flags) {
  memcpy(v, cv, 32);
  memcpy(v + 8, blake3_iv, 16);
  v[12] = uint32_t(counter);
  v[13] = uint32_t(counter >> 32);
  v[14] = block_length;
  v[15] = flags;
}

void compress_in_place(uint32_t *cv, const uint8_t *block, unsigned block_length, uint64_t counter,
                       uint8_t flags) {
  uint32_t v[16];
  start(v, cv, block_length, counter, flags);
  rounds(v, block);
  for (int i = 0; i < 8; i++) cv[i] = v[i] ^ v[i + 8];
}

// All sixteen words: 64 bytes of the output stream.
void compress_xof(const uint32_t *cv, const uint8_t *block, unsigned block_length, uint64_t counter,
                  uint8_t flags, uint8_t *out) {
  uint32_t v[16];
  start(v, cv, block_length, counter, flags);
  rounds(v, block);
  for (int i = 0; i < 8; i++) {
    corvane_store32_le(out + 4 * i, v[i] ^ v[i + 8]);
    corvane_store32_le(out + 32 + 4 * i, v[i + 8] ^ cv[i]);
  }
}

blake3_hash_many_func *hash_many_form() {
#if defined(__x86_64__) || defined(__i386__)
  switch (corvane_hash_blake3_form()) {
    case CORVANE_BLAKE3_AVX512:
      return corvane_blake3_hash_many_avx512;
    case CORVANE_BLAKE3_AVX2:
      return corvane_blake3_hash_many_avx2;
    case CORVANE_BLAKE3_SSE41:
      return corvane_blake3_hash_many_sse41;
    case CORVANE_BLAKE3_PORTABLE:
      break;
  }
#endif
  return corvane_blake3_hash_many_portable;
}

// A node not yet compressed: its last block and what goes with it, so that
// it can give either a chaining value or, as the root, the output stream.
struct node {
  uint32_t cv[8];
  uint8_t block[block_size];
  unsigned block_length;
  uint64_t counter;
  uint8_t flags;
};

void node_cv(const node *n, uint32_t *cv) {
  memcpy(cv, n->cv, 32);
  compress_in_place(cv, n->block, n->block_length, n->counter, n->flags);
}

void parent_node(node *n, const uint32_t *left, const uint32_t *right) {
  memcpy(n->cv, blake3_iv, 32);
  for (int i = 0; i < 8; i++) {
    corvane_store32_le(n->block + 4 * i, left[i]);
    corvane_store32_le(n->block + 32 + 4 * i, right[i]);
  }
  n->block_length = block_size;
  n->counter = 0;
  n->flags = BLAKE3_PARENT;
}

void chunk_node(const corvane_blake3_ctx *ctx, node *n) {
  memcpy(n->cv, ctx->chunk_cv, 32);
  memcpy(n->block, ctx->block, ctx->block_length);
  memset(n->block + ctx->block_length, 0, block_size - ctx->block_length);
  n->block_length = ctx->block_length;
  n->counter = ctx->chunk_counter;
  n->flags = BLAKE3_CHUNK_END | (ctx->blocks_compressed == 0 ? BLAKE3_CHUNK_START : 0);
}

void start_chunk(corvane_blake3_ctx *ctx) {
  memcpy(ctx->chunk_cv, blake3_iv, 32);
  ctx->block_length = 0;
  ctx->blocks_compressed = 0;
}

size_t chunk_length(const corvane_blake3_ctx *ctx) {
  return ctx->blocks_compressed * block_size + ctx->block_length;
}

uint64_t chunks_fed(const corvane_blake3_ctx *ctx) {
  return ctx->chunk_counter - ctx->base;
}

// Merges the subtrees on the stack that are complete siblings, leaving one
// entry per set bit of the chunks fed. None of these merges is the root:
// input follows them.
void merge_stack(corvane_blake3_ctx *ctx, size_t keep) {
  while (ctx->stack_length > keep) {
    node n;
    parent_node(&n, ctx->stack[ctx->stack_length - 2], ctx->stack[ctx->stack_length - 1]);
    ctx->stack_length--;
    node_cv(&n, ctx->stack[ctx->stack_length - 1]);
  }
}

// The lazy merge: what is on the stack is merged only once more input
// arrives, so that the last merge can still become the root.
void push_cv(corvane_blake3_ctx *ctx, const uint32_t *cv, uint64_t chunks) {
  merge_stack(ctx, size_t(std::popcount(chunks_fed(ctx))));
  memcpy(ctx->stack[ctx->stack_length++], cv, 32);
  ctx->chunk_counter += chunks;
}

// The chaining values of `count` whole chunks (at most max_wide_chunks)
// from chunk number `counter`, side by side into `out`. On the AVX2 and
// AVX-512 forms, a rest of five to seven chunks past a multiple of eight
// goes through as eight, the missing inputs repeating the last (their
// values land past `count` in `out`): one pass of eight lanes costs less
// than the four-lane pass and the single chunks that would follow it.
void hash_chunks(blake3_hash_many_func *hash_many, const uint8_t *input, size_t count,
                 uint64_t counter, uint8_t *out) {
  constexpr size_t wide_group = 8;
  const uint8_t *inputs[max_wide_chunks];
  for (size_t i = 0; i < count; i++) inputs[i] = input + i * chunk_size;
  size_t padded = count;
  if ((hash_many == corvane_blake3_hash_many_avx2 ||
       hash_many == corvane_blake3_hash_many_avx512) &&
      count % wide_group > wide_group / 2) {
    padded = (count + wide_group - 1) / wide_group * wide_group;
    for (size_t i = count; i < padded; i++) inputs[i] = inputs[count - 1];
  }
  hash_many(inputs, padded, blocks_per_chunk, blake3_iv, counter, true, 0, BLAKE3_CHUNK_START,
            BLAKE3_CHUNK_END, out);
}

// The chaining value of the subtree over `chunks` chaining values at `cvs`
// (a power of two, at most max_wide_chunks): each level of parents side by
// side, through `spare`, a buffer as large.
void reduce_subtree(blake3_hash_many_func *hash_many, uint8_t *cvs, uint8_t *spare, size_t chunks,
                    uint32_t *cv) {
  const uint8_t *inputs[max_wide_chunks / 2];
  for (; chunks > 1; chunks /= 2) {
    for (size_t i = 0; i < chunks / 2; i++) inputs[i] = cvs + 64 * i;
    hash_many(inputs, chunks / 2, 1, blake3_iv, 0, false, BLAKE3_PARENT, 0, 0, spare);
    std::swap(cvs, spare);
  }
  for (int i = 0; i < 8; i++) cv[i] = corvane_load32_le(cvs + 4 * i);
}

// Feeds at most what completes the chunk under way; a full block waits
// until more input shows it is not the chunk's last.
size_t chunk_update(corvane_blake3_ctx *ctx, size_t length, const uint8_t *data) {
  size_t take = chunk_size - chunk_length(ctx);
  if (take > length) take = length;
  for (size_t left = take; left;) {
    if (ctx->block_length == block_size) {
      uint8_t flags = ctx->blocks_compressed == 0 ? BLAKE3_CHUNK_START : 0;
      compress_in_place(ctx->chunk_cv, ctx->block, block_size, ctx->chunk_counter, flags);
      ctx->blocks_compressed++;
      ctx->block_length = 0;
    }
    size_t n = block_size - ctx->block_length;
    if (n > left) n = left;
    memcpy(ctx->block + ctx->block_length, data, n);
    ctx->block_length += unsigned(n);
    data += n;
    left -= n;
  }
  return take;
}

// The node whose compression gives the chaining value of everything fed
// or, when it is the whole input's, the output stream.
void top_node(corvane_blake3_ctx *ctx, node *n) {
  size_t at;
  if (chunk_length(ctx) || ctx->stack_length == 0) {
    merge_stack(ctx, size_t(std::popcount(chunks_fed(ctx))));
    chunk_node(ctx, n);
    at = ctx->stack_length;
  } else {
    // Whole chunks only: the two topmost subtrees are the last merge.
    size_t keep = size_t(std::popcount(chunks_fed(ctx)));
    merge_stack(ctx, keep < 2 ? 2 : keep);
    at = ctx->stack_length - 2;
    parent_node(n, ctx->stack[at], ctx->stack[at + 1]);
  }
  while (at > 0) {
    uint32_t cv[8];
    node_cv(n, cv);
    parent_node(n, ctx->stack[--at], cv);
  }
}

}  // namespace

void corvane_blake3_hash_many_portable(const uint8_t *const *inputs, size_t count, size_t blocks,
                                       const uint32_t key[8], uint64_t counter, bool increment,
                                       uint8_t flags, uint8_t flags_start, uint8_t flags_end,
                                       uint8_t *out) {
  for (size_t i = 0; i < count; i++, out += 32) {
    uint32_t cv[8];
    memcpy(cv, key, 32);
    for (size_t b = 0; b < blocks; b++) {
      uint8_t f = flags | (b == 0 ? flags_start : 0) | (b + 1 == blocks ? flags_end : 0);
      compress_in_place(cv, inputs[i] + b * block_size, block_size, counter, f);
    }
    for (int j = 0; j < 8; j++) corvane_store32_le(out + 4 * j, cv[j]);
    if (increment) counter++;
  }
}

void corvane_blake3_init_subtree(corvane_blake3_ctx *ctx, uint64_t first_chunk) {
  start_chunk(ctx);
  ctx->chunk_counter = ctx->base = first_chunk;
  ctx->stack_length = 0;
}

void corvane_blake3_init(corvane_blake3_ctx *ctx) {
  corvane_blake3_init_subtree(ctx, 0);
}

void corvane_blake3_update(corvane_blake3_ctx *ctx, size_t length, const uint8_t *data) {
  while (length) {
    size_t in_chunk = chunk_length(ctx);
    if (in_chunk == chunk_size) {
      // More input: the full chunk waiting is not the whole input.
      node n;
      uint32_t cv[8];
      chunk_node(ctx, &n);
      node_cv(&n, cv);
      push_cv(ctx, cv, 1);
      start_chunk(ctx);
      in_chunk = 0;
    }
    if (in_chunk == 0 && length >= chunk_size) {
      // Whole chunks as the largest subtrees that fit where the count
      // stands, one after the other, their chunks hashed in one call; the
      // first never as the whole input, which may end here.
      uint64_t fed = chunks_fed(ctx);
      uint64_t whole = length / chunk_size;
      uint64_t first = fed == 0 && whole * chunk_size == length ? whole - 1 : whole;
      if (first) {
        uint64_t sizes[64];
        size_t pieces = 0, run = 0;
        for (uint64_t f = fed; whole && run < max_wide_chunks && pieces < 64; pieces++) {
          uint64_t chunks =
              std::bit_floor(std::min<uint64_t>(pieces ? whole : first, max_wide_chunks - run));
          if (f) chunks = std::min(chunks, f & -f);
          sizes[pieces] = chunks;
          f += chunks;
          whole -= chunks;
          run += size_t(chunks);
        }
        blake3_hash_many_func *hash_many = hash_many_form();
        alignas(64) uint8_t cvs[2][max_wide_chunks * 32];
        hash_chunks(hash_many, data, run, ctx->chunk_counter, cvs[0]);
        for (size_t i = 0, at = 0; i < pieces; at += size_t(sizes[i++])) {
          uint32_t cv[8];
          reduce_subtree(hash_many, cvs[0] + 32 * at, cvs[1] + 32 * at, size_t(sizes[i]), cv);
          push_cv(ctx, cv, sizes[i]);
        }
        data += run * chunk_size;
        length -= run * chunk_size;
        continue;
      }
    }
    size_t n = chunk_update(ctx, length, data);
    data += n;
    length -= n;
  }
}

void corvane_blake3_push_subtree(corvane_blake3_ctx *ctx, const uint8_t cv[32], uint64_t chunks) {
  uint32_t words[8];
  for (int i = 0; i < 8; i++) words[i] = corvane_load32_le(cv + 4 * i);
  push_cv(ctx, words, chunks);
}

void corvane_blake3_subtree(corvane_blake3_ctx *ctx, uint8_t cv[32]) {
  node n;
  uint32_t words[8];
  top_node(ctx, &n);
  node_cv(&n, words);
  for (int i = 0; i < 8; i++) corvane_store32_le(cv + 4 * i, words[i]);
  corvane_blake3_init(ctx);
}

void corvane_blake3_digest(corvane_blake3_ctx *ctx, size_t length, uint8_t *digest) {
  node n;
  top_node(ctx, &n);
  uint8_t block[64];
  for (uint64_t counter = 0; length; counter++) {
    size_t take = length < sizeof block ? length : sizeof block;
    compress_xof(n.cv, n.block, n.block_length, counter, n.flags | BLAKE3_ROOT, block);
    memcpy(digest, block, take);
    digest += take;
    length -= take;
  }
  corvane_blake3_init(ctx);
}
