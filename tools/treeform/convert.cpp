// SPDX-License-Identifier: MIT
#include "tools/treeform/convert.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvane/armor/armor.h"
#include "tools/common/misc.h"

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

// Canonical text that the input holds goes to the writer as it stands (its
// buffer, or the bytes gathered for a coded run); the walk's stack then
// follows the nesting the parser counted. Canonical output places nothing,
// so the levels it adds need no indentation.
void copy_canonical(sexp_walk *walk, sexp_parser *parser, sexp_output *output) {
  uint8_t *room;
  size_t room_n = sexp_output_room(output, &room);
  sexp_output_commit(output, sexp_parse_copy_canonical(parser, {room, room_n}));
  size_t depth = parser->level - 1;
  while (walk->depth < depth) list_stack_push(walk, output, 0);
  walk->depth = depth;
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
    if (mode == SEXP_MODE_CANONICAL && sexp_parse_canonical_ahead(parser))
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
