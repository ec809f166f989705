// SPDX-License-Identifier: MIT
// treeform's parser: one item per call, nesting, display hints and transport
// blocks. Keeps counters, not a tree.
#ifndef TOOLS_PARSE_H
#define TOOLS_PARSE_H

#include <cstdint>

#include "corvane/buffer.h"
#include "tools/sexp/input.h"
#include "tools/sexp/sexp.h"

struct sexp_parser {
  sexp_input *input;   // not owned
  sexp_mode mode;      // syntax accepted outside transport blocks
  uint32_t level;      // 1 + open lists + open transport blocks
  uint32_t transport;  // level the open transport block gave; 0 when none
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

#endif
