// SPDX-License-Identifier: MIT
// treeform's token grammar: one scanner over bytes already in memory. It does
// no I/O and keeps nothing between calls but the state its caller hands it,
// so a token may arrive in pieces of any size: each call takes what it can of
// the bytes given and says whether a token is complete, more is needed, or
// which byte is at fault.
#ifndef TOOLS_SEXP_SCAN_H
#define TOOLS_SEXP_SCAN_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/armor/armor.h"
#include "corvane/buffer.h"
#include "corvane/endian.h"
#include "tools/sexp/copy.h"
#include "tools/sexp/sexp.h"
#include "tools/sexp/token_chars.h"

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

// The runs of bytes the scanner takes whole, shared by its quick cases
// here and the rest in scan.cpp.
namespace sexp_scan_runs {

// What a byte may be within a run.
enum : uint8_t {
  RUN_TOKEN = 1,   // a token character
  RUN_QUOTED = 2,  // stands for itself in a quoted string: neither '"' nor '\\'
  RUN_WHITE = 4,   // white space between tokens
};

constexpr std::array<uint8_t, 256> make_run_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    if (c < 0x80 && sexp_token_chars[c]) t[c] |= RUN_TOKEN;
    if (c != '"' && c != '\\') t[c] |= RUN_QUOTED;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') t[c] |= RUN_WHITE;
  }
  return t;
}

inline constexpr std::array<uint8_t, 256> run_table = make_run_table();

// The end of the run of bytes of class `run` from p[i] on, before p[n].
inline size_t run_end(const uint8_t *p, size_t n, size_t i, uint8_t run) {
  const uint8_t *q = p + i, *end = p + n;
  while (q < end && run_table[*q] & run) q++;
  return static_cast<size_t>(q - p);
}

// The spaces that start the eight bytes at p: 8 when all of them are.
inline size_t leading_spaces(const uint8_t *p) {
  uint64_t w = corvane_load64_le(p) ^ 0x2020202020202020;
  return w ? static_cast<size_t>(__builtin_ctzll(w)) / 8 : 8;
}

// The end of the white space from p[i] on. Indentation is mostly spaces,
// so those are compared a word at a time.
inline size_t skip_white(const uint8_t *p, size_t n, size_t i) {
  while (n - i >= 8) {
    size_t spaces = leading_spaces(p + i);
    i += spaces;
    if (spaces < 8) break;
  }
  return run_end(p, n, i, RUN_WHITE);
}

}  // namespace sexp_scan_runs

// The commonest tokens, read exactly as sexp_scan_any reads them when they
// lie whole in `bytes` (begun between tokens) and fit the atom's room: a
// parenthesis, a verbatim atom, and in advanced syntax a bare token, each
// after any white space the syntax allows. Returns the bytes taken, with
// the token's type in *token and its offset in *start; 0, with nothing
// changed, for any other token. Always inlined: its callers take these
// tokens without a call.
[[gnu::always_inline]] inline size_t sexp_scan_quick(std::span<const uint8_t> bytes, sexp_mode mode,
                                                     uint64_t atom_limit, corvane_buffer *atom,
                                                     sexp_token *token, size_t *start) {
  using namespace sexp_scan_runs;
  const uint8_t *p = bytes.data();
  size_t n = bytes.size(), i = 0;
  uint8_t c = p[0];
  if (run_table[c] & RUN_WHITE) {
    if (mode == SEXP_MODE_CANONICAL) return 0;
    i = skip_white(p, n, 1);
    if (i == n) return 0;
    c = p[i];
  }
  *start = i;
  if (c == '(' || c == ')') {
    *token = c == '(' ? SEXP_TOKEN_OPEN : SEXP_TOKEN_CLOSE;
    return i + 1;
  }
  if (c >= '1' && c <= '9') {
    uint32_t length = 0;
    uint8_t digits = 0;
    sexp_length_scan scan = sexp_scan_length(&length, &digits, bytes.subspan(i));
    size_t colon = i + scan.used;
    if (scan.status != SEXP_LENGTH_DONE || p[colon] != ':' || n - colon - 1 < length ||
        length > atom->alloc || length > atom_limit)
      return 0;
    copy_run(atom->contents, p + colon + 1, length);
    atom->size = length;
    *token = SEXP_TOKEN_ATOM;
    return colon + 1 + length;
  }
  // A bare token ends at the first byte that is none of its characters,
  // which must be there to show it; one may not begin with a digit.
  if (mode != SEXP_MODE_ADVANCED || !(run_table[c] & RUN_TOKEN) || c == '0') return 0;
  size_t end = run_end(p, n, i + 1, RUN_TOKEN);
  if (end == n || end - i > atom->alloc || end - i > atom_limit) return 0;
  copy_run(atom->contents, p + i, end - i);
  atom->size = end - i;
  *token = SEXP_TOKEN_ATOM;
  return end;
}

inline sexp_scan_status sexp_scan(sexp_scan_state *state, std::span<const uint8_t> bytes,
                                  bool at_end, const sexp_scan_rules &rules, corvane_buffer *atom) {
  if (state->kind == SEXP_SCAN_BETWEEN && !bytes.empty()) {
    sexp_token token;
    size_t start;
    if (size_t used = sexp_scan_quick(bytes, rules.mode, rules.atom_limit, atom, &token, &start)) {
      state->used = static_cast<uint32_t>(used);
      state->start = static_cast<uint32_t>(start);
      state->token = static_cast<uint8_t>(token);
      return SEXP_SCAN_DONE;
    }
  }
  return sexp_scan_any(state, bytes, at_end, rules, atom);
}

#endif
