// SPDX-License-Identifier: MIT
// The characters of a bare token, shared by the reader and the writer.
#ifndef TOOLS_SEXP_TOKEN_CHARS_H
#define TOOLS_SEXP_TOKEN_CHARS_H

#include <cstdint>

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
