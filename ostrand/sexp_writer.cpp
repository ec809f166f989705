// SPDX-License-Identifier: MIT
#include "ostrand/sexp_writer.h"

#include <cstring>

// Writes keys as canonical S-expressions, nested parenthesised lists whose atoms are a decimal
// byte count, a colon and the raw bytes, as in 3:rsa. The count lets binary numbers go out
// unescaped. The key writer is composed from the small writers here, and a failed append makes it
// return 0 at once.
int corvane_sexp_put_atom(corvane_buffer *buffer, size_t length, const uint8_t *data) {
  // The decimal length, its digits made from the last.
  uint8_t digits[24];
  size_t n = sizeof digits;
  digits[--n] = ':';
  size_t rest = length;
  // The body runs before the test, so an empty atom still gets a digit: length 0 gives "0:".
  do {
    digits[--n] = static_cast<uint8_t>('0' + rest % 10);
    rest /= 10;
  } while (rest);
  return corvane_buffer_write(buffer, sizeof digits - n, digits + n) &&
         corvane_buffer_write(buffer, length, data);
}

int corvane_sexp_put_name(corvane_buffer *buffer, const char *name) {
  return corvane_sexp_put_atom(buffer, strlen(name), reinterpret_cast<const uint8_t *>(name));
}

int corvane_sexp_put_open(corvane_buffer *buffer) {
  return corvane_buffer_putc(buffer, '(');
}

int corvane_sexp_put_close(corvane_buffer *buffer) {
  return corvane_buffer_putc(buffer, ')');
}

int corvane_sexp_put_key(corvane_buffer *buffer, const char *kind, const char *algorithm,
                         size_t count, const corvane_sexp_field *fields) {
  if (!corvane_sexp_put_open(buffer) || !corvane_sexp_put_name(buffer, kind) ||
      !corvane_sexp_put_open(buffer) || !corvane_sexp_put_name(buffer, algorithm))
    return 0;
  for (size_t k = 0; k < count; k++) {
    if (!corvane_sexp_put_open(buffer) || !corvane_sexp_put_name(buffer, fields[k].name) ||
        !corvane_sexp_put_atom(buffer, fields[k].length, fields[k].data) ||
        !corvane_sexp_put_close(buffer))
      return 0;
  }
  // Ends the algorithm's list, then the outer one.
  return corvane_sexp_put_close(buffer) && corvane_sexp_put_close(buffer);
}
