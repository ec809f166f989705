// SPDX-License-Identifier: MIT
// treeform's token grammar: one scanner over bytes already in memory. It does
// no I/O and keeps nothing between calls but the state its caller hands it,
// so a token may arrive in pieces of any size: each call takes what it can of
// the bytes given and says whether a token is complete, more is needed, or
// which byte is at fault.
#ifndef TOOLS_SEXP_SCAN_H
#define TOOLS_SEXP_SCAN_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/armor/armor.h"
#include "corvane/buffer.h"
#include "tools/sexp/copy.h"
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

constexpr uint32_t SEXP_SCAN_BEFORE = UINT32_MAX;

struct sexp_scan_state {
  sexp_scan_kind kind = SEXP_SCAN_BETWEEN;
  uint8_t escape = 0;                    // where a quoted string stands in an escape; 0 outside one
  uint8_t escape_value = 0;              // the digits of a numeric escape so far
  uint8_t terminator = 0;                // the raw byte that ends a coded string
  uint8_t has_length = 0;                // the atom's length was given
  uint8_t digits = 0;                    // 1 once a length has a digit
  uint32_t length = 0;                   // the length so far, then the bytes still due
  const corvane_armor *armor = nullptr;  // a coded string's
  corvane_armor_decode_state decode{};
  // What the last call found, beside its status: the bytes it took (for an
  // error, the offset of the offending byte; their size when the input
  // ended too soon), where the token began in them (SEXP_SCAN_BEFORE when
  // in an earlier call), the token's type, and an error's message.
  uint32_t used = 0;
  uint32_t start = 0;
  uint8_t token = SEXP_TOKEN_EOF;
  const char *message = nullptr;
};

enum sexp_scan_status : uint8_t {
  SEXP_SCAN_DONE = 0,       // a whole token, of type `token`
  SEXP_SCAN_MORE = 1,       // every byte taken; the token goes on
  SEXP_SCAN_ERROR = 2,      // bad input: `message`, found at `used`
  SEXP_SCAN_EXHAUSTED = 3,  // the atom's buffer could not grow
};

// What the scanner is told besides the bytes.
struct sexp_scan_rules {
  sexp_mode mode;       // the syntax accepted
  bool drop_comments;   // a comment's text is passed over, not kept
  uint64_t atom_limit;  // the longest atom accepted
  bool in_block;        // the bytes are a transport block's decoded content
};

// Scans on from `state` over `bytes` (fewer than 4 GiB of them). `at_end`
// says no byte follows them.
// Atom and comment bytes are appended to `atom`, which is emptied when an
// atom or comment begins and left alone for every other token.
inline sexp_scan_status sexp_scan(sexp_scan_state *state, std::span<const uint8_t> bytes,
                                  bool at_end, const sexp_scan_rules &rules, corvane_buffer *atom);

// Every case of sexp_scan; sexp_scan takes the commonest itself.
sexp_scan_status sexp_scan_any(sexp_scan_state *state, std::span<const uint8_t> bytes, bool at_end,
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
// *digits, the value of the digits before `bytes` and whether there were any.
inline sexp_length_scan sexp_scan_length(uint32_t *length, uint8_t *digits,
                                         std::span<const uint8_t> bytes) {
  const uint8_t *p = bytes.data();
  size_t n = bytes.size(), i = 0;
  if (*digits == 0) {
    if (n == 0) return {SEXP_LENGTH_MORE, 0};
    if (p[0] == '0') {
      *digits = 1;
      return {SEXP_LENGTH_DONE, 1};
    }
  } else if (*length == 0) {
    return {SEXP_LENGTH_DONE, 0};  // after a leading '0'
  }
  uint64_t value = *length;
  // Nine digits from nothing stay below 2^32: only the digits after them
  // are checked against the limit.
  size_t unchecked = value == 0 ? std::min<size_t>(n, 9) : 0;
  while (i < unchecked && p[i] - unsigned{'0'} <= 9) value = value * 10 + (p[i++] - unsigned{'0'});
  if (i == unchecked) {
    for (; i < n; i++) {
      unsigned d = p[i] - unsigned{'0'};
      if (d > 9) break;
      value = value * 10 + d;
      if (value > UINT32_MAX) return {SEXP_LENGTH_TOO_LARGE, i};
    }
  }
  *length = static_cast<uint32_t>(value);
  if (i) *digits = 1;
  return {i < n ? SEXP_LENGTH_DONE : SEXP_LENGTH_MORE, i};
}

// The commonest tokens of key-like data, a parenthesis or a verbatim atom
// that lies whole in `bytes` (begun at bytes[0], between tokens) and fits
// the atom's room, read exactly as sexp_scan_any reads them. Returns the
// bytes the token takes, with its type in *token; 0, with nothing changed,
// for any other token. Always inlined: its callers take these tokens
// without a call.
[[gnu::always_inline]] inline size_t sexp_scan_quick(std::span<const uint8_t> bytes,
                                                     uint64_t atom_limit, corvane_buffer *atom,
                                                     sexp_token *token) {
  uint8_t c = bytes[0];
  if (c == '(' || c == ')') {
    *token = c == '(' ? SEXP_TOKEN_OPEN : SEXP_TOKEN_CLOSE;
    return 1;
  }
  if (c < '1' || c > '9') return 0;
  uint32_t length = 0;
  uint8_t digits = 0;
  sexp_length_scan scan = sexp_scan_length(&length, &digits, bytes);
  size_t i = scan.used, n = bytes.size();
  if (scan.status != SEXP_LENGTH_DONE || bytes[i] != ':' || n - i - 1 < length ||
      length > atom->alloc || length > atom_limit)
    return 0;
  copy_run(atom->contents, bytes.data() + i + 1, length);
  atom->size = length;
  *token = SEXP_TOKEN_ATOM;
  return i + 1 + length;
}

inline sexp_scan_status sexp_scan(sexp_scan_state *state, std::span<const uint8_t> bytes,
                                  bool at_end, const sexp_scan_rules &rules, corvane_buffer *atom) {
  if (state->kind == SEXP_SCAN_BETWEEN && !bytes.empty()) {
    sexp_token token;
    if (size_t used = sexp_scan_quick(bytes, rules.atom_limit, atom, &token)) {
      state->used = static_cast<uint32_t>(used);
      state->start = 0;
      state->token = static_cast<uint8_t>(token);
      return SEXP_SCAN_DONE;
    }
  }
  return sexp_scan_any(state, bytes, at_end, rules, atom);
}

#endif
