// SPDX-License-Identifier: MIT
// Parser: one item per call. Lists come back as their opening token, their
// elements and their closing token, so the parser keeps counters, never a
// tree, and its memory does not grow with nesting depth.
#include "tools/sexp/parse.h"

#include <cassert>

#include "tools/common/misc.h"
#include "tools/sexp/copy.h"
#include "tools/sexp/scan.h"

void sexp_parse_init(sexp_parser *parser, sexp_input *input, sexp_mode mode) {
  parser->input = input;
  parser->mode = mode;
  parser->level = 1;
  parser->transport = 0;
  parser->drop_comments = 0;
  parser->drop_top_comments = 0;
}

// A transport block's decoded content is canonical, whatever the outer mode.
static sexp_mode sexp_reader_mode(const sexp_parser *parser) {
  return parser->transport ? SEXP_MODE_CANONICAL : parser->mode;
}

void sexp_check_token(sexp_parser *parser, sexp_token type, corvane_buffer *buffer) {
  sexp_get_token(parser->input, sexp_reader_mode(parser), buffer);
  if (parser->input->token != type) sexp_input_token_error(parser->input, "Syntax error.\n");
}

// "[" hint "]" string. The reader leaves the buffer alone for a bracket, so
// reading the "]" into `hint` keeps the hint.
static void sexp_parse_display(sexp_parser *parser, sexp_compound_token *token) {
  sexp_check_token(parser, SEXP_TOKEN_ATOM, &token->hint);
  sexp_check_token(parser, SEXP_TOKEN_HINT_CLOSE, &token->hint);
  sexp_check_token(parser, SEXP_TOKEN_ATOM, &token->string);
}

void sexp_parse_unmatched_close(const sexp_parser *parser) {
  sexp_input_token_error(parser->input, "Unmatched end of list.\n");
}

void sexp_parse_any(sexp_parser *parser, sexp_compound_token *token) {
  for (;;) {
    parser->input->drop_comments =
        parser->drop_comments || (parser->drop_top_comments && parser->level == 1);
    // sexp_parse has tried the input's quick cases.
    sexp_input_read_token(parser->input, sexp_reader_mode(parser), &token->string);
    switch (parser->input->token) {
      case SEXP_TOKEN_ATOM:
        token->type = SEXP_TOKEN_ATOM;
        break;
      case SEXP_TOKEN_COMMENT:
        token->type = SEXP_TOKEN_COMMENT;
        return;
      case SEXP_TOKEN_OPEN:
        parser->level++;
        token->type = SEXP_TOKEN_OPEN;
        return;
      case SEXP_TOKEN_CLOSE:
        if (parser->level == parser->transport)
          sexp_input_token_error(parser->input,
                                 "Unmatched end of list in transport encoded data.\n");
        if (--parser->level == 0) sexp_parse_unmatched_close(parser);
        token->type = SEXP_TOKEN_CLOSE;
        break;
      case SEXP_TOKEN_EOF:
        if (parser->level > 1) sexp_input_token_error(parser->input, "Unexpected end of file.\n");
        token->type = SEXP_TOKEN_EOF;
        return;
      case SEXP_TOKEN_HINT_OPEN:
        sexp_parse_display(parser, token);
        token->type = SEXP_TOKEN_HINTED_ATOM;
        break;
      case SEXP_TOKEN_TRANSPORT_OPEN:
        if (parser->mode == SEXP_MODE_CANONICAL)
          sexp_input_token_error(parser->input, "Base64 not allowed in canonical mode.\n");
        parser->level++;
        parser->transport = parser->level;
        continue;  // the caller sees the block's item, not the block
      case SEXP_TOKEN_CODING_END:
        sexp_input_token_error(parser->input, "Unexpected end of transport encoding.\n");
      case SEXP_TOKEN_HINT_CLOSE:
        sexp_input_token_error(parser->input,
                               "Syntax error.\n");  // a "]" that closes no display hint
      case SEXP_TOKEN_HINTED_ATOM:
        assert(!"the token reader never reports a hinted atom");
        sexp_input_token_error(parser->input, "Syntax error.\n");
    }
    // An item completed at the block's own level is the whole block: the
    // coded data must end right here.
    if (parser->level == parser->transport) {
      sexp_check_token(parser, SEXP_TOKEN_CODING_END, &token->string);
      parser->level--;
      parser->transport = 0;
    }
    return;
  }
}
