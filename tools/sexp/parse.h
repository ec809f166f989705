// SPDX-License-Identifier: MIT
// treeform's parser: one item per call, nesting, display hints and transport
// blocks. Keeps counters, not a tree.
#ifndef TOOLS_PARSE_H
#define TOOLS_PARSE_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/buffer.h"
#include "tools/sexp/input.h"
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
// Reads the next item into `token`.
void sexp_parse(sexp_parser *parser, sexp_compound_token *token);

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
size_t sexp_parse_copy_canonical(sexp_parser *parser, std::span<uint8_t> out);

#endif
