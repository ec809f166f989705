// SPDX-License-Identifier: MIT
#include "tools/misc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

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

// clang-format off
const uint8_t sexp_token_chars[128] = {
  /* 0x00 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  /* 0x10 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  /* 0x20    SP !  "  #  $  %  &  '  (  )  *  +  ,  -  .  / */
             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1,
  /* 0x30    0  1  2  3  4  5  6  7  8  9  :  ;  <  =  >  ? */
             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0,
  /* 0x40    @  A  ...                                     O */
             0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  /* 0x50    P  ...                     Z  [  \  ]  ^  _ */
             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1,
  /* 0x60    `  a  ...                                     o */
             0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  /* 0x70    p  ...                     z  {  |  }  ~  DEL */
             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
};
// clang-format on

void *xrealloc(void *p, size_t count, size_t size) {
  void *q = size && count > SIZE_MAX / size ? nullptr : realloc(p, count * size);
  if (!q) memory_exhausted();
  return q;
}
