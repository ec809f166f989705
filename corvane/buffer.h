// SPDX-License-Identifier: MIT
// Growable byte buffer. `size` is the number of bytes in use; the contents
// carry no terminator.
#ifndef CORVANE_BUFFER_H
#define CORVANE_BUFFER_H

#include <cstddef>
#include <cstdint>

// Reallocation function: like realloc(p, length), with length 0 freeing p.
// Returns null when memory is exhausted.
typedef void *corvane_realloc_func(void *context, void *p, size_t length);

struct corvane_buffer {
  uint8_t *contents;
  size_t alloc;  // capacity in bytes
  void *realloc_ctx;
  corvane_realloc_func *realloc;
  size_t size;  // bytes in use
};

// Empty buffer using the library's default reallocation (null on exhaustion).
void corvane_buffer_init(corvane_buffer *buffer);
void corvane_buffer_init_realloc(corvane_buffer *buffer, void *context,
                                 corvane_realloc_func *realloc);
// Makes room for `length` more bytes beyond `size`. Growth is geometric, so
// appending byte by byte is linear. Returns 0 when memory is exhausted (the
// buffer is then unchanged).
int corvane_buffer_grow(corvane_buffer *buffer, size_t length);
// Empties the buffer, keeping its storage.
void corvane_buffer_reset(corvane_buffer *buffer);
// Releases the storage; the buffer is then empty.
void corvane_buffer_clear(corvane_buffer *buffer);

// Appends bytes, growing as needed. Returns 0 when memory is exhausted.
int corvane_buffer_write(corvane_buffer *buffer, size_t length, const uint8_t *data);
int corvane_buffer_putc(corvane_buffer *buffer, uint8_t c);

// The library's own reallocation function: never returns null for a nonzero
// length; on exhaustion it writes "Virtual memory exhausted.\n" and exits
// with status 1.
void *corvane_xrealloc(void *context, void *p, size_t length);

#endif
