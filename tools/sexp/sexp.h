// SPDX-License-Identifier: MIT
// Types shared by treeform's reader, parser, writer and driver.
#ifndef TOOLS_SEXP_SEXP_H
#define TOOLS_SEXP_SEXP_H

#include <cstdint>

enum sexp_mode : int32_t {
  SEXP_MODE_CANONICAL = 0,
  SEXP_MODE_ADVANCED = 1,
  SEXP_MODE_TRANSPORT = 2,
};

enum sexp_token : int32_t {
  SEXP_TOKEN_ATOM = 0,
  SEXP_TOKEN_HINTED_ATOM = 1,
  SEXP_TOKEN_COMMENT = 2,
  SEXP_TOKEN_OPEN = 3,
  SEXP_TOKEN_CLOSE = 4,
  SEXP_TOKEN_EOF = 5,
  SEXP_TOKEN_HINT_OPEN = 6,
  SEXP_TOKEN_HINT_CLOSE = 7,
  SEXP_TOKEN_TRANSPORT_OPEN = 8,
  SEXP_TOKEN_CODING_END = 9,
};

#endif
