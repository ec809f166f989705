// SPDX-License-Identifier: MIT
// treeform's parser: one item per call, nesting, display hints and transport
// blocks. Keeps counters, not a tree.
#ifndef TOOLS_SEXP_PARSE_H
#define TOOLS_SEXP_PARSE_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/buffer.h"
#include "tools/sexp/copy.h"
#include "tools/sexp/input.h"
#include "tools/sexp/scan.h"
#include "tools/sexp/sexp.h"

struct sexp_parser {
  sexp_input *input;   // not owned
  sexp_mode mode;      // syntax accepted outside transport blocks
  uint32_t level;      // 1 + open lists + open transport blocks
  uint32_t transport;  // level the open transport block gave; 0 when none
  // Comments whose text no output needs are passed over without keeping it:
  // all of them, or those outside every list. Both 0 after sexp_parse_init.
  int drop_comments;
  int drop_top_comments;
};

// Owns its two buffers, released when it goes.
struct sexp_compound_token {
  sexp_token type = SEXP_TOKEN_ATOM;
  corvane_buffer hint;    // display hint of a hinted atom
  corvane_buffer string;  // atom bytes, or comment text

  sexp_compound_token() {
    corvane_buffer_init(&hint);
    corvane_buffer_init(&string);
  }
  ~sexp_compound_token() {
    corvane_buffer_clear(&hint);
    corvane_buffer_clear(&string);
  }
  sexp_compound_token(const sexp_compound_token &) = delete;
  sexp_compound_token &operator=(const sexp_compound_token &) = delete;
};

void sexp_parse_init(sexp_parser *parser, sexp_input *input, sexp_mode mode);
// Reads one token into `buffer`; dies with "Syntax error.\n" unless it is `type`.
void sexp_check_token(sexp_parser *parser, sexp_token type, corvane_buffer *buffer);
// sexp_parse's every case.
void sexp_parse_any(sexp_parser *parser, sexp_compound_token *token);
// Ends the run at a ")" that closes no list.
[[noreturn]] void sexp_parse_unmatched_close(const sexp_parser *parser);

// Reads the next item into `token`. A parenthesis or an atom that the input
// takes in its quick cases is an item here, without a call: the input takes
// them only outside transport blocks, so no rule of a block applies.
// Always inlined: the walk calls it for every item.
[[gnu::always_inline]] inline void sexp_parse(sexp_parser *parser, sexp_compound_token *token) {
  sexp_input *input = parser->input;
  if (!sexp_input_take_quick(input, parser->mode, &token->string))
    return sexp_parse_any(parser, token);
  switch (input->token) {
    case SEXP_TOKEN_OPEN:
      parser->level++;
      break;
    case SEXP_TOKEN_CLOSE:
      if (parser->level == 1) sexp_parse_unmatched_close(parser);
      parser->level--;
      break;
    default:
      break;  // an atom
  }
  token->type = input->token;
}

// Whether sexp_parse_copy_canonical can take anything: the next token is a
// parenthesis or a length, in bytes already read.
inline bool sexp_parse_canonical_ahead(const sexp_parser *parser) {
  const uint8_t *in;
  if (parser->transport || !sexp_input_unread(parser->input, &in)) return false;
  return *in == '(' || *in == ')' || (*in >= '0' && *in <= '9');
}
// Canonical text that the input holds, copied as it stands into `out`:
// parentheses and verbatim atoms, each exactly as the canonical writer
// writes it, with the nesting level moved as reading them one by one moves
// it. Stops, with nothing of it taken, at the first token of any other kind,
// at a ")" that would close the outermost list, and where either side runs
// short. Returns the bytes written.
// Inline: the walk calls it for every item of canonical output.
inline size_t sexp_parse_copy_canonical(sexp_parser *parser, std::span<uint8_t> out) {
  if (parser->transport) return 0;
  const uint8_t *in;
  size_t in_n = sexp_input_unread(parser->input, &in);
  uint8_t *to = out.data();
  size_t out_n = out.size();
  size_t i = 0, o = 0;
  // Counted here, not through the record: stores to the output could alias it.
  uint32_t level = parser->level;
  while (i < in_n && o < out_n) {
    uint8_t c = in[i];
    if (c == '(') {
      to[o++] = c;
      i++;
      level++;
    } else if (c == ')') {
      if (level <= 2) break;
      to[o++] = c;
      i++;
      level--;
    } else if (c >= '0' && c <= '9') {
      // Anything but a whole length and its colon is left for the reader,
      // which refuses it or reads it in pieces.
      uint32_t length = 0;
      uint8_t digits = 0;
      sexp_length_scan scan = sexp_scan_length(&length, &digits, {in + i, in_n - i});
      size_t j = i + scan.used;
      if (scan.status != SEXP_LENGTH_DONE || in[j] != ':') break;
      size_t total = j + 1 - i + length;
      if (total > in_n - i || total > out_n - o) break;
      copy_run(to + o, in + i, total);
      i += total;
      o += total;
    } else {
      break;
    }
  }
  parser->level = level;
  sexp_input_take(parser->input, i);
  return o;
}

#endif
