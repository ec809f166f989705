// SPDX-License-Identifier: MIT
// treeform's character input (one character of lookahead, in-place decoding
// of coded runs) and token reader.
#ifndef TOOLS_INPUT_H
#define TOOLS_INPUT_H

#include <cstdint>
#include <cstdio>

#include "corvane/armor/armor.h"
#include "corvane/buffer.h"
#include "tools/sexp/sexp.h"

enum sexp_char_type : uint32_t {
  SEXP_NORMAL_CHAR = 0,
  SEXP_END_OF_FILE_CHAR = 1,
  SEXP_CODING_END_CHAR = 2,
  // Not read yet: the next token reads it first.
  SEXP_PENDING_CHAR = 3,
};

// Bytes read from the file in one go at most.
constexpr size_t SEXP_INPUT_BUFFER_SIZE = 1 << 16;

struct sexp_input {
  FILE *file;  // borrowed, never closed here
  sexp_char_type ctype;
  uint8_t c;
  const corvane_armor *coding;  // null when no coded run is active
  corvane_armor_decode_state decode_state;
  uint8_t terminator;
  sexp_token token;  // type of the last token read

  // The input is read ahead into `buffer`; [next, end) is not yet taken.
  // Reads go to the descriptor when the file has one (a read returns what
  // is there, so a terminal or pipe is served as soon as a line arrives),
  // otherwise through fread (memory streams).
  int fd;
  int at_end;       // the file reported end of input; never read again
  size_t capacity;  // at most this much per read; tests lower it
  const uint8_t *next;
  const uint8_t *end;
  // Where buffer[0] stands in the raw input, for error positions: bytes,
  // line feeds and the offset just after the last line feed before it.
  uint64_t offset;
  uint64_t lines;
  uint64_t line_start;
  // When set, hands on the output written so far (0, or -1 with errno set):
  // called before a read that would wait for more input, and before an
  // error in the input ends the run.
  int (*flush_output)(void *context);
  void *flush_context;
  uint8_t buffer[SEXP_INPUT_BUFFER_SIZE];
};

void sexp_input_init(sexp_input *input, FILE *file);
// Advances to the next character, decoding while a coded run is active.
void sexp_get_char(sexp_input *input);
// Skips white space and reads one token; its type goes to input->token and,
// for atoms and comments, its bytes to `string`.
void sexp_get_token(sexp_input *input, sexp_mode mode, corvane_buffer *string);

// The raw bytes read ahead and not yet taken, from *bytes on, when the next
// token starts with them: no coded run in force and no character current.
// 0 otherwise.
size_t sexp_input_unread(const sexp_input *input, const uint8_t **bytes);
// Takes `n` of those bytes: whole tokens, as reading them would take them.
void sexp_input_take(sexp_input *input, size_t n);

// Where reading stands: `byte` is the offset of the first byte not yet
// taken from the raw input (before any decoding), `line` and `column` count
// from 1, in bytes.
struct sexp_input_position {
  uint64_t line;
  uint64_t column;
  uint64_t byte;
};
sexp_input_position sexp_input_where(const sexp_input *input);

// Ends the run for bad input: `message`, then the line that says where.
[[noreturn]] void sexp_input_error(const sexp_input *input, const char *message);

#endif
