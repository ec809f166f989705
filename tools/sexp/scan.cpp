// SPDX-License-Identifier: MIT
// The token scanner. Each case takes as much as the bytes given allow in one
// go: a token that lies whole in them is taken in one call, one that goes on
// past them is taken in pieces, with the same result whatever the pieces.
#include "tools/sexp/scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tools/common/misc.h"
#include "tools/sexp/copy.h"

using namespace sexp_scan_runs;

namespace {

// Where a quoted string stands inside an escape.
enum : uint8_t {
  ESCAPE_NONE = 0,
  ESCAPE_START = 1,     // after the backslash
  ESCAPE_HEX_1 = 2,     // after \x
  ESCAPE_HEX_2 = 3,     // after \x and one digit
  ESCAPE_OCTAL_2 = 4,   // after \ and one octal digit
  ESCAPE_OCTAL_3 = 5,   // after \ and two
  ESCAPE_AFTER_LF = 6,  // a line continuation's LF: a CR after it belongs to it
  ESCAPE_AFTER_CR = 7,  // and its CR: an LF after it does
};

const char *const kEndOfFile = "Unexpected end of file.\n";
const char *const kInvalidEscape = "Invalid escape sequence.\n";
const char *const kInvalidCoded = "Invalid coded data.\n";
const char *const kEndInCoded = "Unexpected end of file in coded data.\n";
const char *const kAdvancedString = "Encountered advanced string in canonical mode.\n";
const char *const kAtomTooLong = "Atom too long.\n";

sexp_scan_status ended(sexp_scan_state *state, sexp_scan_status status, size_t used, size_t start) {
  state->used = static_cast<uint32_t>(used);
  state->start = static_cast<uint32_t>(start);
  return status;
}

sexp_scan_status token_done(sexp_scan_state *state, sexp_token token, size_t used, size_t start) {
  state->kind = SEXP_SCAN_BETWEEN;
  state->token = static_cast<uint8_t>(token);
  return ended(state, SEXP_SCAN_DONE, used, start);
}

sexp_scan_status more(sexp_scan_state *state, size_t used, size_t start) {
  return ended(state, SEXP_SCAN_MORE, used, start);
}

sexp_scan_status refuse(sexp_scan_state *state, const char *message, size_t at, size_t start) {
  state->message = message;
  return ended(state, SEXP_SCAN_ERROR, at, start);
}

sexp_scan_status out_of_memory(sexp_scan_state *state, size_t at, size_t start) {
  return ended(state, SEXP_SCAN_EXHAUSTED, at, start);
}

// What a step returns when the scan goes on.
constexpr int kGoOn = -1;

sexp_scan_status at_end_of(sexp_scan_state *state, size_t n, bool at_end, size_t start,
                           const char *message) {
  return at_end ? refuse(state, message, n, start) : more(state, n, start);
}

// append's case where the atom's buffer is full first, or the limit comes.
[[gnu::noinline]] size_t append_slowly(corvane_buffer *atom, const sexp_scan_rules &rules,
                                       const uint8_t *bytes, size_t n, bool *exhausted) {
  size_t done = 0;
  while (done < n) {
    if (atom->size >= rules.atom_limit) return done;
    if (atom->size == atom->alloc && !corvane_buffer_grow(atom, 1)) {
      *exhausted = true;
      return done;
    }
    size_t part =
        std::min({n - done, atom->alloc - atom->size, size_t(rules.atom_limit - atom->size)});
    copy_run(atom->contents + atom->size, bytes + done, part);
    atom->size += part;
    done += part;
  }
  return done;
}

// Appends n bytes to an atom. The buffer grows only when full, as a byte at
// a time would grow it, and never past the atom limit. Returns how many were
// appended: fewer than n when memory ran out (*exhausted set) or the limit
// was reached.
inline size_t append(corvane_buffer *atom, const sexp_scan_rules &rules, const uint8_t *bytes,
                     size_t n, bool *exhausted) {
  if (n <= atom->alloc - atom->size && n <= rules.atom_limit - atom->size) {
    copy_run(atom->contents + atom->size, bytes, n);
    atom->size += n;
    return n;
  }
  return append_slowly(atom, rules, bytes, n, exhausted);
}

// An atom or comment begins: its buffer is emptied.
inline void start_atom(corvane_buffer *atom) {
  atom->size = 0;
}

// The byte a backslash escape stands for; any byte without a letter escape
// of its own stands for itself (\\, \", \' and unknown escapes alike).
constexpr uint8_t escaped_byte(uint8_t c) {
  switch (c) {
    case 'b':
      return 0x08;
    case 't':
      return 0x09;
    case 'n':
      return 0x0A;
    case 'f':
      return 0x0C;
    case 'r':
      return 0x0D;
    default:
      return c;
  }
}

// One byte of a quoted string, produced by the character at p[i].
int put_quoted_byte(sexp_scan_state *state, const sexp_scan_rules &rules, corvane_buffer *atom,
                    uint8_t byte, size_t i, size_t start) {
  if (state->has_length && state->length == 0) {
    return refuse(state, "Quoted string longer than expected.\n", i, start);
  }
  bool exhausted = false;
  if (!append(atom, rules, &byte, 1, &exhausted)) {
    return exhausted ? out_of_memory(state, i, start) : refuse(state, kAtomTooLong, i, start);
  }
  if (state->has_length) state->length--;
  return kGoOn;
}

sexp_scan_status scan_quoted(sexp_scan_state *state, const uint8_t *p, size_t n, size_t i,
                             size_t start, bool at_end, const sexp_scan_rules &rules,
                             corvane_buffer *atom) {
  for (;;) {
    if (state->escape == ESCAPE_NONE) {
      size_t run = n - i;
      if (state->has_length) run = std::min<size_t>(run, state->length);
      size_t j = run_end(p, i + run, i, RUN_QUOTED);
      bool exhausted = false;
      size_t got = append(atom, rules, p + i, j - i, &exhausted);
      if (state->has_length) state->length -= static_cast<uint32_t>(got);
      if (got < j - i) {
        if (exhausted) return out_of_memory(state, i + got, start);
        return refuse(state, kAtomTooLong, i + got, start);
      }
      i = j;
      if (i == n) return at_end_of(state, n, at_end, start, kEndOfFile);
      uint8_t c = p[i];
      if (c == '"') {
        if (state->has_length && state->length)
          return refuse(state, "Unexpected end of string.\n", i, start);
        return token_done(state, SEXP_TOKEN_ATOM, i + 1, start);
      }
      if (c == '\\') {
        state->escape = ESCAPE_START;
        i++;
        continue;
      }
      // A plain byte beyond the length given.
      if (int r = put_quoted_byte(state, rules, atom, c, i, start); r != kGoOn)
        return sexp_scan_status(r);
      i++;
      continue;
    }
    if (i == n) return at_end_of(state, n, at_end, start, kEndOfFile);
    uint8_t c = p[i];
    switch (state->escape) {
      case ESCAPE_START:
        if (c == 'x') {
          state->escape = ESCAPE_HEX_1;
        } else if (c == '\n') {
          state->escape = ESCAPE_AFTER_LF;
        } else if (c == '\r') {
          state->escape = ESCAPE_AFTER_CR;
        } else if (c >= '0' && c <= '7') {
          // Exactly three octal digits, of value at most 0377.
          if (c > '3') return refuse(state, kInvalidEscape, i, start);
          state->escape_value = static_cast<uint8_t>(c - '0');
          state->escape = ESCAPE_OCTAL_2;
        } else if (c == 'o') {
          return refuse(state, kInvalidEscape, i, start);
        } else {
          state->escape = ESCAPE_NONE;
          if (int r = put_quoted_byte(state, rules, atom, escaped_byte(c), i, start); r != kGoOn)
            return sexp_scan_status(r);
        }
        i++;
        break;
      case ESCAPE_HEX_1:
      case ESCAPE_HEX_2: {
        int value = hex_digit_value(c);
        if (value < 0) return refuse(state, kInvalidEscape, i, start);
        if (state->escape == ESCAPE_HEX_1) {
          state->escape_value = static_cast<uint8_t>(value);
          state->escape = ESCAPE_HEX_2;
        } else {
          state->escape = ESCAPE_NONE;
          uint8_t byte = static_cast<uint8_t>(state->escape_value << 4 | value);
          if (int r = put_quoted_byte(state, rules, atom, byte, i, start); r != kGoOn)
            return sexp_scan_status(r);
        }
        i++;
        break;
      }
      case ESCAPE_OCTAL_2:
      case ESCAPE_OCTAL_3: {
        if (c < '0' || c > '7') return refuse(state, kInvalidEscape, i, start);
        uint8_t value = static_cast<uint8_t>(state->escape_value << 3 | (c - '0'));
        if (state->escape == ESCAPE_OCTAL_2) {
          state->escape_value = value;
          state->escape = ESCAPE_OCTAL_3;
        } else {
          state->escape = ESCAPE_NONE;
          if (int r = put_quoted_byte(state, rules, atom, value, i, start); r != kGoOn)
            return sexp_scan_status(r);
        }
        i++;
        break;
      }
      case ESCAPE_AFTER_LF:
      case ESCAPE_AFTER_CR:
        // A line continuation swallows the line break, CR LF or LF CR alike;
        // the character after it is then read like any other.
        if (c == (state->escape == ESCAPE_AFTER_LF ? '\r' : '\n')) i++;
        state->escape = ESCAPE_NONE;
        break;
    }
  }
}

// Decodes the coded characters [i, stop) into the atom. A character that
// completes a byte the atom has no room for (or that the limit refuses) is
// decoded alone first, so that the atom grows only for a byte already read.
// Returns null, or the result that ends the scan.
int decode_run(sexp_scan_state *state, const uint8_t *p, size_t *at, size_t stop, size_t start,
               const sexp_scan_rules &rules, corvane_buffer *atom) {
  size_t i = *at;
  while (i < stop) {
    size_t room = std::min(
        atom->alloc - atom->size,
        static_cast<size_t>(std::max<uint64_t>(rules.atom_limit, atom->size) - atom->size));
    // Each byte takes at least one character, so a run no longer than the
    // room and the bytes still due never overshoots either.
    size_t run = std::min(stop - i, room);
    if (state->has_length) run = std::min<size_t>(run, state->length);
    if (run == 0) {
      if (state->has_length && state->length == 0) break;
      corvane_armor_decode_state before = state->decode;
      uint8_t byte;
      size_t produced = 1;
      if (!state->armor->decode_update(&state->decode, &produced, &byte, 1, p + i)) {
        return refuse(state, kInvalidCoded, i, start);
      }
      if (produced) {
        bool exhausted = false;
        if (!append(atom, rules, &byte, 1, &exhausted)) {
          state->decode = before;
          return exhausted ? out_of_memory(state, i, start) : refuse(state, kAtomTooLong, i, start);
        }
        if (state->has_length) state->length--;
      }
      i++;
      continue;
    }
    corvane_armor_decode_state before = state->decode;
    uint8_t *to = atom->contents + atom->size;
    size_t produced;
    if (!state->armor->decode_update(&state->decode, &produced, to, run, p + i)) {
      // Decoded again a character at a time, so that the bytes before the
      // fault are kept and the fault is named.
      state->decode = before;
      for (size_t k = i; k < i + run; k++) {
        size_t one = 1;
        if (!state->armor->decode_update(&state->decode, &one, atom->contents + atom->size, 1,
                                         p + k)) {
          return refuse(state, kInvalidCoded, k, start);
        }
        atom->size += one;
      }
      return refuse(state, kInvalidCoded, i + run - 1, start);  // not reached: one fails
    }
    atom->size += produced;
    if (state->has_length) state->length -= static_cast<uint32_t>(produced);
    i += run;
  }
  *at = i;
  return kGoOn;
}

sexp_scan_status scan_coded(sexp_scan_state *state, const uint8_t *p, size_t n, size_t i,
                            size_t start, bool at_end, const sexp_scan_rules &rules,
                            corvane_buffer *atom) {
  for (;;) {
    if (state->has_length && state->length == 0) {
      // Every byte is there: characters that decode to nothing may follow,
      // then the terminator.
      for (; i < n; i++) {
        if (p[i] == state->terminator) {
          if (!state->armor->decode_final(&state->decode))
            return refuse(state, kInvalidCoded, i, start);
          return token_done(state, SEXP_TOKEN_ATOM, i + 1, start);
        }
        uint8_t byte;
        size_t produced = 1;
        if (!state->armor->decode_update(&state->decode, &produced, &byte, 1, p + i))
          return refuse(state, kInvalidCoded, i, start);
        if (produced) return refuse(state, "Coded string too long.\n", i, start);
      }
      return at_end_of(state, n, at_end, start, kEndInCoded);
    }
    const void *found = memchr(p + i, state->terminator, n - i);
    size_t stop = found ? static_cast<size_t>(static_cast<const uint8_t *>(found) - p) : n;
    if (int r = decode_run(state, p, &i, stop, start, rules, atom); r != kGoOn)
      return sexp_scan_status(r);
    if (state->has_length && state->length == 0) continue;
    if (i == n) return at_end_of(state, n, at_end, start, kEndInCoded);
    // The terminator, before the length was reached when one was given.
    if (state->has_length) return refuse(state, kEndOfFile, i, start);
    if (!state->armor->decode_final(&state->decode)) return refuse(state, kInvalidCoded, i, start);
    return token_done(state, SEXP_TOKEN_ATOM, i + 1, start);
  }
}

void start_coded(sexp_scan_state *state, uint8_t opening) {
  state->kind = SEXP_SCAN_CODED;
  state->armor = opening == '#' ? &corvane_base16 : &corvane_base64;
  state->terminator = opening;
  state->armor->decode_init(&state->decode);
}

// Inside a token, from p[i] on.
sexp_scan_status scan_inside(sexp_scan_state *state, const uint8_t *p, size_t n, size_t i,
                             size_t start, bool at_end, const sexp_scan_rules &rules,
                             corvane_buffer *atom) {
  bool exhausted = false;
  switch (state->kind) {
    case SEXP_SCAN_LENGTH: {
      sexp_length_scan length = sexp_scan_length(&state->length, &state->digits, {p + i, n - i});
      if (length.status == SEXP_LENGTH_TOO_LARGE)
        return refuse(state, "String length too large.\n", i + length.used, start);
      i += length.used;
      if (i == n) return at_end_of(state, n, at_end, start, kEndOfFile);
      state->has_length = 1;
      switch (p[i]) {
        case ':':
          state->kind = SEXP_SCAN_VERBATIM;
          return scan_inside(state, p, n, i + 1, start, at_end, rules, atom);
        case '"':
          if (rules.mode != SEXP_MODE_ADVANCED)
            return refuse(state, "Encountered quoted string in canonical mode.\n", i, start);
          state->kind = SEXP_SCAN_QUOTED;
          state->escape = ESCAPE_NONE;
          return scan_quoted(state, p, n, i + 1, start, at_end, rules, atom);
        case '#':
        case '|':
          // Only one run can be decoded at a time, and a transport block holds it.
          if (rules.in_block)
            return refuse(state, "Coded string with length inside transport data.\n", i, start);
          start_coded(state, p[i]);
          return scan_coded(state, p, n, i + 1, start, at_end, rules, atom);
        default:
          return refuse(state, "Invalid string.\n", i, start);
      }
    }
    case SEXP_SCAN_VERBATIM: {
      size_t take = std::min<size_t>(state->length, n - i);
      size_t got = append(atom, rules, p + i, take, &exhausted);
      state->length -= static_cast<uint32_t>(got);
      if (got < take) {
        if (exhausted) return out_of_memory(state, i + got, start);
        return refuse(state, kAtomTooLong, i + got, start);
      }
      i += take;
      if (state->length == 0) return token_done(state, SEXP_TOKEN_ATOM, i, start);
      return at_end_of(state, n, at_end, start, kEndOfFile);
    }
    case SEXP_SCAN_QUOTED:
      return scan_quoted(state, p, n, i, start, at_end, rules, atom);
    case SEXP_SCAN_CODED:
      return scan_coded(state, p, n, i, start, at_end, rules, atom);
    case SEXP_SCAN_TOKEN: {
      size_t j = run_end(p, n, i, RUN_TOKEN);
      size_t got = append(atom, rules, p + i, j - i, &exhausted);
      if (got < j - i) {
        if (exhausted) return out_of_memory(state, i + got, start);
        return refuse(state, kAtomTooLong, i + got, start);
      }
      // The byte after a bare token ends it, and stays for the next token.
      if (j < n || at_end) return token_done(state, SEXP_TOKEN_ATOM, j, start);
      return more(state, n, start);
    }
    case SEXP_SCAN_COMMENT: {
      const void *lf = memchr(p + i, '\n', n - i);
      size_t j = lf ? static_cast<size_t>(static_cast<const uint8_t *>(lf) - p) : n;
      // A comment writes no length, so it has no limit but memory.
      if (!rules.drop_comments) {
        sexp_scan_rules unlimited = rules;
        unlimited.atom_limit = UINT64_MAX;
        if (append(atom, unlimited, p + i, j - i, &exhausted) < j - i)
          return out_of_memory(state, i, start);
      }
      // The line feed stays, to be passed over as white space.
      if (j < n || at_end) return token_done(state, SEXP_TOKEN_COMMENT, j, start);
      return more(state, n, start);
    }
    case SEXP_SCAN_BETWEEN:
      break;
  }
  return refuse(state, kEndOfFile, i, start);  // not reached: every state is a case above
}

}  // namespace

sexp_scan_status sexp_scan_any(sexp_scan_state *state, std::span<const uint8_t> bytes, bool at_end,
                               const sexp_scan_rules &rules, corvane_buffer *atom) {
  const uint8_t *p = bytes.data();
  size_t n = bytes.size();
  if (state->kind != SEXP_SCAN_BETWEEN)
    return scan_inside(state, p, n, 0, SEXP_SCAN_BEFORE, at_end, rules, atom);
  size_t i = 0;
  for (;;) {
    if (i == n) {
      if (at_end) return token_done(state, SEXP_TOKEN_EOF, n, n);
      return more(state, n, SEXP_SCAN_BEFORE);
    }
    uint8_t c = p[i];
    switch (c) {
      case '(':
        return token_done(state, SEXP_TOKEN_OPEN, i + 1, i);
      case ')':
        return token_done(state, SEXP_TOKEN_CLOSE, i + 1, i);
      case '[':
        return token_done(state, SEXP_TOKEN_HINT_OPEN, i + 1, i);
      case ']':
        return token_done(state, SEXP_TOKEN_HINT_CLOSE, i + 1, i);
      case '\t':
      case '\n':
      case '\r':
      case ' ':
        if (rules.mode == SEXP_MODE_CANONICAL)
          return refuse(state, "Whitespace encountered in canonical mode.\n", i, SEXP_SCAN_BEFORE);
        i = skip_white(p, n, i + 1);
        continue;
      case '{':
        if (rules.mode == SEXP_MODE_CANONICAL)
          return refuse(state, "Unexpected transport data in canonical mode.\n", i, i);
        return token_done(state, SEXP_TOKEN_TRANSPORT_OPEN, i + 1, i);
      case ';':
        if (rules.mode == SEXP_MODE_CANONICAL)
          return refuse(state, "Comment encountered in canonical mode.\n", i, i);
        start_atom(atom);
        state->kind = SEXP_SCAN_COMMENT;
        return scan_inside(state, p, n, i, i, at_end, rules, atom);
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        start_atom(atom);
        state->kind = SEXP_SCAN_LENGTH;
        state->length = 0;
        state->digits = 0;
        return scan_inside(state, p, n, i, i, at_end, rules, atom);
      default:
        break;
    }
    if (rules.mode != SEXP_MODE_ADVANCED) return refuse(state, kAdvancedString, i, i);
    start_atom(atom);
    state->has_length = 0;
    if (c == '"') {
      state->kind = SEXP_SCAN_QUOTED;
      state->escape = ESCAPE_NONE;
      return scan_quoted(state, p, n, i + 1, i, at_end, rules, atom);
    }
    if (c == '#' || c == '|') {
      start_coded(state, c);
      return scan_coded(state, p, n, i + 1, i, at_end, rules, atom);
    }
    if (c >= 0x80 || !sexp_token_chars[c]) return refuse(state, "Invalid token.\n", i, i);
    state->kind = SEXP_SCAN_TOKEN;
    return scan_inside(state, p, n, i, i, at_end, rules, atom);
  }
}
