// SPDX-License-Identifier: MIT
// treeform's conversion walk. The command line and main live apart, in
// treeform_main.cpp, so that tests and the fuzz target can link the walk.
#ifndef TOOLS_TREEFORM_CONVERT_H
#define TOOLS_TREEFORM_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "corvane/hash/hash.h"
#include "tools/sexp/output.h"
#include "tools/sexp/parse.h"
#include "tools/sexp/sexp.h"

struct conversion_options {
  sexp_mode mode;            // output syntax
  int hex_atoms;             // advanced output codes atoms in hexadecimal, not base64
  int once;                  // stop after the first expression
  int lock;                  // write-lock standard output before reading
  uint32_t width;            // line width for coded runs, 0 = no limit
  const corvane_hash *hash;  // when set, one digest per expression instead of it
};

// Where one open list stands: the column its elements from the second on
// start at, and how many elements it has had (saturating at 2, since every
// element from the third on is placed alike).
struct sexp_list_level {
  uint32_t indent;
  uint32_t counter;
};

// The open lists of the walk, innermost last, on the heap so that nesting
// depth is bounded by memory, not by the native stack. Its owner keeps one
// for the whole run: the storage of the deepest item so far serves the next.
struct sexp_walk {
  sexp_list_level *levels = nullptr;
  size_t depth = 0;
  size_t capacity = 0;

  sexp_walk() = default;
  ~sexp_walk() { free(levels); }
  sexp_walk(const sexp_walk &) = delete;
  sexp_walk &operator=(const sexp_walk &) = delete;
};

// Writes the item just parsed into `token` in `mode`. For a list it pulls the
// list's remaining items from `parser` into `token`, so on return the parser
// stands just after the item.
void sexp_transcribe_item(sexp_walk *walk, sexp_parser *parser, sexp_compound_token *token,
                          sexp_output *output, sexp_mode mode, uint32_t indent);

// Converts the top-level item just parsed into `token` as `options` say.
// An expression is written in the chosen syntax and ended as the syntax
// ends it, or in hashing mode replaced by its digest line; returns 1. A
// comment outside every list is no expression: advanced output keeps it on
// a line of its own, every other output writes nothing for it; returns 0.
int sexp_transcribe_top_item(sexp_walk *walk, sexp_parser *parser, sexp_compound_token *token,
                             sexp_output *output, const conversion_options *options);

#endif
