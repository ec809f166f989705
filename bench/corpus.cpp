// SPDX-License-Identifier: MIT
#include "bench/corpus.h"

#include <cstring>
#include <iterator>

#include "corvane/armor/base16.h"
#include "corvane/armor/base64.h"

namespace {

// splitmix64: small, fast and fixed, so the corpus never changes.
uint64_t next(uint64_t *state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

struct writer {
  std::string *out;
  bool advanced;
  uint64_t rng;
  unsigned atoms;  // counts binary atoms, to vary their advanced form
};

unsigned below(writer *w, unsigned n) {
  return static_cast<unsigned>(next(&w->rng) % n);
}

void length_prefix(writer *w, size_t n, char sep) {
  *w->out += std::to_string(n);
  *w->out += sep;
}

void token(writer *w, const std::string &s) {
  if (!w->advanced) length_prefix(w, s.size(), ':');
  *w->out += s;
}

// A string of printable text, quoted (with escapes) in advanced syntax.
void text(writer *w, const std::string &s) {
  if (!w->advanced) {
    length_prefix(w, s.size(), ':');
    *w->out += s;
    return;
  }
  *w->out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') *w->out += '\\';
    if (c == '\n') {
      *w->out += "\\n";
      continue;
    }
    *w->out += c;
  }
  *w->out += '"';
}

// Coded text wrapped as treeform lays it out: lines of 64 characters, the
// continuation lines indented.
void wrapped(writer *w, const uint8_t *t, size_t n, unsigned indent) {
  for (size_t i = 0; i < n; i += 64) {
    if (i) {
      *w->out += '\n';
      w->out->append(indent, ' ');
    }
    w->out->append(reinterpret_cast<const char *>(t + i), n - i < 64 ? n - i : 64);
  }
}

void binary(writer *w, size_t n, unsigned indent) {
  uint8_t bytes[512];
  for (size_t i = 0; i < n; i += 8) {
    uint64_t r = next(&w->rng);
    memcpy(bytes + i, &r, n - i < 8 ? n - i : 8);
  }
  if (!w->advanced) {
    length_prefix(w, n, ':');
    w->out->append(reinterpret_cast<const char *>(bytes), n);
    return;
  }
  // Base64 twice as often as hexadecimal; every fifth atom with a length.
  unsigned k = w->atoms++;
  if (k % 5 == 4) *w->out += std::to_string(n);
  uint8_t coded[1024];
  size_t m;
  char delimiter;
  if (k % 3 == 2) {
    corvane_base16_encode_update(coded, n, bytes);
    m = 2 * n;
    delimiter = '#';
  } else {
    corvane_base64_encode_ctx ctx;
    corvane_base64_encode_init(&ctx);
    m = corvane_base64_encode_update(&ctx, coded, n, bytes);
    m += corvane_base64_encode_final(&ctx, coded + m);
    delimiter = '|';
  }
  *w->out += delimiter;
  wrapped(w, coded, m, indent + 1);
  *w->out += delimiter;
}

void open(writer *w) {
  *w->out += '(';
}
void close(writer *w) {
  *w->out += ')';
}

// Between the elements of a list: a space after the first, a new line
// indented to `indent` after the others.
void next_line(writer *w, unsigned indent) {
  if (!w->advanced) return;
  *w->out += '\n';
  w->out->append(indent, ' ');
}
void space(writer *w) {
  if (w->advanced) *w->out += ' ';
}

void comment(writer *w, const std::string &s, unsigned indent) {
  if (!w->advanced) return;
  *w->out += "; " + s;
  next_line(w, indent);
}

// (name BINARY) at the given column.
void binary_field(writer *w, const char *name, unsigned indent) {
  open(w);
  token(w, name);
  space(w);
  binary(w, 128 + below(w, 385), indent + 2 + static_cast<unsigned>(strlen(name)));
  close(w);
}

void record(writer *w, unsigned serial) {
  std::string id = "k";
  id += std::to_string(serial);
  open(w);
  token(w, "key-pair");
  space(w);
  open(w);
  token(w, "meta");
  space(w);
  open(w);
  token(w, "id");
  space(w);
  token(w, id);
  close(w);
  next_line(w, 16);
  open(w);
  token(w, "label");
  space(w);
  *w->out += '[';
  token(w, "text/plain");
  *w->out += ']';
  text(w, "Key " + id + " for \"host-" + std::to_string(below(w, 1000)) + "\"\n");
  close(w);
  next_line(w, 16);
  open(w);
  token(w, "created");
  space(w);
  text(w, "2024-0" + std::to_string(1 + below(w, 9)) + "-1" + std::to_string(below(w, 10)) +
              " 12:00:00");
  close(w);
  close(w);
  next_line(w, 10);
  comment(w, "public half", 10);
  open(w);
  token(w, "public-key");
  space(w);
  open(w);
  token(w, "rsa");
  space(w);
  binary_field(w, "n", 17);
  next_line(w, 17);
  open(w);
  token(w, "e");
  space(w);
  if (w->advanced)
    *w->out += "#010001#";
  else
    *w->out += std::string("3:\x01\x00\x01", 5);
  close(w);
  close(w);
  close(w);
  next_line(w, 10);
  open(w);
  token(w, "private-key");
  space(w);
  open(w);
  token(w, "rsa");
  space(w);
  const char *fields[] = {"d", "p", "q", "dp", "dq", "qinv"};
  for (size_t i = 0; i < 6; i++) {
    if (i) next_line(w, 18);
    binary_field(w, fields[i], 18);
  }
  close(w);
  close(w);
  next_line(w, 10);
  open(w);
  token(w, "signature");
  space(w);
  *w->out += '[';
  token(w, "application/octet-stream");
  *w->out += ']';
  binary(w, 128 + below(w, 385), 37);
  close(w);
  close(w);
  if (w->advanced) *w->out += '\n';
}

// Short field names, as key-like data has them.
const char *const field_names[] = {"id",  "n",   "e",   "x",   "y",     "alg", "kid", "use",
                                   "crv", "ttl", "ver", "seq", "flags", "len", "kty", "exp"};

// A word of 4 to 16 letters, digits and dashes that begins with a letter.
std::string word(writer *w) {
  static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789-";
  std::string s(1, static_cast<char>('a' + below(w, 26)));
  for (unsigned i = 3 + below(w, 13); i; i--) s += chars[below(w, sizeof chars - 1)];
  return s;
}

// A decimal number of up to 20 digits: a token in canonical syntax, quoted
// in advanced syntax, where a leading digit would start a length.
void number(writer *w) {
  std::string digits = std::to_string(next(&w->rng) >> below(w, 64));
  if (w->advanced)
    text(w, digits);
  else
    token(w, digits);
}

// One value: a word, a number, or 16 to 256 random bytes; one value in ten,
// one atom in twenty, with a display hint.
void dense_value(writer *w, unsigned indent) {
  if (below(w, 10) == 0) {
    *w->out += '[';
    token(w, below(w, 2) ? "text/plain" : "int");
    *w->out += ']';
  }
  switch (below(w, 4)) {
    case 0:
      token(w, word(w));
      break;
    case 1:
      number(w);
      break;
    default:
      binary(w, 16 + below(w, 241), indent);
  }
}

// A record of 6 to 14 (name value) pairs, some pairs holding a nested list
// of pairs instead of a value.
void dense_record(writer *w, unsigned serial) {
  open(w);
  token(w, "entry");
  space(w);
  open(w);
  token(w, "serial");
  space(w);
  std::string id = "s";
  id += std::to_string(serial);
  token(w, id);
  close(w);
  for (unsigned fields = 6 + below(w, 9); fields; fields--) {
    next_line(w, 7);
    open(w);
    const char *name = field_names[below(w, std::size(field_names))];
    token(w, name);
    space(w);
    unsigned indent = 9 + static_cast<unsigned>(strlen(name));
    if (below(w, 6) == 0) {
      open(w);
      token(w, field_names[below(w, std::size(field_names))]);
      space(w);
      dense_value(w, indent + 4);
      close(w);
    } else {
      dense_value(w, indent);
    }
    close(w);
  }
  close(w);
  if (w->advanced) *w->out += '\n';
}

}  // namespace

std::string corpus_make(corpus_syntax syntax, size_t size, uint64_t seed, corpus_shape shape) {
  std::string out;
  out.reserve(size + 8192);
  writer w = {&out, syntax == CORPUS_ADVANCED, seed, 0};
  std::string canonical;
  writer c = {&canonical, false, seed, 0};
  auto make = shape == CORPUS_DENSE ? dense_record : record;
  for (unsigned serial = 0; out.size() < size; serial++) {
    if (syntax != CORPUS_TRANSPORT) {
      make(&w, serial);
      continue;
    }
    canonical.clear();
    make(&c, serial);
    std::string coded(CORVANE_BASE64_ENCODE_LENGTH(canonical.size()), '\0');
    corvane_base64_encode_ctx ctx;
    corvane_base64_encode_init(&ctx);
    auto *p = reinterpret_cast<uint8_t *>(coded.data());
    auto *in = reinterpret_cast<const uint8_t *>(canonical.data());
    size_t m = corvane_base64_encode_update(&ctx, p, canonical.size(), in);
    m += corvane_base64_encode_final(&ctx, p + m);
    out += '{';
    out.append(coded, 0, m);
    out += "}\n";
  }
  return out;
}

int corpus_syntax_from_name(const char *name, corpus_syntax *syntax) {
  static const struct {
    const char *name;
    corpus_syntax syntax;
  } names[] = {{"canonical", CORPUS_CANONICAL},
               {"advanced", CORPUS_ADVANCED},
               {"transport", CORPUS_TRANSPORT}};
  for (const auto &n : names) {
    if (strcmp(name, n.name) == 0) {
      *syntax = n.syntax;
      return 1;
    }
  }
  return 0;
}
