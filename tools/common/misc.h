// SPDX-License-Identifier: MIT
// Diagnostics and allocation shared by treeform, keyport and digestor.
#ifndef TOOLS_COMMON_MISC_H
#define TOOLS_COMMON_MISC_H

#include <cstddef>
#include <cstdint>

// Writes the printf-style message to standard error and exits with status 1.
[[noreturn]] void die(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes the printf-style message to standard error and returns.
void werror(const char *format, ...) __attribute__((format(printf, 1, 2)));

// malloc that never returns null: on exhaustion it writes "Virtual memory
// exhausted.\n" and exits with status 1.
void *xalloc(size_t size);

// realloc of `count` elements of `size` bytes that never returns null: on
// exhaustion, or a size beyond the address space, it reports as xalloc does.
void *xrealloc(void *p, size_t count, size_t size);

// The value of a hexadecimal digit of either case, or -1.
inline int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

#endif
