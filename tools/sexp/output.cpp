// SPDX-License-Identifier: MIT
#include "tools/sexp/output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "tools/common/misc.h"
#include "tools/sexp/copy.h"
#include "tools/sexp/token_chars.h"

void sexp_output_init(sexp_output *output, FILE *file, uint32_t width, int hex_atoms) {
  output->file = file;
  output->width = width;
  output->coding = nullptr;
  output->code_indent = 0;
  output->hex_atoms = hex_atoms;
  output->hash = nullptr;
  output->hash_ctx = nullptr;
  memset(&output->encode_state, 0, sizeof output->encode_state);
  output->column = 0;
  output->soft_newline_pending = 0;
  output->code_bytes_size = 0;
  output->fd = fileno(file);  // -1 for memory streams
  output->capacity = sizeof output->buffer;
  output->used = 0;
  output->text_start = 0;
}

void sexp_output_hash_init(sexp_output *output, const corvane_hash *hash, void *ctx) {
  output->hash = hash;
  output->hash_ctx = ctx;
  output->text_start = output->used;
  hash->init(ctx);
}

// In hashing mode the text of an expression, in whatever syntax, is held as
// if for the file, so that the column moves and lines are laid out just as
// they would be written; here it goes to the hash instead. Out of line, so
// that the paths that fill the buffer stay as small as in plain conversion.
[[gnu::noinline]] static void hash_held_text(sexp_output *output) {
  output->hash->update(output->hash_ctx, output->used - output->text_start,
                       output->buffer + output->text_start);
  output->used = output->text_start;
}

// Writes the held bytes that belong to the file to it: 0, or -1 with errno
// set, and then what was written is gone from the buffer and the rest kept.
static int write_held(sexp_output *output) {
  size_t done = 0, end = output->hash ? output->text_start : output->used;
  int result = 0;
  while (done < end) {
    size_t left = end - done;
    if (output->fd >= 0) {
      ssize_t n = write(output->fd, output->buffer + done, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        result = -1;
        break;
      }
      done += static_cast<size_t>(n);
    } else {
      size_t n = fwrite(output->buffer + done, 1, left, output->file);
      done += n;
      if (n < left) {
        result = -1;
        break;
      }
    }
  }
  memmove(output->buffer, output->buffer + done, output->used - done);
  output->used -= done;
  if (output->hash) output->text_start -= done;
  return result;
}

int sexp_output_flush(sexp_output *output) {
  if (write_held(output) < 0) return -1;
  return fflush(output->file) == 0 ? 0 : -1;
}

// Makes room by writing out a full buffer.
static void drain(sexp_output *output) {
  if (output->hash) hash_held_text(output);
  if (write_held(output) < 0) die("Write failed: %s\n", strerror(errno));
}

static inline void put_raw_byte(sexp_output *output, uint8_t c) {
  if (output->used == output->capacity) drain(output);
  *sexp_output_claim(output, 1) = c;
}

void sexp_put_raw_char(sexp_output *output, uint8_t c) {
  put_raw_byte(output, c);
}

// The room left in the buffer, from *room on.
static inline size_t writable(sexp_output *output, uint8_t **room) {
  *room = output->buffer + output->used;
  return output->capacity - output->used;
}

// sexp_put_raw_char for each of `length` bytes, a buffer's room at a time:
// the file sees the same bytes in the same chunks, and a write error
// surfaces in the same call.
__attribute__((noinline)) static void put_raw_data_in_chunks(sexp_output *output, size_t length,
                                                             const uint8_t *data) {
  for (;;) {
    uint8_t *room;
    size_t n = std::min(writable(output, &room), length);
    memcpy(sexp_output_claim(output, n), data, n);
    length -= n;
    if (length == 0) return;
    data += n;
    drain(output);
  }
}

static inline void put_raw_data(sexp_output *output, size_t length, const uint8_t *data) {
  if (length == 0) return;
  if (length <= output->capacity - output->used)
    copy_run(sexp_output_claim(output, length), data, length);
  else
    put_raw_data_in_chunks(output, length, data);
}

// Taken inline by the coded runs, which break a line every `width` bytes.
static inline void put_newline(sexp_output *output, uint32_t indent) {
  if (output->soft_newline_pending) {
    output->soft_newline_pending = 0;
    return;
  }
  // The line feed and the indentation go out as runs of one buffer.
  static constexpr std::array<uint8_t, 65> line = [] {
    std::array<uint8_t, 65> a{};
    a.fill(' ');
    a[0] = '\n';
    return a;
  }();
  uint32_t run = std::min<uint32_t>(indent, line.size() - 1);
  put_raw_data(output, 1 + run, line.data());
  for (uint32_t left = indent - run; left; left -= run) {
    run = std::min<uint32_t>(left, line.size() - 1);
    put_raw_data(output, run, line.data() + 1);
  }
  output->column = indent;
}

void sexp_put_newline(sexp_output *output, uint32_t indent) {
  put_newline(output, indent);
}

void sexp_put_soft_newline(sexp_output *output, uint32_t indent) {
  sexp_put_newline(output, indent);
  output->soft_newline_pending = 1;
}

// The column at which a coded line whose text starts at column `start`
// breaks: the width, but never fewer than ten characters of text a line. In
// 64 bits, so that a start near the top of the 32-bit range cannot wrap
// round and force a break.
static inline uint64_t coded_line_end(const sexp_output *output, uint64_t start) {
  return std::max(uint64_t{output->width}, start + 10);
}

// A coded line breaks at its end, and only when a further text byte is due.
static inline void put_coded_text(sexp_output *output, size_t length, const uint8_t *text) {
  uint64_t limit = coded_line_end(output, output->code_indent);
  while (length) {
    size_t run = length;
    if (output->width) {
      if (output->column >= limit) put_newline(output, output->code_indent);
      // A newline absorbed by a pending soft newline leaves the column where
      // it was: then one byte goes out before the next break.
      run = output->column < limit ? std::min<uint64_t>(length, limit - output->column) : 1;
    }
    put_raw_data(output, run, text);
    text += run;
    length -= run;
  }
}

// Feeds `length` bytes to the encoder of the coded run in force, a block at
// a time: the coders are streaming, so the text is the same as byte by byte.
static void put_encoded(sexp_output *output, size_t length, const uint8_t *data) {
  constexpr size_t block = 384;
  uint8_t text[2 * block];
  while (length) {
    size_t part = std::min(length, block);
    size_t n = output->coding->encode_update(&output->encode_state, text, part, data);
    assert(n <= 2 * part);
    put_coded_text(output, n, text);
    data += part;
    length -= part;
  }
}

// Hands the bytes gathered for the encoder on to it.
static void encode_gathered(sexp_output *output) {
  put_encoded(output, output->code_bytes_size, output->code_bytes);
  output->code_bytes_size = 0;
}

void sexp_route_char(sexp_output *output, uint8_t c) {
  if (output->coding) {
    if (output->code_bytes_size == sizeof output->code_bytes) encode_gathered(output);
    output->code_bytes[output->code_bytes_size++] = c;
  } else {
    put_raw_byte(output, c);
  }
}

size_t sexp_output_room(sexp_output *output, uint8_t **room) {
  if (output->coding) {
    // Bytes for the encoder are gathered; a run's worth of room is made.
    if (output->code_bytes_size > sizeof output->code_bytes / 2) encode_gathered(output);
    *room = output->code_bytes + output->code_bytes_size;
    return sizeof output->code_bytes - output->code_bytes_size;
  }
  *room = output->buffer + output->used;
  return output->capacity - output->used;
}

void sexp_output_commit(sexp_output *output, size_t n) {
  if (output->coding) {
    assert(n <= sizeof output->code_bytes - output->code_bytes_size);
    output->code_bytes_size += n;
    return;
  }
  assert(n <= output->capacity - output->used);
  if (n) sexp_output_claim(output, n);
}

// Routed as sexp_put_char routes each byte; the encoder and the buffer each
// take the run in one go, with the same result.
void sexp_put_data(sexp_output *output, uint32_t length, const uint8_t *data) {
  if (output->coding) {
    // A run that fills no gap goes to the encoder as it is, after what was
    // gathered.
    size_t gathered = output->code_bytes_size;
    if ((gathered == 0 && length >= 64) || length > sizeof output->code_bytes - gathered) {
      if (output->code_bytes_size) encode_gathered(output);
      return put_encoded(output, length, data);
    }
    copy_run(output->code_bytes + output->code_bytes_size, data, length);
    output->code_bytes_size += length;
  } else {
    put_raw_data(output, length, data);
  }
}

// "00" to "99".
static constexpr std::array<std::array<uint8_t, 2>, 100> digit_pairs = [] {
  std::array<std::array<uint8_t, 2>, 100> t{};
  for (int i = 0; i < 100; i++)
    t[i] = {static_cast<uint8_t>('0' + i / 10), static_cast<uint8_t>('0' + i % 10)};
  return t;
}();

// Writes the decimal digits of `length`, most significant first and without
// leading zeros, into the bytes just before `end`; returns the first digit.
// Two digits a step: most lengths take one.
static uint8_t *format_length(uint8_t *end, uint32_t length) {
  for (; length >= 100; length /= 100) {
    end -= 2;
    memcpy(end, digit_pairs[length % 100].data(), 2);
  }
  if (length >= 10) {
    end -= 2;
    memcpy(end, digit_pairs[length].data(), 2);
  } else {
    *--end = static_cast<uint8_t>('0' + length);
  }
  return end;
}

static size_t decimal_digits(uint32_t length) {
  size_t digits = 1;
  for (; length >= 10; length /= 10) digits++;
  return digits;
}

void sexp_put_length(sexp_output *output, uint32_t length) {
  uint8_t digits[10];
  uint8_t *end = digits + sizeof digits;
  uint8_t *start = format_length(end, length);
  sexp_put_data(output, static_cast<uint32_t>(end - start), start);
}

void sexp_put_code_start(sexp_output *output, const corvane_armor *coding) {
  assert(!output->coding);
  output->code_indent = output->column;
  output->coding = coding;
  output->code_bytes_size = 0;
  coding->encode_init(&output->encode_state);
}

void sexp_put_code_end(sexp_output *output) {
  assert(output->coding);
  encode_gathered(output);
  uint8_t text[3];
  size_t n = output->coding->encode_final(&output->encode_state, text);
  assert(n <= sizeof text);
  // The closing bytes are routed with the run already ended: no line break
  // before them, and they go where bytes outside a run go.
  output->coding = nullptr;
  for (size_t i = 0; i < n; i++) sexp_put_char(output, text[i]);
}

// The escape letter of a control byte in the quoted form, or 0 if it has none.
static constexpr uint8_t escape_letter(uint8_t c) {
  switch (c) {
    case 0x08:
      return 'b';
    case 0x09:
      return 't';
    case 0x0A:
      return 'n';
    case 0x0C:
      return 'f';
    case 0x0D:
      return 'r';
    default:
      return 0;
  }
}

// What a byte allows of the advanced string forms.
enum : uint8_t {
  FORM_TOKEN = 1,     // may stand in a bare token
  FORM_PLAIN = 2,     // stands for itself between double quotes
  FORM_ESCAPE = 4,    // written in the quoted form as a backslash and a letter or itself
  FORM_QUOTABLE = 8,  // FORM_PLAIN or FORM_ESCAPE: has a place in the quoted form
};

static constexpr std::array<uint8_t, 256> make_form_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    if (c < 0x80 && sexp_token_chars[c]) t[c] |= FORM_TOKEN;
    if (c == '\\' || c == '"' || escape_letter(static_cast<uint8_t>(c)))
      t[c] |= FORM_ESCAPE | FORM_QUOTABLE;
    else if (c >= 0x20 && c <= 0x7E)
      t[c] |= FORM_PLAIN | FORM_QUOTABLE;
  }
  return t;
}

static constexpr std::array<uint8_t, 256> forms = make_form_table();

static void put_quoted(sexp_output *output, uint32_t length, const uint8_t *s) {
  sexp_put_char(output, '"');
  uint32_t i = 0;
  while (i < length) {
    // The bytes up to the next escape go out as one run.
    uint32_t run = i;
    while (run < length && forms[s[run]] & FORM_PLAIN) run++;
    sexp_put_data(output, run - i, s + i);
    if (run == length) break;
    uint8_t c = s[run];
    uint8_t letter = escape_letter(c);
    assert(forms[c] & FORM_ESCAPE);
    uint8_t escape[2] = {'\\', letter ? letter : c};
    sexp_put_data(output, 2, escape);
    i = run + 1;
  }
  sexp_put_char(output, '"');
}

// The coded form of an atom in advanced output: base16 between '#' when
// hexadecimal atoms are asked for, else base64 between '|'.
struct atom_coding {
  const corvane_armor *armor;
  uint8_t delimiter;
};

static atom_coding atom_coding_of(const sexp_output *output) {
  if (output->hex_atoms) return {&corvane_base16, '#'};
  return {&corvane_base64, '|'};
}

// A coded atom of up to this many bytes is encoded whole on the stack.
constexpr uint32_t kCodedWholeMax = 2048;

// A coded atom that fits the buffer, laid out straight into it: the
// delimiters, and the text with the line breaks the coded run gives it,
// which come every max(width, start + 10) - start characters of the text
// before its closing characters, each a line feed and `start` spaces, where
// `start` is the column after the opening delimiter. False, with nothing
// written, otherwise.
static bool put_coded_whole(sexp_output *output, atom_coding form, uint32_t length,
                            const uint8_t *s) {
  if (output->coding || length > kCodedWholeMax) return false;
  const corvane_armor *coding = form.armor;
  uint8_t text[2 * kCodedWholeMax + 4];
  corvane_armor_encode_state state;
  coding->encode_init(&state);
  size_t body = coding->encode_update(&state, text, length, s);
  size_t closing = coding->encode_final(&state, text + body);
  assert(body + closing <= sizeof text);

  uint64_t start = uint64_t{output->column} + 1;
  uint64_t line = output->width ? coded_line_end(output, start) - start : 0;
  uint64_t breaks = line && body ? (body - 1) / line : 0;
  uint64_t total = 2 + body + closing + breaks * (1 + start);
  uint8_t *room;
  if (writable(output, &room) < total) return false;

  uint8_t delimiter = form.delimiter;
  uint8_t *to = room;
  *to++ = delimiter;
  size_t done = 0;
  for (uint64_t k = 0; k < breaks; k++) {
    copy_run(to, text + done, line);
    to += line;
    done += line;
    *to++ = '\n';
    memset(to, ' ', start);
    to += start;
  }
  copy_run(to, text + done, body + closing - done);
  to += body + closing - done;
  *to++ = delimiter;
  assert(static_cast<uint64_t>(to - room) == total);
  sexp_output_claim(output, total);
  // After a line break the column is that of the last line's text.
  if (breaks) output->column = static_cast<uint32_t>(start + (body - done) + closing + 1);
  return true;
}

void sexp_put_string(sexp_output *output, sexp_mode mode, const corvane_buffer *string) {
  // Lengths are 32-bit throughout the syntax: a longer atom has no canonical
  // form, and writing only part of it would corrupt the output.
  if (string->size > UINT32_MAX) {
    write_held(output);  // what came before still goes out, as with every error
    die("Atom too long.\n");
  }
  uint32_t length = static_cast<uint32_t>(string->size);
  const uint8_t *s = string->contents;

  if (length == 0) {
    const char *empty = mode == SEXP_MODE_ADVANCED ? "\"\"" : "0:";
    sexp_put_data(output, 2, reinterpret_cast<const uint8_t *>(empty));
    return;
  }
  if (mode != SEXP_MODE_ADVANCED) {
    // Where the length, the colon and the bytes all fit the buffer,
    // they are placed there at once.
    uint8_t *room;
    size_t digits = decimal_digits(length), total = digits + 1 + size_t{length};
    if (!output->coding && writable(output, &room) >= total) {
      sexp_output_claim(output, total);
      format_length(room + digits, length);
      room[digits] = ':';
      copy_run(room + digits + 1, s, length);
      return;
    }
    // Otherwise the length and the colon go out as one run, then the bytes.
    uint8_t prefix[11];
    uint8_t *end = prefix + sizeof prefix;
    end[-1] = ':';
    uint8_t *start = format_length(end - 1, length);
    sexp_put_data(output, static_cast<uint32_t>(end - start), start);
    sexp_put_data(output, length, s);
    return;
  }

  // One pass settles both properties: the forms every byte allows. Binary
  // data soon allows none, and the pass ends there.
  uint8_t all = FORM_TOKEN | FORM_QUOTABLE;
  uint32_t i = 0;
  for (; length - i >= 8 && all; i += 8) {
    all &= forms[s[i]] & forms[s[i + 1]] & forms[s[i + 2]] & forms[s[i + 3]] & forms[s[i + 4]] &
           forms[s[i + 5]] & forms[s[i + 6]] & forms[s[i + 7]];
  }
  for (; i < length && all; i++) all &= forms[s[i]];
  bool tokenable = (all & FORM_TOKEN) && !(s[0] >= '0' && s[0] <= '9');
  bool quotable = all & FORM_QUOTABLE;

  if (tokenable) {
    sexp_put_data(output, length, s);
  } else if (quotable) {
    put_quoted(output, length, s);
  } else if (atom_coding form = atom_coding_of(output); !put_coded_whole(output, form, length, s)) {
    sexp_put_char(output, form.delimiter);
    sexp_put_code_start(output, form.armor);
    sexp_put_data(output, length, s);
    sexp_put_code_end(output);
    sexp_put_char(output, form.delimiter);
  }
}

// The digest line is all that reaches the file in hashing mode. It starts
// at column 0 whatever the layout of the hashed text left, and its line feed
// ends it; the next expression's text is then laid out from column 0 too.
void sexp_put_digest(sexp_output *output) {
  const corvane_hash *hash = output->hash;
  assert(hash);
  hash_held_text(output);
  uint8_t digest[CORVANE_HASH_MAX_DIGEST_SIZE];
  uint32_t size = hash->digest_size;
  assert(size <= sizeof digest);
  hash->digest(output->hash_ctx, size, digest);
  output->hash = nullptr;
  output->column = 0;
  output->soft_newline_pending = 0;
  sexp_put_code_start(output, &corvane_base16);
  sexp_put_data(output, size, digest);
  sexp_put_code_end(output);
  sexp_put_newline(output, 0);
  output->hash = hash;
  output->text_start = output->used;
}
