// SPDX-License-Identifier: MIT
#include "tools/treeform/convert.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvane/armor/armor.h"
#include "tools/common/misc.h"
#include "tools/sexp/copy.h"

namespace {

// What was converted before the stack could not grow still goes out, as
// before every other fatal error.
[[noreturn, gnu::cold, gnu::noinline]] void walk_exhausted(sexp_output *output) {
  sexp_output_flush(output);
  die("Virtual memory exhausted.\n");
}

void list_stack_push(sexp_walk *walk, sexp_output *output, uint32_t indent) {
  if (walk->depth == walk->capacity) {
    size_t capacity = walk->capacity ? 2 * walk->capacity : 64;
    void *levels = capacity <= SIZE_MAX / sizeof(sexp_list_level)
                       ? realloc(walk->levels, capacity * sizeof(sexp_list_level))
                       : nullptr;
    if (!levels) walk_exhausted(output);
    walk->levels = static_cast<sexp_list_level *>(levels);
    walk->capacity = capacity;
  }
  walk->levels[walk->depth++] = {indent, 0};
}

void count_element(sexp_list_level *list) {
  if (list->counter < 2) list->counter++;
}

void put_comment(sexp_output *output, const corvane_buffer *text) {
  // A comment writes no length, so one longer than 32 bits simply goes in parts.
  size_t done = 0;
  while (done < text->size) {
    size_t part = text->size - done;
    if (part > UINT32_MAX) part = UINT32_MAX;
    sexp_put_data(output, static_cast<uint32_t>(part), text->contents + done);
    done += part;
  }
}

// Whether copy_canonical can take anything: the next token begins with
// bytes already read.
inline bool canonical_ahead(const sexp_input *input) {
  if (input->ctype != SEXP_PENDING_CHAR || input->coding || input->next == input->end) return false;
  uint8_t c = *input->next;
  return c == '(' || c == ')' || (c >= '0' && c <= '9');
}

// Canonical text that the input buffer holds, copied as it stands to the
// writer (its buffer, or the bytes gathered for a coded run): parentheses
// and verbatim atoms, each written exactly as the walk writes it in
// canonical syntax, with the parser's level and the walk's stack left as
// reading the tokens one by one leaves them. Stops, with nothing of it
// taken, at the first token of any other kind, at a ")" that would end the
// item, and where either buffer runs short; the walk then goes on token by
// token.
void copy_canonical(sexp_walk *walk, sexp_parser *parser, sexp_output *output) {
  if (parser->transport) return;
  const uint8_t *in;
  uint8_t *out;
  size_t in_n = sexp_input_unread(parser->input, &in);
  size_t out_n = sexp_output_room(output, &out);
  size_t i = 0, o = 0;
  while (i < in_n && o < out_n) {
    uint8_t c = in[i];
    if (c == '(') {
      out[o++] = c;
      i++;
      parser->level++;
      list_stack_push(walk, output, 0);
    } else if (c == ')') {
      if (walk->depth <= 1) break;
      out[o++] = c;
      i++;
      parser->level--;
      walk->depth--;
    } else if (c >= '0' && c <= '9') {
      // At most ten digits without a leading zero, a value that fits in
      // 32 bits and a colon: anything else is left for the reader to refuse.
      size_t j = i;
      uint64_t length = 0;
      for (; j < in_n && j - i <= 10 && in[j] >= '0' && in[j] <= '9'; j++)
        length = length * 10 + (in[j] - '0');
      if (j == in_n || in[j] != ':' || j - i > 10 || length > UINT32_MAX || (c == '0' && j - i > 1))
        break;
      size_t total = j + 1 - i + length;
      if (total > in_n - i || total > out_n - o) break;
      copy_run(out + o, in + i, total);
      i += total;
      o += total;
    } else {
      break;
    }
  }
  sexp_input_take(parser->input, i);
  sexp_output_commit(output, o);
}

}  // namespace

void sexp_transcribe_item(sexp_walk *walk, sexp_parser *parser, sexp_compound_token *token,
                          sexp_output *output, sexp_mode mode, uint32_t indent) {
  if (mode == SEXP_MODE_TRANSPORT) {
    sexp_put_char(output, '{');
    sexp_put_code_start(output, &corvane_base64);
    sexp_transcribe_item(walk, parser, token, output, SEXP_MODE_CANONICAL, 0);
    sexp_put_code_end(output);
    sexp_put_char(output, '}');
    return;
  }

  sexp_walk &stack = *walk;
  stack.depth = 0;
  for (;;) {
    // Write the item in `token`, placed at `indent`.
    bool opened = false;
    switch (token->type) {
      case SEXP_TOKEN_ATOM:
        sexp_put_string(output, mode, &token->string);
        break;
      case SEXP_TOKEN_HINTED_ATOM:
        sexp_put_char(output, '[');
        sexp_put_string(output, mode, &token->hint);
        sexp_put_char(output, ']');
        sexp_put_string(output, mode, &token->string);
        break;
      case SEXP_TOKEN_COMMENT:
        if (mode == SEXP_MODE_ADVANCED) {
          put_comment(output, &token->string);
          sexp_put_soft_newline(output, indent);
        }
        break;
      case SEXP_TOKEN_OPEN:
        sexp_put_char(output, '(');
        list_stack_push(&stack, output, indent);
        opened = true;
        break;
      case SEXP_TOKEN_CLOSE:
        die("Unmatched end of list.\n");
      case SEXP_TOKEN_EOF:
        die("Unexpected end of file.\n");
      case SEXP_TOKEN_CODING_END:
        die("Unexpected end of coding.\n");
      case SEXP_TOKEN_HINT_OPEN:
      case SEXP_TOKEN_HINT_CLOSE:
      case SEXP_TOKEN_TRANSPORT_OPEN:
        assert(!"the parser returns no such item");
        break;
    }
    if (!opened) {
      if (stack.depth == 0) break;
      count_element(&stack.levels[stack.depth - 1]);
    }

    // Read on to the next element, closing every list that ends first.
    if (mode == SEXP_MODE_CANONICAL && canonical_ahead(parser->input))
      copy_canonical(walk, parser, output);
    sexp_parse(parser, token);
    while (token->type == SEXP_TOKEN_CLOSE) {
      sexp_put_char(output, ')');
      if (--stack.depth == 0) break;
      count_element(&stack.levels[stack.depth - 1]);
      sexp_parse(parser, token);
    }
    if (stack.depth == 0) break;

    sexp_list_level *list = &stack.levels[stack.depth - 1];
    if (mode == SEXP_MODE_ADVANCED) {
      if (list->counter == 0) {
        // After a leading comment the elements line up just after the "(",
        // and the next one counts as a third, starting its own line.
        if (token->type == SEXP_TOKEN_COMMENT) {
          list->indent = output->column;
          list->counter = 1;
        }
      } else if (list->counter == 1) {
        sexp_put_char(output, ' ');
        list->indent = output->column;
      } else {
        sexp_put_newline(output, list->indent);
      }
    }
    indent = list->indent;
  }
}

int sexp_transcribe_top_item(sexp_walk *walk, sexp_parser *parser, sexp_compound_token *token,
                             sexp_output *output, const conversion_options *options) {
  if (token->type == SEXP_TOKEN_COMMENT) {
    if (options->mode == SEXP_MODE_ADVANCED && !options->hash) {
      sexp_transcribe_item(walk, parser, token, output, SEXP_MODE_ADVANCED, 0);
      sexp_put_newline(output, 0);  // absorbed by the comment's own line end
    }
    return 0;
  }
  sexp_transcribe_item(walk, parser, token, output, options->mode, 0);
  // The line feed after an expression is no part of it: a digest line takes
  // its place.
  if (options->hash)
    sexp_put_digest(output);
  else if (options->mode != SEXP_MODE_CANONICAL)
    sexp_put_newline(output, 0);
  return 1;
}
