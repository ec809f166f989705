#include "tools/output.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "tools/misc.h"

void sexp_output_init(sexp_output *output, FILE *file, uint32_t width, int hex_atoms) {
  memset(output, 0, sizeof *output);  // no coding, no hash, column 0
  output->file = file;
  output->width = width;
  output->hex_atoms = hex_atoms;
}

void sexp_output_hash_init(sexp_output *output, const corvane_hash *hash, void *ctx) {
  output->hash = hash;
  output->hash_ctx = ctx;
  hash->init(ctx);
}

void sexp_put_raw_char(sexp_output *output, uint8_t c) {
  // The unlocked form keeps the per-byte cost to a buffer store: the tool is
  // single-threaded, so the stream lock would buy nothing.
  if (putc_unlocked(c, output->file) == EOF) die("Write failed: %s\n", strerror(errno));
  output->column++;
  output->soft_newline_pending = 0;
}

void sexp_put_newline(sexp_output *output, uint32_t indent) {
  if (output->soft_newline_pending) {
    output->soft_newline_pending = 0;
    return;
  }
  sexp_put_raw_char(output, '\n');
  output->column = 0;
  for (uint32_t i = 0; i < indent; i++) sexp_put_raw_char(output, ' ');
  output->column = indent;
}

void sexp_put_soft_newline(sexp_output *output, uint32_t indent) {
  sexp_put_newline(output, indent);
  output->soft_newline_pending = 1;
}

// A coded line breaks at max(width, code_indent + 10), and only when a further
// text byte is due. The sum is taken in 64 bits so that an indentation near
// the top of the 32-bit range cannot wrap round and force a break.
static void put_coded_text(sexp_output *output, uint8_t c) {
  if (output->width && output->column >= output->width &&
      output->column >= uint64_t{output->code_indent} + 10)
    sexp_put_newline(output, output->code_indent);
  sexp_put_raw_char(output, c);
}

void sexp_put_char(sexp_output *output, uint8_t c) {
  if (output->coding) {
    uint8_t text[2];
    size_t n = output->coding->encode_update(&output->encode_state, text, 1, &c);
    assert(n <= sizeof text);
    for (size_t i = 0; i < n; i++) put_coded_text(output, text[i]);
  } else if (output->hash) {
    output->hash->update(output->hash_ctx, 1, &c);
  } else {
    sexp_put_raw_char(output, c);
  }
}

void sexp_put_data(sexp_output *output, uint32_t length, const uint8_t *data) {
  for (uint32_t i = 0; i < length; i++) sexp_put_char(output, data[i]);
}

void sexp_put_length(sexp_output *output, uint32_t length) {
  uint32_t digit = 1;
  while (length / digit >= 10) digit *= 10;
  for (; digit; digit /= 10) sexp_put_char(output, static_cast<uint8_t>('0' + length / digit % 10));
}

void sexp_put_code_start(sexp_output *output, const corvane_armor *coding) {
  assert(!output->coding);
  output->code_indent = output->column;
  output->coding = coding;
  coding->encode_init(&output->encode_state);
}

void sexp_put_code_end(sexp_output *output) {
  assert(output->coding);
  uint8_t text[3];
  size_t n = output->coding->encode_final(&output->encode_state, text);
  assert(n <= sizeof text);
  // The closing bytes are routed with the run already ended: no line break
  // before them, and they feed the hash when one is set.
  output->coding = nullptr;
  sexp_put_data(output, static_cast<uint32_t>(n), text);
}

// The escape letter of a control byte in the quoted form, or 0 if it has none.
static uint8_t escape_letter(uint8_t c) {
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

static void put_quoted(sexp_output *output, uint32_t length, const uint8_t *s) {
  sexp_put_char(output, '"');
  for (uint32_t i = 0; i < length; i++) {
    uint8_t c = s[i];
    if (c == '\\' || c == '"') {
      sexp_put_char(output, '\\');
      sexp_put_char(output, c);
    } else if (uint8_t letter = escape_letter(c)) {
      sexp_put_char(output, '\\');
      sexp_put_char(output, letter);
    } else {
      assert(c >= 0x20 && c < 0x7F);
      sexp_put_char(output, c);
    }
  }
  sexp_put_char(output, '"');
}

void sexp_put_string(sexp_output *output, sexp_mode mode, const corvane_buffer *string) {
  // Lengths are 32-bit throughout the syntax: a longer atom has no canonical
  // form, and writing only part of it would corrupt the output.
  if (string->size > UINT32_MAX) die("Atom too long.\n");
  uint32_t length = static_cast<uint32_t>(string->size);
  const uint8_t *s = string->contents;

  if (length == 0) {
    const char *empty = mode == SEXP_MODE_ADVANCED ? "\"\"" : "0:";
    sexp_put_data(output, 2, reinterpret_cast<const uint8_t *>(empty));
    return;
  }
  if (mode != SEXP_MODE_ADVANCED) {
    sexp_put_length(output, length);
    sexp_put_char(output, ':');
    sexp_put_data(output, length, s);
    return;
  }

  bool tokenable = !(s[0] >= '0' && s[0] <= '9');
  bool quotable = true;
  for (uint32_t i = 0; i < length; i++) {
    uint8_t c = s[i];
    if (c >= 0x80 || !sexp_token_chars[c]) tokenable = false;
    if ((c < 0x20 || c > 0x7E) && !escape_letter(c)) quotable = false;
  }

  if (tokenable) {
    sexp_put_data(output, length, s);
  } else if (quotable) {
    put_quoted(output, length, s);
  } else {
    uint8_t delimiter = output->hex_atoms ? '#' : '|';
    sexp_put_char(output, delimiter);
    sexp_put_code_start(output, output->hex_atoms ? &corvane_base16 : &corvane_base64);
    sexp_put_data(output, length, s);
    sexp_put_code_end(output);
    sexp_put_char(output, delimiter);
  }
}

void sexp_put_digest(sexp_output *output) {
  assert(output->hash);
  uint8_t digest[CORVANE_HASH_MAX_DIGEST_SIZE];
  uint32_t size = output->hash->digest_size;
  assert(size <= sizeof digest);
  output->hash->digest(output->hash_ctx, size, digest);
  sexp_put_code_start(output, &corvane_base16);
  sexp_put_data(output, size, digest);
  sexp_put_code_end(output);
}
