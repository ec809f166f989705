// SPDX-License-Identifier: MIT
// treeform's character input (one character of lookahead, in-place decoding
// of coded runs) and token reader.
#ifndef TOOLS_INPUT_H
#define TOOLS_INPUT_H

#include <cstdint>
#include <cstdio>

#include "crypto/armor.h"
#include "crypto/buffer.h"
#include "tools/sexp.h"

enum sexp_char_type : uint32_t {
  SEXP_NORMAL_CHAR = 0,
  SEXP_END_OF_FILE_CHAR = 1,
  SEXP_CODING_END_CHAR = 2,
};

struct sexp_input {
  FILE *file;  // borrowed, never closed here
  sexp_char_type ctype;
  uint8_t c;
  const corvane_armor *coding;  // null when no coded run is active
  corvane_armor_decode_state decode_state;
  uint8_t terminator;
  sexp_token token;  // type of the last token read
};

void sexp_input_init(sexp_input *input, FILE *file);
// Advances to the next character, decoding while a coded run is active.
void sexp_get_char(sexp_input *input);
// Skips white space and reads one token; its type goes to input->token and,
// for atoms and comments, its bytes to `string`.
void sexp_get_token(sexp_input *input, sexp_mode mode, corvane_buffer *string);

#endif
