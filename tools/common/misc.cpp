// SPDX-License-Identifier: MIT
#include "tools/common/misc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Backs the tools' messages and allocation: text goes to standard error, and a failed allocation
// ends the process with status 1, so callers need no null check.
void die(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  exit(1);
}

void werror(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

// A fatal error like any other: the message, then status 1, never a signal.
[[noreturn]] static void memory_exhausted() {
  fprintf(stderr, "Virtual memory exhausted.\n");
  exit(1);
}

void *xalloc(size_t size) {
  void *p = malloc(size);
  if (!p) memory_exhausted();
  return p;
}

void *xrealloc(void *p, size_t count, size_t size) {
  // Dividing first catches a product that would wrap; size 0 skips the division.
  void *q = size && count > SIZE_MAX / size ? nullptr : realloc(p, count * size);
  if (!q) memory_exhausted();
  return q;
}
