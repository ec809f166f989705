// SPDX-License-Identifier: MIT
// The canonical S-expression writer behind every key's S-expression: atoms
// as a decimal length, a colon and the bytes; lists in parentheses; nothing
// between items.
#ifndef OSTRAND_SEXP_WRITER_H
#define OSTRAND_SEXP_WRITER_H

#include <cstddef>
#include <cstdint>

#include "corvane/buffer.h"

// Each call appends to the buffer: 1 on success, 0 when memory is exhausted.
int corvane_sexp_put_atom(corvane_buffer *buffer, size_t length, const uint8_t *data);
// The atom of a C string's bytes.
int corvane_sexp_put_name(corvane_buffer *buffer, const char *name);
int corvane_sexp_put_open(corvane_buffer *buffer);
int corvane_sexp_put_close(corvane_buffer *buffer);

// One (name value) list of a key.
struct corvane_sexp_field {
  const char *name;
  size_t length;
  const uint8_t *data;
};

// (<kind>(<algorithm>(<name> <value>)...)), one list per field in the order
// given.
int corvane_sexp_put_key(corvane_buffer *buffer, const char *kind, const char *algorithm,
                         size_t count, const corvane_sexp_field *fields);

#endif
