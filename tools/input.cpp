// SPDX-License-Identifier: MIT
// Character input and token reader. Every operation reads at most one
// character ahead and never backs up: each token is decided by the current
// character alone, and its bytes go straight into the caller's buffer.
#include "tools/input.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "tools/misc.h"
#include "tools/stream_buffer.h"

// The program is single-threaded, so the per-call stream lock of getc buys
// nothing on this, the hottest path of the converter.
static inline void sexp_get_raw_char(sexp_input *input) {
  int c = getc_unlocked(input->file);
  if (c < 0) {
    if (ferror(input->file)) die("Read error: %s\n", strerror(errno));
    input->ctype = SEXP_END_OF_FILE_CHAR;
  } else {
    input->ctype = SEXP_NORMAL_CHAR;
    input->c = static_cast<uint8_t>(c);
  }
}

void sexp_input_init(sexp_input *input, FILE *file) {
  input->file = file;
  input->coding = nullptr;
}

static void sexp_get_decoded_char(sexp_input *input) {
  for (;;) {
    sexp_get_raw_char(input);
    if (input->ctype == SEXP_END_OF_FILE_CHAR) die("Unexpected end of file in coded data.\n");
    // The terminator is matched on the raw byte, so a decoded byte equal to
    // it is ordinary data.
    if (input->c == input->terminator) {
      input->ctype = SEXP_CODING_END_CHAR;
      return;
    }
    size_t produced = 1;
    if (!input->coding->decode_update(&input->decode_state, &produced, &input->c, 1, &input->c))
      die("Invalid coded data.\n");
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

// Advances and requires a data byte: end of file and the end of the active
// run are both premature here.
static int sexp_next_char(sexp_input *input) {
  sexp_read_char(input);
  if (input->ctype != SEXP_NORMAL_CHAR) die("Unexpected end of file.\n");
  return input->c;
}

static void sexp_push_char(sexp_input *input, corvane_buffer *buffer) {
  assert(input->ctype == SEXP_NORMAL_CHAR);
  if (buffer->size < buffer->alloc || corvane_buffer_grow(buffer, 1))
    buffer->contents[buffer->size++] = input->c;
  else
    die("Virtual memory exhasuted.\n");
}

// Moves up to `limit` data bytes from the stream's buffer into `string` in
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
static size_t sexp_take_run(sexp_input *input, corvane_buffer *string, size_t limit) {
  const uint8_t *raw;
  size_t n = std::min(stream_readable(input->file, &raw), limit);
  n = std::min(n, string->alloc - string->size);
  if (n == 0) return 0;
  uint8_t *to = string->contents + string->size;
  size_t produced;
  uint8_t last;
  if (!input->coding) {
    memcpy(to, raw, n);
    produced = n;
    last = raw[n - 1];  // from the source: the copy's wide stores are still in flight
  } else {
    if (const void *end = memchr(raw, input->terminator, n))
      n = static_cast<const uint8_t *>(end) - raw;
    if (n == 0) return 0;
    if (!input->coding->decode_update(&input->decode_state, &produced, to, n, raw)) {
      string->size += produced;
      die("Invalid coded data.\n");
    }
    last = produced ? to[produced - 1] : 0;
  }
  stream_consume(input->file, n);
  if (produced) {
    string->size += produced;
    input->ctype = SEXP_NORMAL_CHAR;
    input->c = last;
  }
  return produced;
}

// Exactly `length` data bytes into `string`: sexp_next_char and
// sexp_push_char for each, in runs where the stream's buffer allows.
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

static std::array<uint8_t, 256> make_run_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    if (c < 0x80 && sexp_token_chars[c]) t[c] |= RUN_TOKEN;
    if (c != '"' && c != '\\') t[c] |= RUN_QUOTED;
    if (c != '\n') t[c] |= RUN_COMMENT;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') t[c] |= RUN_WHITE;
  }
  return t;
}

static const std::array<uint8_t, 256> run_table = make_run_table();

// The bytes after the current character that are of class `run`, up to
// `limit` of them, as far as the stream's buffer holds them and `string` has
// room, appended in one go outside coded runs; the last becomes current.
// These are the bytes the caller's loop would push one by one. Returns how
// many were taken.
static size_t sexp_take_class(sexp_input *input, corvane_buffer *string, uint8_t run,
                              size_t limit) {
  if (input->coding) return 0;
  const uint8_t *raw;
  size_t n = stream_readable(input->file, &raw);
  n = std::min({n, limit, string->alloc - string->size});
  size_t i = 0;
  while (i < n && run_table[raw[i]] & run) i++;
  if (i == 0) return 0;
  memcpy(string->contents + string->size, raw, i);
  string->size += i;
  stream_consume(input->file, i);
  input->c = raw[i - 1];
  return i;
}

// Reads on past the white space that is current and any that follows it,
// taking what the stream's buffer holds at once.
static void sexp_skip_white_space(sexp_input *input) {
  if (!input->coding) {
    const uint8_t *raw;
    size_t n = stream_readable(input->file, &raw);
    size_t i = 0;
    while (i < n && run_table[raw[i]] & RUN_WHITE) i++;
    stream_consume(input->file, i);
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
  if (!input->coding->decode_final(&input->decode_state)) die("Invalid coded data.\n");
  input->coding = nullptr;
}

static bool is_token_char(sexp_input *input) {
  return input->ctype == SEXP_NORMAL_CHAR && input->c < 0x80 && sexp_token_chars[input->c];
}

static int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static int sexp_get_hex_escape_digit(sexp_input *input) {
  int value = hex_digit_value(sexp_next_char(input));
  if (value < 0) die("Invalid escape sequence.\n");
  return value;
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

// Reads one character of a quoted string: 0 when it was the closing quote,
// 1 when input->c holds the next byte of the string (escapes translated).
static int sexp_get_quoted_char(sexp_input *input) {
  int c = sexp_next_char(input);
  for (;;) {
    if (c == '"') return 0;
    if (c != '\\') return 1;
    switch (c = sexp_next_char(input)) {
      case 'x': {
        int high = sexp_get_hex_escape_digit(input);
        input->c = static_cast<uint8_t>(high << 4 | sexp_get_hex_escape_digit(input));
        return 1;
      }
      case 'o':
        die("Invalid escape sequence.\n");
      case '\n':
      case '\r': {
        // A line continuation swallows the line break, CR LF or LF CR alike;
        // the character after it is then read like any other.
        int partner = c == '\n' ? '\r' : '\n';
        c = sexp_next_char(input);
        if (c == partner) c = sexp_next_char(input);
        continue;
      }
      default:
        input->c = escaped_byte(input->c);
        return 1;
    }
  }
}

// A bare token: the current character and every token character after it.
static void sexp_get_token_string(sexp_input *input, corvane_buffer *string) {
  assert(!input->coding && input->ctype == SEXP_NORMAL_CHAR);
  if (!is_token_char(input)) die("Invalid token.\n");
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
  sexp_read_char(input);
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
      sexp_read_char(input);
      break;
    case '#':
    case '|':
      sexp_get_coded_string(input, string);
      break;
    default:
      sexp_get_token_string(input, string);
  }
}

static uint32_t add_digit(uint32_t length, uint8_t c) {
  uint32_t digit = c - '0';
  if (length > (UINT32_MAX - digit) / 10) die("String length too large.\n");
  return length * 10 + digit;
}

// The rest of a length's digits, taken from the stream's buffer while it
// holds them (outside coded runs), with the character after them, which
// becomes current. Returns false when the buffer ran out first: the digits
// taken so far are in *length, and the caller reads on byte by byte.
static bool sexp_take_digits(sexp_input *input, uint32_t *length) {
  if (input->coding) return false;
  const uint8_t *raw;
  size_t n = stream_readable(input->file, &raw);
  size_t i = 0;
  for (; i < n && raw[i] >= '0' && raw[i] <= '9'; i++) *length = add_digit(*length, raw[i]);
  if (i == n) {
    stream_consume(input->file, n);
    return false;
  }
  stream_consume(input->file, i + 1);
  input->ctype = SEXP_NORMAL_CHAR;
  input->c = raw[i];
  return true;
}

// A verbatim atom whose bytes, and the character after them, the stream's
// buffer already holds and the string has room for: taken at once, the
// character after them current, as the byte-by-byte reading leaves it.
// False, with nothing taken, otherwise.
static bool sexp_take_verbatim(sexp_input *input, corvane_buffer *string, uint32_t length) {
  const uint8_t *raw;
  if (input->coding || stream_readable(input->file, &raw) <= length ||
      string->alloc - string->size < length)
    return false;
  memcpy(string->contents + string->size, raw, length);
  string->size += length;
  stream_consume(input->file, size_t{length} + 1);
  input->ctype = SEXP_NORMAL_CHAR;
  input->c = raw[length];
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
        length = add_digit(length, static_cast<uint8_t>(c));
      }
    } else if (input->c == ':' && sexp_take_verbatim(input, string, length)) {
      return;
    }
  }

  switch (input->c) {
    case ':':
      sexp_get_data(input, string, length);
      sexp_read_char(input);
      break;
    case '"':
      if (mode != SEXP_MODE_ADVANCED) die("Encountered quoted string in canonical mode.\n");
      for (uint32_t i = 0; i < length;) {
        if (size_t n = sexp_take_class(input, string, RUN_QUOTED, length - i)) {
          i += static_cast<uint32_t>(n);
          continue;
        }
        if (!sexp_get_quoted_char(input)) die("Unexpected end of string.\n");
        sexp_push_char(input, string);
        i++;
      }
      if (sexp_get_quoted_char(input)) die("Quoted string longer than expected.\n");
      sexp_read_char(input);
      break;
    case '#':
    case '|':
      // Only one run can be decoded at a time, and a transport block holds it.
      if (input->coding) die("Coded string with length inside transport data.\n");
      sexp_start_string_coding(input);
      sexp_get_data(input, string, length);
      // Characters that decode to nothing were skipped, so the terminator
      // must come next.
      sexp_read_char(input);
      if (input->ctype == SEXP_NORMAL_CHAR) die("Coded string too long.\n");
      sexp_input_end_coding(input);
      sexp_read_char(input);
      break;
    default:
      die("Invalid string.\n");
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
  sexp_read_char(input);
  input->token = token;
}

void sexp_get_token(sexp_input *input, sexp_mode mode, corvane_buffer *string) {
  for (;;) {
    switch (input->ctype) {
      case SEXP_END_OF_FILE_CHAR:
        input->token = SEXP_TOKEN_EOF;
        return;
      case SEXP_CODING_END_CHAR:
        input->token = SEXP_TOKEN_CODING_END;
        sexp_input_end_coding(input);
        sexp_read_char(input);
        return;
      case SEXP_NORMAL_CHAR:
        break;
    }
    switch (input->c) {
      case '\t':
      case '\n':
      case '\r':
      case ' ':
        if (mode == SEXP_MODE_CANONICAL) die("Whitespace encountered in canonical mode.\n");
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
        if (mode == SEXP_MODE_CANONICAL) die("Comment encountered in canonical mode.\n");
        return sexp_get_comment(input, string);
      case '{':
        if (mode == SEXP_MODE_CANONICAL) die("Unexpected transport data in canonical mode.\n");
        sexp_input_start_coding(input, &corvane_base64, '}');
        return sexp_get_delimiter(input, SEXP_TOKEN_TRANSPORT_OPEN);
      default:
        if (mode != SEXP_MODE_ADVANCED) die("Encountered advanced string in canonical mode.\n");
        return sexp_get_string(input, string);
    }
  }
}
