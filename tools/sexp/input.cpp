// SPDX-License-Identifier: MIT
// Character input and token reader. Every operation reads at most one
// character ahead and never backs up: each token is decided by the current
// character alone, and its bytes go straight into the caller's buffer.
#include "tools/sexp/input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "corvane/count.h"
#include "corvane/endian.h"
#include "tools/common/misc.h"
#include "tools/sexp/copy.h"
#include "tools/sexp/token_chars.h"

// The last line feed in [p, p + n), or null.
static const uint8_t *last_line_feed(const uint8_t *p, size_t n) {
  while (n) {
    if (p[--n] == '\n') return p + n;
  }
  return nullptr;
}

// Adds [input->buffer, upto) to the counts that stand for the input before
// it. Only done for bytes about to be dropped, or at an error.
static void count_taken(const uint8_t *from, const uint8_t *upto, uint64_t *lines,
                        uint64_t *line_start, uint64_t offset) {
  size_t n = static_cast<size_t>(upto - from);
  uint64_t in_chunk = corvane_count_byte({from, n}, '\n');
  if (in_chunk) {
    *lines += in_chunk;
    *line_start = offset + static_cast<uint64_t>(last_line_feed(from, n) - from) + 1;
  }
}

void sexp_input_init(sexp_input *input, FILE *file) {
  input->file = file;
  input->coding = nullptr;
  input->fd = fileno(file);  // -1 for memory streams
  input->at_end = 0;
  input->capacity = sizeof input->buffer;
  input->next = input->end = input->buffer;
  input->offset = input->lines = input->line_start = 0;
  input->flush_output = nullptr;
  input->flush_context = nullptr;
}

size_t sexp_input_unread(const sexp_input *input, const uint8_t **bytes) {
  *bytes = input->next;
  if (input->ctype != SEXP_PENDING_CHAR || input->coding) return 0;
  return static_cast<size_t>(input->end - input->next);
}

void sexp_input_take(sexp_input *input, size_t n) {
  assert(n == 0 ||
         (input->ctype == SEXP_PENDING_CHAR && n <= static_cast<size_t>(input->end - input->next)));
  input->next += n;
}

sexp_input_position sexp_input_where(const sexp_input *input) {
  uint64_t lines = input->lines, line_start = input->line_start;
  count_taken(input->buffer, input->next, &lines, &line_start, input->offset);
  uint64_t byte = input->offset + static_cast<uint64_t>(input->next - input->buffer);
  return {lines + 1, byte - line_start + 1, byte};
}

// What was converted before a fatal error still goes out; a failure to write
// it is not what the run is ended for.
static void hand_on_output(const sexp_input *input) {
  if (input->flush_output) input->flush_output(input->flush_context);
}

// The fatal ends are kept out of line, off the paths that read.
[[noreturn, gnu::cold, gnu::noinline]] static void sexp_input_read_failed(const sexp_input *input) {
  int error = errno;
  hand_on_output(input);
  die("Read error: %s\n", strerror(error));
}

[[noreturn, gnu::cold, gnu::noinline]] static void sexp_input_exhausted(const sexp_input *input) {
  hand_on_output(input);
  die("Virtual memory exhasuted.\n");
}

void sexp_input_error(const sexp_input *input, const char *message) {
  hand_on_output(input);
  sexp_input_position at = sexp_input_where(input);
  die("%streeform: at line %" PRIu64 ", column %" PRIu64 " (byte %" PRIu64 " of the input)\n",
      message, at.line, at.column, at.byte);
}

// Reads the next chunk once every byte of the last one is taken. False at
// the end of input.
static bool sexp_input_fill(sexp_input *input) {
  assert(input->next == input->end);
  if (input->at_end) return false;
  count_taken(input->buffer, input->end, &input->lines, &input->line_start, input->offset);
  input->offset += static_cast<uint64_t>(input->end - input->buffer);
  input->next = input->end = input->buffer;

  size_t n;
  if (input->fd >= 0) {
    if (input->flush_output) {
      struct pollfd ready = {input->fd, POLLIN, 0};
      if (poll(&ready, 1, 0) != 1 && input->flush_output(input->flush_context) < 0)
        die("Write failed: %s\n", strerror(errno));
    }
    ssize_t got;
    do got = read(input->fd, input->buffer, input->capacity);
    while (got < 0 && errno == EINTR);
    if (got < 0) sexp_input_read_failed(input);
    n = static_cast<size_t>(got);
  } else {
    n = fread(input->buffer, 1, input->capacity, input->file);
    if (n == 0 && ferror(input->file)) sexp_input_read_failed(input);
  }
  if (n == 0) {
    input->at_end = 1;
    return false;
  }
  input->end = input->buffer + n;
  return true;
}

// The bytes read ahead and not yet taken, from *bytes on.
static inline size_t sexp_readable(const sexp_input *input, const uint8_t **bytes) {
  *bytes = input->next;
  return static_cast<size_t>(input->end - input->next);
}

static inline void sexp_consume(sexp_input *input, size_t n) {
  input->next += n;
}

static inline void sexp_get_raw_char(sexp_input *input) {
  if (input->next == input->end && !sexp_input_fill(input)) {
    input->ctype = SEXP_END_OF_FILE_CHAR;
    return;
  }
  input->ctype = SEXP_NORMAL_CHAR;
  input->c = *input->next++;
}

static void sexp_get_decoded_char(sexp_input *input) {
  for (;;) {
    sexp_get_raw_char(input);
    if (input->ctype == SEXP_END_OF_FILE_CHAR)
      sexp_input_error(input, "Unexpected end of file in coded data.\n");
    // The terminator is matched on the raw byte, so a decoded byte equal to
    // it is ordinary data.
    if (input->c == input->terminator) {
      input->ctype = SEXP_CODING_END_CHAR;
      return;
    }
    size_t produced = 1;
    if (!input->coding->decode_update(&input->decode_state, &produced, &input->c, 1, &input->c))
      sexp_input_error(input, "Invalid coded data.\n");
    // Characters that complete no byte (half a hex pair, part of a base64
    // group, padding, skipped white space) are never seen by callers.
    if (produced) return;
  }
}

// The reader's own calls take the plain case inline.
static inline void sexp_read_char(sexp_input *input) {
  if (!input->coding)
    sexp_get_raw_char(input);
  else
    sexp_get_decoded_char(input);
}

void sexp_get_char(sexp_input *input) {
  sexp_read_char(input);
}

// A token whose end its own syntax marks leaves the character after it
// unread until the next token is asked for: an item complete in the input
// is then handed on without waiting for more.
static inline void sexp_defer_char(sexp_input *input) {
  input->ctype = SEXP_PENDING_CHAR;
}

// Advances and requires a data byte: end of file and the end of the active
// run are both premature here.
static int sexp_next_char(sexp_input *input) {
  sexp_read_char(input);
  if (input->ctype != SEXP_NORMAL_CHAR) sexp_input_error(input, "Unexpected end of file.\n");
  return input->c;
}

static void sexp_push_char(sexp_input *input, corvane_buffer *buffer) {
  assert(input->ctype == SEXP_NORMAL_CHAR);
  if (buffer->size < buffer->alloc || corvane_buffer_grow(buffer, 1))
    buffer->contents[buffer->size++] = input->c;
  else
    sexp_input_exhausted(input);
}

// Moves up to `limit` data bytes from the input buffer into `string` in
// one go, as far as they are already buffered and fit the room the string
// has: plain bytes are copied, and in a coded run the raw text before the
// terminator is decoded straight into the string. Returns the bytes added;
// 0 when none could be (nothing buffered, no room, or the terminator or a
// character that decodes to nothing comes next), and then the caller takes
// one byte the ordinary way, which refills, grows, reports end of file or
// meets the terminator exactly as byte by byte.
//
// The result is that of the same calls byte by byte: each decoded byte needs
// at least one raw character, so `limit` raw characters never give more than
// `limit` bytes; the string grows only when full, as sexp_push_char grows
// it; and a decoding error is reported after the bytes before it were added.
// A run that failed to decode, decoded again a character at a time from the
// state before it, so that the error is reported, with the bytes before it
// added, where the byte-by-byte reading reports it.
[[noreturn]] static void sexp_refuse_coded_run(sexp_input *input, corvane_buffer *string,
                                               corvane_armor_decode_state before, size_t n) {
  input->decode_state = before;
  const uint8_t *raw = input->next;
  for (size_t i = 0; i < n; i++) {
    size_t produced = 1;
    uint8_t *to = string->contents + string->size;
    int ok = input->coding->decode_update(&input->decode_state, &produced, to, 1, raw + i);
    string->size += produced;
    if (!ok) {
      sexp_consume(input, i + 1);
      sexp_input_error(input, "Invalid coded data.\n");
    }
  }
  assert(!"a run refused whole is refused in some character");
  sexp_consume(input, n);
  sexp_input_error(input, "Invalid coded data.\n");
}

// Inlined into both callers: it runs for every atom and string the reader
// takes whole.
[[gnu::always_inline]] static inline size_t sexp_take_run(sexp_input *input, corvane_buffer *string,
                                                          size_t limit) {
  const uint8_t *raw;
  size_t n = std::min(sexp_readable(input, &raw), limit);
  n = std::min(n, string->alloc - string->size);
  if (n == 0) return 0;
  uint8_t *to = string->contents + string->size;
  size_t produced;
  uint8_t last;
  if (!input->coding) {
    copy_run(to, raw, n);
    produced = n;
    last = raw[n - 1];
  } else {
    if (const void *end = memchr(raw, input->terminator, n))
      n = static_cast<const uint8_t *>(end) - raw;
    if (n == 0) return 0;
    corvane_armor_decode_state before = input->decode_state;
    if (!input->coding->decode_update(&input->decode_state, &produced, to, n, raw))
      sexp_refuse_coded_run(input, string, before, n);
    last = produced ? to[produced - 1] : 0;
  }
  sexp_consume(input, n);
  if (produced) {
    string->size += produced;
    input->ctype = SEXP_NORMAL_CHAR;
    input->c = last;
  }
  return produced;
}

// Exactly `length` data bytes into `string`: sexp_next_char and
// sexp_push_char for each, in runs where the input buffer allows.
static void sexp_get_data(sexp_input *input, corvane_buffer *string, uint32_t length) {
  while (length) {
    if (size_t n = sexp_take_run(input, string, length)) {
      length -= static_cast<uint32_t>(n);
      continue;
    }
    sexp_next_char(input);
    sexp_push_char(input, string);
    length--;
  }
}

// What a byte may be within the runs that the string readers take whole.
enum : uint8_t {
  RUN_TOKEN = 1,    // a token character
  RUN_QUOTED = 2,   // stands for itself in a quoted string: neither '"' nor '\\'
  RUN_COMMENT = 4,  // belongs to a comment: not a line feed
  RUN_WHITE = 8,    // white space between tokens
};

static constexpr std::array<uint8_t, 256> make_run_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    if (c < 0x80 && sexp_token_chars[c]) t[c] |= RUN_TOKEN;
    if (c != '"' && c != '\\') t[c] |= RUN_QUOTED;
    if (c != '\n') t[c] |= RUN_COMMENT;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') t[c] |= RUN_WHITE;
  }
  return t;
}

static constexpr std::array<uint8_t, 256> run_table = make_run_table();

// The bytes after the current character that are of class `run`, up to
// `limit` of them, as far as the input buffer holds them and `string` has
// room, appended in one go outside coded runs; the last becomes current.
// These are the bytes the caller's loop would push one by one. Returns how
// many were taken.
static size_t sexp_take_class(sexp_input *input, corvane_buffer *string, uint8_t run,
                              size_t limit) {
  if (input->coding) return 0;
  const uint8_t *raw;
  size_t n = sexp_readable(input, &raw);
  n = std::min({n, limit, string->alloc - string->size});
  size_t i = 0;
  while (i < n && run_table[raw[i]] & run) i++;
  if (i == 0) return 0;
  copy_run(string->contents + string->size, raw, i);
  string->size += i;
  sexp_consume(input, i);
  input->c = raw[i - 1];
  return i;
}

// The spaces that start the eight bytes at p: 8 when all of them are.
static inline size_t leading_spaces(const uint8_t *p) {
  uint64_t w = corvane_load64_le(p) ^ 0x2020202020202020;
  return w ? static_cast<size_t>(__builtin_ctzll(w)) / 8 : 8;
}

// Reads on past the white space that is current and any that follows it,
// taking what the input buffer holds at once.
static void sexp_skip_white_space(sexp_input *input) {
  if (!input->coding) {
    const uint8_t *raw;
    size_t n = sexp_readable(input, &raw);
    size_t i = 0;
    // Indentation is mostly spaces: eight at a time while they last.
    while (n - i >= 8) {
      size_t spaces = leading_spaces(raw + i);
      i += spaces;
      if (spaces < 8) break;
    }
    while (i < n && run_table[raw[i]] & RUN_WHITE) i++;
    sexp_consume(input, i);
  }
  sexp_read_char(input);
}

static void sexp_input_start_coding(sexp_input *input, const corvane_armor *coding,
                                    uint8_t terminator) {
  assert(!input->coding);  // one decode_state: runs never nest
  input->coding = coding;
  coding->decode_init(&input->decode_state);
  input->terminator = terminator;
}

static void sexp_input_end_coding(sexp_input *input) {
  assert(input->coding);
  if (!input->coding->decode_final(&input->decode_state))
    sexp_input_error(input, "Invalid coded data.\n");
  input->coding = nullptr;
}

static bool is_token_char(sexp_input *input) {
  return input->ctype == SEXP_NORMAL_CHAR && input->c < 0x80 && sexp_token_chars[input->c];
}

static int sexp_get_hex_escape_digit(sexp_input *input) {
  int value = hex_digit_value(sexp_next_char(input));
  if (value < 0) sexp_input_error(input, "Invalid escape sequence.\n");
  return value;
}

static int sexp_get_octal_escape_digit(sexp_input *input) {
  int c = sexp_next_char(input);
  if (c < '0' || c > '7') sexp_input_error(input, "Invalid escape sequence.\n");
  return c - '0';
}

// The byte of \ooo after its first digit: exactly three octal digits, of
// value at most 0377, so a first digit above 3 begins no such escape.
static uint8_t sexp_get_octal_escape(sexp_input *input, int first) {
  if (first > '3') sexp_input_error(input, "Invalid escape sequence.\n");
  int value = (first - '0') << 3 | sexp_get_octal_escape_digit(input);
  return static_cast<uint8_t>(value << 3 | sexp_get_octal_escape_digit(input));
}

// The byte a backslash escape stands for; any byte without a letter escape
// of its own stands for itself (\\, \", \' and unknown escapes alike).
static constexpr uint8_t escaped_byte(uint8_t c) {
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

// The rest of a quoted character after its backslash, with the result of
// sexp_get_quoted_char. Rare next to plain bytes, so kept out of the string
// readers' loops.
[[gnu::noinline]] static int sexp_get_escape(sexp_input *input) {
  for (;;) {
    int c = sexp_next_char(input);
    switch (c) {
      case 'x': {
        int high = sexp_get_hex_escape_digit(input);
        input->c = static_cast<uint8_t>(high << 4 | sexp_get_hex_escape_digit(input));
        return 1;
      }
      case 'o':
        sexp_input_error(input, "Invalid escape sequence.\n");
      case '\n':
      case '\r': {
        // A line continuation swallows the line break, CR LF or LF CR alike;
        // the character after it is then read like any other.
        int partner = c == '\n' ? '\r' : '\n';
        c = sexp_next_char(input);
        if (c == partner) c = sexp_next_char(input);
        if (c == '"') return 0;
        if (c != '\\') return 1;
        continue;
      }
      default:
        input->c = c >= '0' && c <= '7' ? sexp_get_octal_escape(input, c) : escaped_byte(input->c);
        return 1;
    }
  }
}

// Reads one character of a quoted string: 0 when it was the closing quote,
// 1 when input->c holds the next byte of the string (escapes translated).
static int sexp_get_quoted_char(sexp_input *input) {
  int c = sexp_next_char(input);
  if (c == '"') return 0;
  return c == '\\' ? sexp_get_escape(input) : 1;
}

// A bare token: the current character and every token character after it.
static void sexp_get_token_string(sexp_input *input, corvane_buffer *string) {
  assert(!input->coding && input->ctype == SEXP_NORMAL_CHAR);
  if (!is_token_char(input)) sexp_input_error(input, "Invalid token.\n");
  // Most tokens end within the bytes already read and fit the string's
  // room: they are taken at once, and the character after them is current.
  const uint8_t *raw;
  size_t n = sexp_readable(input, &raw);
  size_t i = 0;
  while (i < n && run_table[raw[i]] & RUN_TOKEN) i++;
  if (i < n && string->alloc - string->size > i) {
    uint8_t *to = string->contents + string->size;
    to[0] = input->c;
    copy_run(to + 1, raw, i);
    string->size += i + 1;
    input->c = raw[i];
    sexp_consume(input, i + 1);
    return;
  }
  do {
    sexp_push_char(input, string);
    sexp_take_class(input, string, RUN_TOKEN, SIZE_MAX);
    sexp_read_char(input);
  } while (is_token_char(input));
  assert(string->size > 0);
}

// Opens the run of a hexadecimal or base64 string at its opening '#' or '|',
// which is also the run's terminator.
static void sexp_start_string_coding(sexp_input *input) {
  sexp_input_start_coding(input, input->c == '#' ? &corvane_base16 : &corvane_base64, input->c);
}

static void sexp_get_coded_string(sexp_input *input, corvane_buffer *string) {
  sexp_start_string_coding(input);
  for (;;) {
    if (sexp_take_run(input, string, SIZE_MAX)) continue;
    sexp_read_char(input);
    if (input->ctype == SEXP_CODING_END_CHAR) break;
    sexp_push_char(input, string);
  }
  sexp_input_end_coding(input);
  sexp_defer_char(input);
}

// An advanced atom without a length: quoted, hexadecimal, base64 or bare.
static void sexp_get_string(sexp_input *input, corvane_buffer *string) {
  corvane_buffer_reset(string);
  input->token = SEXP_TOKEN_ATOM;
  switch (input->c) {
    case '"':
      for (;;) {
        sexp_take_class(input, string, RUN_QUOTED, SIZE_MAX);
        if (!sexp_get_quoted_char(input)) break;
        sexp_push_char(input, string);
      }
      sexp_defer_char(input);
      break;
    case '#':
    case '|':
      sexp_get_coded_string(input, string);
      break;
    default:
      sexp_get_token_string(input, string);
  }
}

static bool digit_fits(uint32_t length, uint8_t c) {
  return length <= (UINT32_MAX - (c - '0')) / 10;
}

// The rest of a length's digits, taken from the input buffer while it
// holds them (outside coded runs), with the character after them, which
// becomes current. Returns false when the buffer ran out first: the digits
// taken so far are in *length, and the caller reads on byte by byte.
static bool sexp_take_digits(sexp_input *input, uint32_t *length) {
  if (input->coding) return false;
  const uint8_t *raw;
  size_t n = sexp_readable(input, &raw);
  size_t i = 0;
  for (; i < n && raw[i] >= '0' && raw[i] <= '9'; i++) {
    // The digit that overflows counts as taken, as when read byte by byte.
    if (!digit_fits(*length, raw[i])) {
      sexp_consume(input, i + 1);
      sexp_input_error(input, "String length too large.\n");
    }
    *length = *length * 10 + (raw[i] - '0');
  }
  if (i == n) {
    sexp_consume(input, n);
    return false;
  }
  sexp_consume(input, i + 1);
  input->ctype = SEXP_NORMAL_CHAR;
  input->c = raw[i];
  return true;
}

// A verbatim atom whose bytes the input buffer already holds and the string
// has room for: taken at once, as the byte-by-byte reading takes them.
// False, with nothing taken, otherwise.
static bool sexp_take_verbatim(sexp_input *input, corvane_buffer *string, uint32_t length) {
  const uint8_t *raw;
  if (input->coding || sexp_readable(input, &raw) < length || string->alloc - string->size < length)
    return false;
  copy_run(string->contents + string->size, raw, length);
  string->size += length;
  sexp_consume(input, length);
  sexp_defer_char(input);
  return true;
}

// An atom with a decimal length: verbatim, quoted, hexadecimal or base64.
static void sexp_get_string_length(sexp_input *input, sexp_mode mode, corvane_buffer *string) {
  corvane_buffer_reset(string);
  input->token = SEXP_TOKEN_ATOM;

  uint32_t length = input->c - '0';
  if (length == 0) {
    // No leading zeros: a digit after '0' is refused below.
    sexp_next_char(input);
  } else {
    assert(length <= 9);
    if (!sexp_take_digits(input, &length)) {
      for (;;) {
        int c = sexp_next_char(input);
        if (c < '0' || c > '9') break;
        if (!digit_fits(length, static_cast<uint8_t>(c)))
          sexp_input_error(input, "String length too large.\n");
        length = length * 10 + (c - '0');
      }
    } else if (input->c == ':' && sexp_take_verbatim(input, string, length)) {
      return;
    }
  }

  switch (input->c) {
    case ':':
      sexp_get_data(input, string, length);
      sexp_defer_char(input);
      break;
    case '"':
      if (mode != SEXP_MODE_ADVANCED)
        sexp_input_error(input, "Encountered quoted string in canonical mode.\n");
      for (uint32_t i = 0; i < length;) {
        if (size_t n = sexp_take_class(input, string, RUN_QUOTED, length - i)) {
          i += static_cast<uint32_t>(n);
          continue;
        }
        if (!sexp_get_quoted_char(input)) sexp_input_error(input, "Unexpected end of string.\n");
        sexp_push_char(input, string);
        i++;
      }
      if (sexp_get_quoted_char(input))
        sexp_input_error(input, "Quoted string longer than expected.\n");
      sexp_defer_char(input);
      break;
    case '#':
    case '|':
      // Only one run can be decoded at a time, and a transport block holds it.
      if (input->coding)
        sexp_input_error(input, "Coded string with length inside transport data.\n");
      sexp_start_string_coding(input);
      sexp_get_data(input, string, length);
      // Characters that decode to nothing were skipped, so the terminator
      // must come next.
      sexp_read_char(input);
      if (input->ctype == SEXP_NORMAL_CHAR) sexp_input_error(input, "Coded string too long.\n");
      sexp_input_end_coding(input);
      sexp_defer_char(input);
      break;
    default:
      sexp_input_error(input, "Invalid string.\n");
  }
}

// A comment runs from ';' up to, not including, the line feed, read raw; the
// line feed stays current and is skipped later as white space.
static void sexp_get_comment(sexp_input *input, corvane_buffer *string) {
  assert(input->ctype == SEXP_NORMAL_CHAR && input->c == ';');
  corvane_buffer_reset(string);
  do {
    sexp_push_char(input, string);
    sexp_take_class(input, string, RUN_COMMENT, SIZE_MAX);
    sexp_get_raw_char(input);
  } while (input->ctype == SEXP_NORMAL_CHAR && input->c != '\n');
  input->token = SEXP_TOKEN_COMMENT;
}

static void sexp_get_delimiter(sexp_input *input, sexp_token token) {
  sexp_defer_char(input);
  input->token = token;
}

static void sexp_get_any_token(sexp_input *input, sexp_mode mode, corvane_buffer *string);

// A verbatim atom of at most nine length digits, current character first,
// whose colon and bytes the input buffer holds and the string has room for:
// read as sexp_get_string_length reads it, in one go. False, with nothing
// taken, otherwise; a leading zero, a longer length and every error are
// left to the full reader.
static inline bool sexp_take_short_verbatim(sexp_input *input, corvane_buffer *string) {
  assert(input->ctype == SEXP_NORMAL_CHAR && !input->coding && input->c >= '1' && input->c <= '9');
  const uint8_t *raw;
  size_t n = sexp_readable(input, &raw);
  uint32_t length = input->c - '0';
  size_t i = 0;
  for (; i < n && i < 8 && raw[i] >= '0' && raw[i] <= '9'; i++)
    length = length * 10 + (raw[i] - '0');
  if (i == n || raw[i] != ':' || n - i - 1 < length || string->alloc < length) return false;
  copy_run(string->contents, raw + i + 1, length);
  string->size = length;
  input->c = ':';
  sexp_consume(input, i + 1 + length);
  input->token = SEXP_TOKEN_ATOM;
  sexp_defer_char(input);
  return true;
}

[[gnu::noinline]] static void sexp_get_length_token(sexp_input *input, sexp_mode mode,
                                                    corvane_buffer *string) {
  if (!sexp_take_short_verbatim(input, string)) sexp_get_any_token(input, mode, string);
}

// The parentheses, half of all tokens in key-like data, are taken here; every
// other token by the full reader.
void sexp_get_token(sexp_input *input, sexp_mode mode, corvane_buffer *string) {
  if (input->ctype == SEXP_PENDING_CHAR && !input->coding && input->next != input->end) {
    input->ctype = SEXP_NORMAL_CHAR;
    input->c = *input->next++;
  }
  if (input->ctype == SEXP_NORMAL_CHAR && (input->c == '(' || input->c == ')')) {
    input->token = input->c == '(' ? SEXP_TOKEN_OPEN : SEXP_TOKEN_CLOSE;
    sexp_defer_char(input);
    return;
  }
  // Both ways on are tail calls, so that this stays without a frame.
  if (input->ctype == SEXP_NORMAL_CHAR && input->c >= '1' && input->c <= '9' && !input->coding)
    return sexp_get_length_token(input, mode, string);
  sexp_get_any_token(input, mode, string);
}

__attribute__((noinline)) static void sexp_get_any_token(sexp_input *input, sexp_mode mode,
                                                         corvane_buffer *string) {
  for (;;) {
    switch (input->ctype) {
      case SEXP_END_OF_FILE_CHAR:
        input->token = SEXP_TOKEN_EOF;
        return;
      case SEXP_CODING_END_CHAR:
        input->token = SEXP_TOKEN_CODING_END;
        sexp_input_end_coding(input);
        sexp_defer_char(input);
        return;
      case SEXP_PENDING_CHAR:
        sexp_read_char(input);
        continue;
      case SEXP_NORMAL_CHAR:
        break;
    }
    switch (input->c) {
      case '\t':
      case '\n':
      case '\r':
      case ' ':
        if (mode == SEXP_MODE_CANONICAL)
          sexp_input_error(input, "Whitespace encountered in canonical mode.\n");
        sexp_skip_white_space(input);
        continue;
      case '(':
        return sexp_get_delimiter(input, SEXP_TOKEN_OPEN);
      case ')':
        return sexp_get_delimiter(input, SEXP_TOKEN_CLOSE);
      case '[':
        return sexp_get_delimiter(input, SEXP_TOKEN_HINT_OPEN);
      case ']':
        return sexp_get_delimiter(input, SEXP_TOKEN_HINT_CLOSE);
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
        return sexp_get_string_length(input, mode, string);
      case ';':
        if (mode == SEXP_MODE_CANONICAL)
          sexp_input_error(input, "Comment encountered in canonical mode.\n");
        return sexp_get_comment(input, string);
      case '{':
        if (mode == SEXP_MODE_CANONICAL)
          sexp_input_error(input, "Unexpected transport data in canonical mode.\n");
        sexp_input_start_coding(input, &corvane_base64, '}');
        return sexp_get_delimiter(input, SEXP_TOKEN_TRANSPORT_OPEN);
      default:
        if (mode != SEXP_MODE_ADVANCED)
          sexp_input_error(input, "Encountered advanced string in canonical mode.\n");
        return sexp_get_string(input, string);
    }
  }
}
