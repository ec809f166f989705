// SPDX-License-Identifier: MIT
// Diagnostics, allocation and the token-character table shared by treeform,
// keyport and digestor.
#ifndef TOOLS_MISC_H
#define TOOLS_MISC_H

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

// 1 for the 70 characters that may form a bare token, indexed by 7-bit code.
// Callers test for bytes >= 0x80 before indexing. Defined here so that the
// tables built from it are built by the compiler, not at start-up.
// clang-format off
inline constexpr uint8_t sexp_token_chars[128] = {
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

#endif
