// SPDX-License-Identifier: MIT
// treeform's command line and conversion walk. main lives apart, in
// treeform_main.cpp, so that other programs can link the conversion.
#ifndef TOOLS_TREEFORM_H
#define TOOLS_TREEFORM_H

#include <cstdint>

#include "crypto/hash.h"
#include "tools/output.h"
#include "tools/parse.h"
#include "tools/sexp.h"

struct conversion_options {
  sexp_mode mode;            // output syntax
  int hex_atoms;             // advanced output codes atoms in hexadecimal, not base64
  int once;                  // stop after the first top-level item
  int lock;                  // write-lock standard output before reading
  uint32_t width;            // line width for coded runs, 0 = no limit
  const corvane_hash *hash;  // when set, one digest per item instead of the item
};

// The hashes --hash may name, in help-text order, ended by a null entry.
extern const corvane_hash *const conversion_hashes[];

// 1 when the strings are equal (exact, case-sensitive), else 0.
int match_argument(const char *given, const char *name);

void print_help();
void print_version();

// Fills `options` from the command line. Returns only when the conversion is
// to run: help and version exit with status 0, errors with status 1.
void parse_options(conversion_options *options, int argc, char **argv);

// Writes the item just parsed into `token` in `mode`. For a list it pulls the
// list's remaining items from `parser` into `token`, so on return the parser
// stands just after the item. Nesting costs heap, not native stack.
void sexp_transcribe_item(sexp_parser *parser, sexp_compound_token *token, sexp_output *output,
                          sexp_mode mode, uint32_t indent);

#endif
