// SPDX-License-Identifier: MIT
// treeform's input: the bytes read ahead with their position and line
// counting, the decoding of transport blocks, and the driver that hands them
// to the token scanner (scan.h) and refills when it needs more.
#ifndef TOOLS_SEXP_INPUT_H
#define TOOLS_SEXP_INPUT_H

#include <cassert>
#include <cstdint>
#include <cstdio>

#include "corvane/armor/armor.h"
#include "corvane/buffer.h"
#include "tools/sexp/scan.h"
#include "tools/sexp/sexp.h"

// Bytes read from the file in one go at most.
constexpr size_t SEXP_INPUT_BUFFER_SIZE = 1 << 16;

// Raw characters of a transport block decoded in one go at most. Small, so
// that naming the character a decoded byte came from, which decodes again
// from where the run began, stays cheap.
constexpr size_t SEXP_BLOCK_RUN_SIZE = 512;

// Where reading stands: `byte` is an offset in the raw input (before any
// decoding), `line` and `column` count from 1, in bytes.
struct sexp_input_position {
  uint64_t line;
  uint64_t column;
  uint64_t byte;
};

// Where the last token began, kept until it is needed or its bytes leave
// the buffer, whichever comes first.
enum sexp_mark_kind : uint8_t {
  SEXP_MARK_RAW = 0,      // at `raw`, in the buffer
  SEXP_MARK_DECODED = 1,  // at decoded byte `index` of the run of a block from `raw`
  SEXP_MARK_PLACED = 2,   // at `at`
};

struct sexp_mark {
  sexp_mark_kind kind;
  const uint8_t *raw;
  size_t index;
  corvane_armor_decode_state state;  // for SEXP_MARK_DECODED: the block's before `raw`
  sexp_input_position at;
};

struct sexp_input {
  FILE *file;        // borrowed, never closed here
  sexp_token token;  // type of the last token read
  sexp_scan_state scan;
  uint64_t atom_limit;  // the longest atom accepted; tests lower it
  int drop_comments;    // a comment's text is passed over, not kept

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

  // Inside a transport block the scanner reads the decoded bytes
  // [decoded_next, decoded_end) of the run of raw characters from `run`,
  // decoded from `run_state`. A run cut short by a character the armor
  // refuses holds the bytes before it, and `run_fault` names that character.
  int in_block;
  corvane_armor_decode_state block_state;
  const uint8_t *run;
  corvane_armor_decode_state run_state;
  const uint8_t *run_fault;
  const uint8_t *decoded_next;
  const uint8_t *decoded_end;
  uint8_t decoded[SEXP_BLOCK_RUN_SIZE];

  sexp_mark mark;

  // When set, hands on the output written so far (0, or -1 with errno set):
  // called before a read that would wait for more input, and before an
  // error in the input ends the run.
  int (*flush_output)(void *context);
  void *flush_context;
  // When set, called as a fatal error ends the run, after the output is
  // handed on: a reader of secrets wipes what it holds, this buffer too.
  void (*release)(void *context);
  void *release_context;
  // Begins a cache line, wherever the record lies: the vector loops that
  // count and copy its bytes then split no loads across lines.
  alignas(64) uint8_t buffer[SEXP_INPUT_BUFFER_SIZE];
};

void sexp_input_init(sexp_input *input, FILE *file);
// Reads one token in `mode`; its type goes to input->token and, for atoms
// and comments, its bytes to `string` (a comment's only unless
// input->drop_comments).
inline void sexp_get_token(sexp_input *input, sexp_mode mode, corvane_buffer *string);

// sexp_get_token past its quick cases, which the caller has tried (the full
// scanner reads them too); its ends out of line: taking in what the scanner
// found in the bytes from `from`, and reading with refills and blocks.
inline void sexp_input_read_token(sexp_input *input, sexp_mode mode, corvane_buffer *string);
void sexp_input_scanned(sexp_input *input, sexp_scan_status status, const uint8_t *from,
                        sexp_mode mode, corvane_buffer *string);
void sexp_input_read_slowly(sexp_input *input, sexp_mode mode, corvane_buffer *string);

// A token of the scanner's quick cases that lies whole in the raw bytes read
// ahead, the commonest case, taken and handed over without a call: true,
// with its type in input->token. False, with nothing taken, otherwise.
[[gnu::always_inline]] inline bool sexp_input_take_quick(sexp_input *input, sexp_mode mode,
                                                         corvane_buffer *string) {
  // Only whole tokens are handed on, so between calls the scanner stands
  // between tokens.
  assert(input->scan.kind == SEXP_SCAN_BETWEEN);
  const uint8_t *from = input->next;
  if (input->in_block || from == input->end) return false;
  sexp_token token;
  size_t start;
  size_t used = sexp_scan_quick({from, static_cast<size_t>(input->end - from)}, mode,
                                input->atom_limit, string, &token, &start);
  if (!used) return false;
  input->mark.kind = SEXP_MARK_RAW;
  input->mark.raw = from + start;
  input->next = from + used;
  input->token = token;
  return true;
}

// A token whole in the raw bytes read ahead, the common case, is handed
// over here without a call.
inline void sexp_input_read_token(sexp_input *input, sexp_mode mode, corvane_buffer *string) {
  const uint8_t *from = input->next;
  if (input->in_block || from == input->end) return sexp_input_read_slowly(input, mode, string);
  sexp_scan_state *scan = &input->scan;
  sexp_scan_status status =
      sexp_scan_any(scan, {from, static_cast<size_t>(input->end - from)}, false,
                    {mode, input->drop_comments != 0, input->atom_limit, false}, string);
  if (status == SEXP_SCAN_DONE && scan->start != SEXP_SCAN_BEFORE &&
      scan->token != SEXP_TOKEN_TRANSPORT_OPEN) {
    input->mark.kind = SEXP_MARK_RAW;
    input->mark.raw = from + scan->start;
    input->next = from + scan->used;
    input->token = static_cast<sexp_token>(scan->token);
    return;
  }
  sexp_input_scanned(input, status, from, mode, string);
}

inline void sexp_get_token(sexp_input *input, sexp_mode mode, corvane_buffer *string) {
  if (!sexp_input_take_quick(input, mode, string)) sexp_input_read_token(input, mode, string);
}

// The raw bytes read ahead and not yet taken, from *bytes on, when the next
// token starts with them: outside transport blocks and between tokens.
// 0 otherwise.
inline size_t sexp_input_unread(const sexp_input *input, const uint8_t **bytes) {
  *bytes = input->next;
  if (input->in_block || input->scan.kind != SEXP_SCAN_BETWEEN) return 0;
  return static_cast<size_t>(input->end - input->next);
}
// Takes `n` of those bytes: whole tokens, as reading them would take them.
inline void sexp_input_take(sexp_input *input, size_t n) {
  input->next += n;
}

// The first raw byte not yet taken.
sexp_input_position sexp_input_where(const sexp_input *input);
// Where the last token began.
sexp_input_position sexp_input_token_start(const sexp_input *input);

// Ends the run for bad input at the token last read: `message`, then the
// line that says where it began.
[[noreturn]] void sexp_input_token_error(const sexp_input *input, const char *message);

#endif
