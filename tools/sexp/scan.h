// SPDX-License-Identifier: MIT
// treeform's token grammar: one scanner over bytes already in memory. It does
// no I/O and keeps nothing between calls but the state its caller hands it,
// so a token may arrive in pieces of any size: each call takes what it can of
// the bytes given and says whether a token is complete, more is needed, or
// which byte is at fault.
#ifndef TOOLS_SEXP_SCAN_H
#define TOOLS_SEXP_SCAN_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/armor/armor.h"
#include "corvane/buffer.h"
#include "tools/sexp/sexp.h"

// Where the scanner stands: between tokens, or inside one.
enum sexp_scan_kind : uint8_t {
  SEXP_SCAN_BETWEEN = 0,
  SEXP_SCAN_LENGTH = 1,    // the digits of a length
  SEXP_SCAN_VERBATIM = 2,  // the bytes after "length:"
  SEXP_SCAN_QUOTED = 3,    // a quoted string, with or without a length
  SEXP_SCAN_CODED = 4,     // a hexadecimal or base64 string, with or without a length
  SEXP_SCAN_TOKEN = 5,     // a bare token
  SEXP_SCAN_COMMENT = 6,   // from ';' to the line feed
};

struct sexp_scan_state {
  sexp_scan_kind kind = SEXP_SCAN_BETWEEN;
  uint8_t escape = 0;        // where a quoted string stands in an escape; 0 outside one
  uint8_t escape_value = 0;  // the digits of a numeric escape so far
  uint8_t terminator = 0;    // the raw byte that ends a coded string
  uint8_t has_length = 0;    // the atom's length was given
  uint8_t digits = 0;        // length digits read
  uint32_t length = 0;       // the length so far, then the bytes still due
  const corvane_armor *armor = nullptr;  // a coded string's
  corvane_armor_decode_state decode{};
};

enum sexp_scan_status : uint8_t {
  SEXP_SCAN_DONE = 0,       // a whole token, of type `token`
  SEXP_SCAN_MORE = 1,       // every byte taken; the token goes on
  SEXP_SCAN_ERROR = 2,      // bad input: `message`, found at `used`
  SEXP_SCAN_EXHAUSTED = 3,  // the atom's buffer could not grow
};

struct sexp_scan_result {
  sexp_scan_status status;
  sexp_token token;
  // Bytes taken. For an error, the offset of the offending byte; at the end
  // of the bytes (the input ended too soon), their size.
  size_t used;
  // Where the token began in these bytes, or SIZE_MAX when it began before.
  size_t start;
  const char *message;
};

// What the scanner is told besides the bytes.
struct sexp_scan_rules {
  sexp_mode mode;       // the syntax accepted
  bool drop_comments;   // a comment's text is passed over, not kept
  uint64_t atom_limit;  // the longest atom accepted
  bool in_block;        // the bytes are a transport block's decoded content
};

// Scans on from `state` over `bytes`. `at_end` says no byte follows them.
// Atom and comment bytes are appended to `atom`, which is emptied when an
// atom or comment begins and left alone for every other token.
sexp_scan_result sexp_scan(sexp_scan_state *state, std::span<const uint8_t> bytes, bool at_end,
                           const sexp_scan_rules &rules, corvane_buffer *atom);

enum sexp_length_status : uint8_t {
  SEXP_LENGTH_DONE = 0,       // ended before bytes[used], which is no digit of it
  SEXP_LENGTH_MORE = 1,       // every byte was a digit
  SEXP_LENGTH_TOO_LARGE = 2,  // bytes[used] takes it past 32 bits
};

struct sexp_length_scan {
  sexp_length_status status;
  size_t used;
};

// The rule for an atom's length: decimal digits, no leading zero (a first
// '0' is the whole length), at most 4294967295. Goes on from *length and
// *digits, the value and count of the digits before `bytes`.
inline sexp_length_scan sexp_scan_length(uint32_t *length, uint8_t *digits,
                                         std::span<const uint8_t> bytes) {
  size_t i = 0;
  for (; i < bytes.size(); i++) {
    if (*digits == 1 && *length == 0) return {SEXP_LENGTH_DONE, i};
    uint8_t c = bytes[i];
    if (c < '0' || c > '9') return {SEXP_LENGTH_DONE, i};
    if (*length > (UINT32_MAX - (c - '0')) / 10) return {SEXP_LENGTH_TOO_LARGE, i};
    *length = *length * 10 + (c - '0');
    if (*digits < 10) ++*digits;
  }
  if (*digits == 1 && *length == 0) return {SEXP_LENGTH_DONE, i};
  return {SEXP_LENGTH_MORE, i};
}

#endif
