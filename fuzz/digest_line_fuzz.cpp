// SPDX-License-Identifier: MIT
// The check-list line reader, in two modes the first byte picks.
//
// Built lines (first byte 0x80 to 0xfe): the harness chooses an algorithm,
// the digest bytes, a name and a shape (own; untagged with a mode character
// or without; tagged, with or without the blanks the common tools write),
// writes the line itself with its own escaper, written from digestor(1),
// and demands that exact entry back: the algorithm, the digest and the name
// byte for byte, the untagged algorithm for an untagged line and for no
// other.
//
// Lists (any other first byte, which picks the algorithm of untagged lines
// or none): every line is blank, improper or an entry; an entry names a
// known algorithm with a digest length it has and a name inside the line,
// and the harness's own writing of it reads back as the same entry.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/armor_reference.h"
#include "fuzz/fuzz_support.h"
#include "tools/digestor/digest_line.h"

namespace {

size_t hash_count() {
  size_t n = 0;
  while (corvane_hashes[n]) n++;
  return n;
}

bool known(const corvane_hash *hash) {
  for (size_t i = 0; corvane_hashes[i]; i++) {
    if (corvane_hashes[i] == hash) return true;
  }
  return false;
}

enum Shape { OWN, UNTAGGED, REVERSED, TAGGED, SHAPES };

std::string hex(const uint8_t *bytes, size_t n) {
  auto text = armor_reference::base16_encode(std::vector<uint8_t>(bytes, bytes + n));
  return std::string(text.begin(), text.end());
}

// From the manual page: a backslash, a line feed or a carriage return in a
// name is written \\, \n or \r, and then the line starts with a backslash,
// in every shape.
std::string escaped(const std::string &name, bool *any) {
  std::string s;
  *any = false;
  for (char c : name) {
    const char *with = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
    if (with) {
      s += with;
      *any = true;
    } else {
      s += c;
    }
  }
  return s;
}

// The tags the manual page names for an algorithm: its own name, the name in
// upper case, the tag the bsd format writes, and the names other tools print.
std::vector<std::string> tags_of(const corvane_hash *hash) {
  std::string name = hash->name, upper;
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::vector<std::string> tags = {name, upper};
  static const struct {
    const char *name, *tags[2];
  } kOthers[] = {
      {"blake2b", {"BLAKE2b", "BLAKE2b-512"}}, {"blake2s", {"BLAKE2s-256", nullptr}},
      {"sha224", {"SHA2-224", nullptr}},       {"sha256", {"SHA2-256", nullptr}},
      {"sha384", {"SHA2-384", nullptr}},       {"sha512", {"SHA2-512", nullptr}},
      {"sha512_224", {"SHA512-224", nullptr}}, {"sha512_256", {"SHA512-256", nullptr}},
      {"sha3_256", {"SHA3-256", nullptr}},     {"ripemd160", {"RIPEMD-160", nullptr}},
  };
  for (const auto &o : kOthers) {
    if (name != o.name) continue;
    for (const char *t : o.tags)
      if (t) tags.push_back(t);
  }
  return tags;
}

// A tag for `hash`, each letter's case and each '-' or '_' chosen by the
// fuzz bytes.
std::string choose_tag(const corvane_hash *hash, fuzz_choices &in) {
  std::vector<std::string> tags = tags_of(hash);
  std::string tag = tags[in.next() % tags.size()];
  uint8_t bits = in.next();
  for (size_t i = 0; i < tag.size(); i++, bits = static_cast<uint8_t>(bits >> 1 | bits << 7)) {
    char &c = tag[i];
    if (!(bits & 1)) continue;
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    else if (c == '-')
      c = '_';
    else if (c == '_')
      c = '-';
  }
  return tag;
}

struct Entry {
  const corvane_hash *hash;
  unsigned size;                // the output size: the digest size, or a BLAKE2 length
  std::vector<uint8_t> digest;  // all of it, or for own lines a prefix
  std::string name;
};

// How a line is laid out besides its entry, from the fuzz bytes.
struct Layout {
  uint8_t lead;     // blanks before a tagged or untagged line with no escape
  uint8_t spacing;  // the blanks inside the line
};

std::string blanks(unsigned n, unsigned bits) {
  std::string s;
  for (unsigned i = 0; i < n; i++) s += bits >> i & 1 ? '\t' : ' ';
  return s;
}

// The line of `e` in `shape`, as digestor(1) describes it.
std::string write_line(const Entry &e, Shape shape, const std::string &tag, Layout layout) {
  const std::string digits = hex(e.digest.data(), e.digest.size());
  bool escape = false;
  std::string name = escaped(e.name, &escape);
  std::string line = escape ? "\\" : shape == OWN ? "" : blanks(layout.lead % 3, layout.lead >> 2);
  const unsigned k = layout.spacing;
  const std::string blank = k & 1 ? "\t" : " ";
  switch (shape) {
    case OWN:  // groups of sixteen digits
      line += name + ":";
      for (size_t i = 0; i < digits.size(); i += 16) line += " " + digits.substr(i, 16);
      return line + " " + e.hash->name;
    case UNTAGGED:
      return line + digits + blank + (k & 2 ? "*" : " ") + name;
    case REVERSED:
      return line + digits + blank + name;
    default:
      return line + tag + (k & 2 ? " (" : "(") + name + ")" + blanks(k >> 2 & 3, k >> 4) + "=" +
             blanks(k >> 6 & 3, k >> 4) + digits;
  }
}

// Reads `text` as one line (from an exact-size copy, so that any read past
// it is caught) and demands the entry `e` back.
void demand(const std::string &text, digest_list_reader reader, const Entry &e) {
  std::vector<char> line(text.begin(), text.end());
  digest_line got;
  if (parse_digest_line(&reader, line.data(), line.size(), &got) != DIGEST_LINE_ENTRY)
    fuzz_fail("not an entry: %s", text.c_str());
  if (got.hash != e.hash || got.size != e.size) fuzz_fail("wrong algorithm: %s", text.c_str());
  if (got.length != e.digest.size() || memcmp(got.digest, e.digest.data(), got.length) != 0)
    fuzz_fail("wrong digest: %s", text.c_str());
  if (std::string(got.name, got.name_length) != e.name) fuzz_fail("wrong name: %s", text.c_str());
}

// "BLAKE2b-" or "BLAKE2s-", which a length in bits completes, for the
// BLAKE2 hashes; empty for the others.
std::string blake2_tag(const corvane_hash *hash) {
  const std::string name = hash->name;
  return name == "blake2b" ? "BLAKE2b-" : name == "blake2s" ? "BLAKE2s-" : "";
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void built_line(fuzz_choices in) {
  const size_t count = hash_count();
  Entry e;
  e.hash = corvane_hashes[in.next() % count];
  const Shape shape = static_cast<Shape>(in.next() % SHAPES);
  // A tagged BLAKE2 line may name any whole number of bytes as its output.
  e.size = e.hash->digest_size;
  const std::string blake2 = blake2_tag(e.hash);
  const uint8_t size_pick = in.next();
  if (shape == TAGGED && !blake2.empty() && size_pick & 1) e.size = 1 + size_pick / 2 % e.size;
  size_t length = shape == OWN ? 1 + in.next() % e.size : e.size;
  // An extendable-output hash's lines of any shape may hold more: the
  // first bytes of its output stream, up to its most.
  const size_t most = corvane_hash_max_length(e.hash);
  if (most > e.hash->digest_size && size_pick & 2) {
    const size_t more = size_t(in.next()) << 8 | in.next();
    length = shape == OWN ? 1 + more % most : e.size + more % (most - e.size + 1);
  }
  for (size_t i = 0; i < length; i++) e.digest.push_back(in.next());
  const Layout layout = {in.next(), in.next()};
  std::string tag = choose_tag(e.hash, in);
  if (e.size != e.hash->digest_size) tag = blake2 + std::to_string(8 * e.size);
  const uint8_t pick = in.next();
  // The name: the rest of the bytes. File names hold no zero byte.
  for (uint8_t c; in.size;) {
    c = in.next();
    e.name += static_cast<char>(c ? c : '_');
  }
  // Only a tagged line may name nothing.
  if (e.name.empty() && shape != TAGGED) e.name = "-";
  // The untagged algorithm given to the reader: the line's own for an
  // untagged line; for the others any, or none, which must not matter,
  // except that an own line whose name starts with a digit, after any
  // blanks, could be an untagged one, which is read first.
  digest_list_reader reader = {nullptr, DIGEST_UNTAGGED_UNSEEN, 0};
  if (shape == UNTAGGED || shape == REVERSED) {
    reader.untagged = e.hash;
    // The list's earlier lines may have settled the kind; a name starting
    // with a space or '*' in a line without a mode character needs that.
    const bool settled = pick & 1 || (shape == REVERSED && (e.name[0] == ' ' || e.name[0] == '*'));
    if (settled) reader.shape = shape == UNTAGGED ? DIGEST_UNTAGGED_MODE : DIGEST_UNTAGGED_REVERSED;
  } else if (pick % (count + 1) < count &&
             !(shape == OWN && is_hex(e.name[e.name.find_first_not_of(" \t") % e.name.size()]))) {
    reader.untagged = corvane_hashes[pick % count];
  }
  demand(write_line(e, shape, tag, layout), reader, e);
}

void check_entry(const digest_line &e, const char *line, size_t length) {
  if (!e.hash || !known(e.hash)) fuzz_fail("entry without a known algorithm");
  if (e.length < 1 || e.length > corvane_hash_max_length(e.hash))
    fuzz_fail("digest length %u", e.length);
  if (e.name < line || e.name + e.name_length > line + length) fuzz_fail("name outside the line");
  // Only tagged lines, which hold whole digests or more, may name nothing.
  if (e.name_length == 0 && e.length < e.size) fuzz_fail("own line without a name");
  if (memchr(e.name, 0, e.name_length)) fuzz_fail("name holds a zero byte");
}

void list(const uint8_t *data, size_t size) {
  size_t count = hash_count();
  const corvane_hash *untagged = data[0] < count ? corvane_hashes[data[0]] : nullptr;
  digest_list_reader reader = {untagged, DIGEST_UNTAGGED_UNSEEN, 0};
  const char *text = reinterpret_cast<const char *>(data + 1);
  size_t rest = size - 1;
  while (rest) {
    const char *end = static_cast<const char *>(memchr(text, '\n', rest));
    size_t length = end ? size_t(end - text) : rest;
    std::vector<char> line(text, text + length);
    digest_line entry;
    digest_line_kind kind = parse_digest_line(&reader, line.data(), length, &entry);
    if (kind == DIGEST_LINE_ENTRY) {
      check_entry(entry, line.data(), length);
      Entry e{entry.hash, entry.size,
              std::vector<uint8_t>(entry.digest, entry.digest + entry.length),
              std::string(entry.name, entry.name_length)};
      // A whole output (or more, of an extendable-output hash) in the bsd
      // shape, a prefix of the digest in an own line.
      const digest_list_reader tagged_only = {nullptr, DIGEST_UNTAGGED_UNSEEN, 0};
      if (entry.length >= entry.size) {
        std::string tag = entry.size == entry.hash->digest_size
                              ? tags_of(entry.hash)[0]
                              : blake2_tag(entry.hash) + std::to_string(8 * entry.size);
        demand(write_line(e, TAGGED, tag, {0, 2}), tagged_only, e);
      } else if (entry.size == entry.hash->digest_size) {
        demand(write_line(e, OWN, "", {0, 0}), tagged_only, e);
      } else {
        fuzz_fail("a part of a BLAKE2 output of another length");
      }
    } else if (kind != DIGEST_LINE_IMPROPER && kind != DIGEST_LINE_BLANK) {
      fuzz_fail("line of no kind");
    }
    if (!end) break;
    rest -= length + 1;
    text = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] >= 0x80 && data[0] < 0xff) {
    built_line(fuzz_choices{data + 1, size - 1});
  } else {
    list(data, size);
  }
  return 0;
}
