// SPDX-License-Identifier: MIT
#include "corvane/buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static void *default_realloc(void *, void *p, size_t length) {
  // What realloc does with length 0 depends on the C library, so freeing is spelled out.
  if (length == 0) {
    free(p);
    return nullptr;
  }
  return realloc(p, length);
}

void corvane_buffer_init(corvane_buffer *buffer) {
  corvane_buffer_init_realloc(buffer, nullptr, default_realloc);
}

// Nothing is freed here: a buffer that already owns storage must be cleared first.
void corvane_buffer_init_realloc(corvane_buffer *buffer, void *context,
                                 corvane_realloc_func *realloc) {
  buffer->contents = nullptr;
  buffer->alloc = 0;
  buffer->realloc_ctx = context;
  buffer->realloc = realloc;
  buffer->size = 0;
}

int corvane_buffer_grow(corvane_buffer *buffer, size_t length) {
  // Without this test the sum could wrap to a small number and seem to fit.
  if (length > SIZE_MAX - buffer->size) return 0;
  size_t needed = buffer->size + length;
  if (needed <= buffer->alloc) return 1;
  // Double, so that a run of one-byte appends costs linear time overall.
  size_t alloc = buffer->alloc < 64 ? 64 : buffer->alloc;
  // With 60 bytes used of 64 and 100 more wanted, 160 are needed and the capacity goes 64, 128,
  // 256.
  while (alloc < needed) {
    if (alloc > SIZE_MAX / 2) {
      alloc = needed;
      break;
    }
    alloc *= 2;
  }
  // The result is held in p so that on failure the old storage and capacity remain valid.
  void *p = buffer->realloc(buffer->realloc_ctx, buffer->contents, alloc);
  if (!p) return 0;
  buffer->contents = static_cast<uint8_t *>(p);
  buffer->alloc = alloc;
  return 1;
}

void corvane_buffer_reset(corvane_buffer *buffer) {
  buffer->size = 0;
}

void corvane_buffer_clear(corvane_buffer *buffer) {
  // Length 0 frees through the buffer's own function, which is kept, so the buffer can be filled
  // again.
  if (buffer->contents) buffer->realloc(buffer->realloc_ctx, buffer->contents, 0);
  buffer->contents = nullptr;
  buffer->alloc = 0;
  buffer->size = 0;
}

int corvane_buffer_write(corvane_buffer *buffer, size_t length, const uint8_t *data) {
  if (!corvane_buffer_grow(buffer, length)) return 0;
  // With length 0 both pointers may be null, which memcpy does not allow.
  if (length) memcpy(buffer->contents + buffer->size, data, length);
  buffer->size += length;
  return 1;
}

int corvane_buffer_putc(corvane_buffer *buffer, uint8_t c) {
  if (buffer->size == buffer->alloc && !corvane_buffer_grow(buffer, 1)) return 0;
  buffer->contents[buffer->size++] = c;
  return 1;
}

void *corvane_xrealloc(void *, void *p, size_t length) {
  if (length == 0) {
    free(p);
    return nullptr;
  }
  void *q = realloc(p, length);
  // Length 0 has returned already, so null here can only mean exhaustion.
  if (!q) {
    // Like every other fatal error of the tools: the message, then status 1.
    fprintf(stderr, "Virtual memory exhausted.\n");
    exit(1);
  }
  return q;
}
