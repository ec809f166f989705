// SPDX-License-Identifier: MIT
#include "tools/digestor/digest_line.h"

#include <cstring>

#include "tools/common/misc.h"

namespace {

struct tag_entry {
  const char *tag;  // lower case, '_' written as '-'
  const corvane_hash *hash;
};

// Every name the common checksum tools print for our algorithms, and our own
// names. BLAKE2 with a length (blake2b-256) is read apart from the table.
constexpr tag_entry tag_table[] = {
    {"md5", &corvane_md5},
    {"sha1", &corvane_sha1},
    {"sha-1", &corvane_sha1},
    {"sha224", &corvane_sha224},
    {"sha-224", &corvane_sha224},
    {"sha2-224", &corvane_sha224},
    {"sha256", &corvane_sha256},
    {"sha-256", &corvane_sha256},
    {"sha2-256", &corvane_sha256},
    {"sha384", &corvane_sha384},
    {"sha-384", &corvane_sha384},
    {"sha2-384", &corvane_sha384},
    {"sha512", &corvane_sha512},
    {"sha-512", &corvane_sha512},
    {"sha2-512", &corvane_sha512},
    {"sha512-224", &corvane_sha512_224},
    {"sha512/224", &corvane_sha512_224},
    {"sha-512/224", &corvane_sha512_224},
    {"sha2-512/224", &corvane_sha512_224},
    {"sha512-256", &corvane_sha512_256},
    {"sha512/256", &corvane_sha512_256},
    {"sha-512/256", &corvane_sha512_256},
    {"sha2-512/256", &corvane_sha512_256},
    {"sha3-224", &corvane_sha3_224},
    {"sha3-256", &corvane_sha3_256},
    {"sha3-384", &corvane_sha3_384},
    {"sha3-512", &corvane_sha3_512},
    {"blake2b", &corvane_blake2b},
    {"blake2b512", &corvane_blake2b},
    {"blake2s", &corvane_blake2s},
    {"blake2s256", &corvane_blake2s},
    {"ripemd160", &corvane_ripemd160},
    {"ripemd-160", &corvane_ripemd160},
    {"rmd160", &corvane_ripemd160},
    {"blake3", &corvane_blake3},
};

struct output_tag {
  const corvane_hash *hash;
  const char *tag;
};

// What the common tools' tagged output calls these; the rest are written as
// their names in upper case.
constexpr output_tag output_tags[] = {
    {&corvane_md5, "MD5"},
    {&corvane_sha1, "SHA1"},
    {&corvane_sha224, "SHA224"},
    {&corvane_sha256, "SHA256"},
    {&corvane_sha384, "SHA384"},
    {&corvane_sha512, "SHA512"},
    {&corvane_blake2b, "BLAKE2b"},
    {&corvane_sha512_224, "SHA512_224"},
    {&corvane_sha512_256, "SHA512_256"},
    {&corvane_sha3_224, "SHA3_224"},
    {&corvane_sha3_256, "SHA3_256"},
    {&corvane_sha3_384, "SHA3_384"},
    {&corvane_sha3_512, "SHA3_512"},
    {&corvane_blake2s, "BLAKE2S"},
    {&corvane_ripemd160, "RIPEMD160"},
    {&corvane_blake3, "BLAKE3"},
};

bool is_hex(char c) {
  return hex_digit_value(static_cast<unsigned char>(c)) >= 0;
}

// Decodes `2 * n` hexadecimal digits into `out`; 0 when one is not a digit.
int decode_hex(const char *text, size_t n, uint8_t *out) {
  for (size_t i = 0; i < n; i++) {
    int hi = hex_digit_value(static_cast<unsigned char>(text[2 * i]));
    int lo = hex_digit_value(static_cast<unsigned char>(text[2 * i + 1]));
    if (hi < 0 || lo < 0) return 0;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return 1;
}

// Undoes the escaping of a name in place; 0 on a backslash that starts no
// known escape. A name holding a zero byte cannot be opened, so it is refused.
int unescape_name(char *name, size_t *length) {
  size_t w = 0;
  for (size_t r = 0; r < *length; r++) {
    char c = name[r];
    if (c == 0) return 0;
    if (c == '\\') {
      if (++r == *length) return 0;
      switch (name[r]) {
        case '\\':
          c = '\\';
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        default:
          return 0;
      }
    }
    name[w++] = c;
  }
  *length = w;
  return 1;
}

// The blanks that may stand around the parts of a tagged or untagged line.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

int finish_name(char *name, size_t length, bool escaped, digest_line *out) {
  if (escaped) {
    if (!unescape_name(name, &length)) return 0;
  } else if (memchr(name, 0, length)) {
    return 0;
  }
  out->name = name;
  out->name_length = length;
  return 1;
}

// The bytes a digest of `digits` hexadecimal digits gives `hash` at output
// size `size`: that size, or for an extendable-output hash any whole number
// of bytes beyond it up to its most; 0 when `digits` fits neither.
size_t digest_bytes(const corvane_hash *hash, size_t size, size_t digits) {
  const size_t most = corvane_hash_max_length(hash);
  if (digits == 2 * size) return size;
  return most > hash->digest_size && digits % 2 == 0 && digits > 2 * size && digits <= 2 * most
             ? digits / 2
             : 0;
}

// TAG (NAME) = HEX, the space before '(' optional, any blanks around '='.
// An empty name is an entry: it names no file that can be opened, and so
// fails as such rather than passing over the line.
int parse_tagged(char *line, size_t length, bool escaped, digest_line *out) {
  const char *open = static_cast<const char *>(memchr(line, '(', length));
  if (!open) return 0;
  size_t tag_length = size_t(open - line);
  if (tag_length && line[tag_length - 1] == ' ') tag_length--;
  if (!tag_length || memchr(line, ' ', tag_length)) return 0;
  unsigned size;
  const corvane_hash *hash = find_digest_tag(line, tag_length, &size);
  if (!hash) return 0;

  // The name ends at the last ')', since the digest holds none.
  size_t name_start = size_t(open - line) + 1;
  size_t close = length;
  while (close > name_start && line[close - 1] != ')') close--;
  if (close == name_start) return 0;
  size_t name_end = close - 1;
  size_t p = close;
  while (p < length && is_blank(line[p])) p++;
  if (p == length || line[p] != '=') return 0;
  p++;
  while (p < length && is_blank(line[p])) p++;
  size_t bytes = digest_bytes(hash, size, length - p);
  if (!bytes || !decode_hex(line + p, bytes, out->digest)) return 0;
  out->hash = hash;
  out->size = size;
  out->length = unsigned(bytes);
  return finish_name(line + name_start, name_end - name_start, escaped, out);
}

// NAME: GROUPS ALG, the groups 16 digits each but the last, which holds 2
// to 16; read from the end, since the name may hold anything.
int parse_own(char *line, size_t length, bool escaped, digest_line *out) {
  const char *space = nullptr;
  for (size_t i = length; i-- > 0;) {
    if (line[i] == ' ') {
      space = line + i;
      break;
    }
  }
  if (!space) return 0;
  size_t p = size_t(space - line);
  const corvane_hash *hash = find_hash_named(space + 1, length - p - 1);
  if (!hash) return 0;

  size_t digits = 0;
  bool last = true;
  for (;;) {
    // line[p] is the space after a group.
    size_t end = p, start = p;
    while (start > 0 && is_hex(line[start - 1])) start--;
    size_t n = end - start;
    if (last ? (n < 2 || n > 16 || n % 2) : n != 16) return 0;
    digits += n;
    if (digits > 2 * size_t(corvane_hash_max_length(hash))) return 0;
    if (start < 2 || line[start - 1] != ' ') return 0;
    p = start - 1;
    if (line[p - 1] == ':') break;
    last = false;
  }
  // line[p - 1] is the colon after the name, which is never empty.
  if (p < 2) return 0;
  size_t group_start = p + 1;
  size_t bytes = digits / 2;
  for (size_t i = 0, at = group_start; i < bytes; i += 8, at += 17) {
    size_t chunk = bytes - i < 8 ? bytes - i : 8;
    if (!decode_hex(line + at, chunk, out->digest + i)) return 0;
  }
  out->hash = hash;
  out->size = hash->digest_size;
  out->length = unsigned(bytes);
  return finish_name(line, p - 1, escaped, out);
}

// The output size of an untagged line that starts with `digits` hexadecimal
// digits: the algorithm's digest size, or for BLAKE2 the size -l gave or
// else the one its digits give; 0 when none fits.
unsigned untagged_size(const digest_list_reader *reader, size_t digits) {
  const corvane_hash *hash = reader->untagged;
  if (!hash->init_size) return hash->digest_size;
  if (reader->untagged_size) return reader->untagged_size;
  if (digits < 2 || digits % 2 || digits > 2 * size_t(hash->digest_size)) return 0;
  return unsigned(digits / 2);
}

// HEX, a blank, then NAME alone or after ' ' or '*' (the mode character of
// the tools that write it), as the list's first untagged line settled. A
// blank and a single byte is a one-byte name.
int parse_untagged(digest_list_reader *reader, char *line, size_t length, bool escaped,
                   digest_line *out) {
  const corvane_hash *hash = reader->untagged;
  if (!hash) return 0;
  size_t digits = 0;
  while (digits < length && is_hex(line[digits])) digits++;
  unsigned size = untagged_size(reader, digits);
  size_t bytes = size ? digest_bytes(hash, size, digits) : 0;
  size_t hex_length = 2 * bytes;
  if (!bytes || length < hex_length + 2 || !is_blank(line[hex_length])) return 0;
  if (!decode_hex(line, bytes, out->digest)) return 0;
  size_t p = hex_length + 1;
  bool mode = length - p > 1 && (line[p] == ' ' || line[p] == '*');
  digest_untagged_shape shape = reader->shape;
  if (mode && shape != DIGEST_UNTAGGED_REVERSED) {
    shape = DIGEST_UNTAGGED_MODE;
    p++;
  } else if (!mode) {
    if (shape == DIGEST_UNTAGGED_MODE) return 0;
    shape = DIGEST_UNTAGGED_REVERSED;
  }
  if (!finish_name(line + p, length - p, escaped, out)) return 0;
  reader->shape = shape;
  out->hash = hash;
  out->size = size;
  out->length = unsigned(bytes);
  return 1;
}

}  // namespace

const corvane_hash *find_hash_named(const char *name, size_t length) {
  for (size_t i = 0; corvane_hashes[i]; i++) {
    const char *n = corvane_hashes[i]->name;
    if (strlen(n) == length && memcmp(n, name, length) == 0) return corvane_hashes[i];
  }
  return nullptr;
}

namespace {

// BLAKE2b-N and BLAKE2s-N, the tag folded: N bits, a multiple of 8 up to the
// digest size, written without leading zeros.
const corvane_hash *find_blake2_tag(const char *folded, size_t length, unsigned *size) {
  const corvane_hash *hash = nullptr;
  if (length > 8 && memcmp(folded, "blake2b-", 8) == 0) hash = &corvane_blake2b;
  if (length > 8 && memcmp(folded, "blake2s-", 8) == 0) hash = &corvane_blake2s;
  if (!hash || folded[8] == '0' || length > 11) return nullptr;
  unsigned bits = 0;
  for (size_t i = 8; i < length; i++) {
    if (folded[i] < '0' || folded[i] > '9') return nullptr;
    bits = bits * 10 + unsigned(folded[i] - '0');
  }
  if (bits % 8 || bits > 8 * hash->digest_size) return nullptr;
  *size = bits / 8;
  return hash;
}

}  // namespace

const corvane_hash *find_digest_tag(const char *tag, size_t length, unsigned *size) {
  char folded[16];
  if (length >= sizeof folded) return nullptr;
  for (size_t i = 0; i < length; i++) {
    char c = tag[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '_') c = '-';
    folded[i] = c;
  }
  for (const tag_entry &e : tag_table) {
    if (strlen(e.tag) == length && memcmp(e.tag, folded, length) == 0) {
      *size = e.hash->digest_size;
      return e.hash;
    }
  }
  return find_blake2_tag(folded, length, size);
}

const char *digest_tag(const corvane_hash *hash) {
  for (const output_tag &t : output_tags) {
    if (t.hash == hash) return t.tag;
  }
  return hash->name;
}

digest_line_kind parse_digest_line(digest_list_reader *reader, char *line, size_t length,
                                   digest_line *out) {
  if (length && line[length - 1] == '\r') length--;
  if (length == 0) return DIGEST_LINE_BLANK;
  // Our own lines start with the file's name, which may start with '#':
  // such a line is an entry, not a comment, or the file goes unchecked.
  if (line[0] == '#') {
    return parse_own(line, length, false, out) ? DIGEST_LINE_ENTRY : DIGEST_LINE_BLANK;
  }
  size_t start = 0;
  while (start < length && is_blank(line[start])) start++;
  bool escaped = start < length && line[start] == '\\';
  char *body = line + start + escaped;
  size_t body_length = length - start - escaped;
  if (parse_tagged(body, body_length, escaped, out)) return DIGEST_LINE_ENTRY;
  // An untagged line for the chosen algorithm is read as such even where it
  // also reads as our own (a name like `log: 2024 md5`).
  if (parse_untagged(reader, body, body_length, escaped, out)) return DIGEST_LINE_ENTRY;
  // Our own names start the line, blanks and all.
  bool own_escaped = line[0] == '\\';
  if (parse_own(line + own_escaped, length - own_escaped, own_escaped, out))
    return DIGEST_LINE_ENTRY;
  return DIGEST_LINE_IMPROPER;
}

bool name_needs_escape(const char *name, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (name[i] == '\\' || name[i] == '\n' || name[i] == '\r') return true;
  }
  return false;
}

bool report_name_needs_escape(const char *name, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (name[i] == '\n' || name[i] == '\r') return true;
  }
  return false;
}

void append_escaped_name(corvane_buffer *buffer, const char *name, size_t length) {
  for (size_t i = 0; i < length; i++) {
    char c = name[i];
    const char *escape = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
    if (escape) {
      corvane_buffer_write(buffer, 2, reinterpret_cast<const uint8_t *>(escape));
    } else {
      corvane_buffer_putc(buffer, uint8_t(c));
    }
  }
}
