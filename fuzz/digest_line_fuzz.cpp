// SPDX-License-Identifier: MIT
// The check-list line reader, in two modes the first byte picks.
//
// Built lines (first byte 0x80 to 0xfe): the harness chooses an algorithm,
// the digest bytes, a name and a shape (own, untagged, tagged, OpenSSL's),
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

enum Shape { OWN, UNTAGGED, TAGGED, OPENSSL, SHAPES };

std::string hex(const uint8_t *bytes, size_t n) {
  auto text = armor_reference::base16_encode(std::vector<uint8_t>(bytes, bytes + n));
  return std::string(text.begin(), text.end());
}

// From the manual page: a backslash, a line feed or a carriage return in a
// name is written \\, \n or \r, and then the line starts with a backslash.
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
  std::vector<uint8_t> digest;  // all of it, or for own lines a prefix
  std::string name;
};

// The line of `e` in `shape`, as digestor(1) describes it. `star` marks a
// binary-mode untagged line; `tag` is used by the tagged shapes.
std::string write_line(const Entry &e, Shape shape, bool star, const std::string &tag) {
  const std::string digits = hex(e.digest.data(), e.digest.size());
  bool escape = false;
  std::string name = shape == OWN ? e.name : escaped(e.name, &escape);
  std::string line = escape ? "\\" : "";
  switch (shape) {
    case OWN:  // groups of sixteen digits
      line += name + ":";
      for (size_t i = 0; i < digits.size(); i += 16) line += " " + digits.substr(i, 16);
      return line + " " + e.hash->name;
    case UNTAGGED:
      return line + digits + (star ? " *" : "  ") + name;
    case TAGGED:
      return line + tag + " (" + name + ") = " + digits;
    default:
      return line + tag + "(" + name + ")= " + digits;
  }
}

// Reads `text` as one line (from an exact-size copy, so that any read past
// it is caught) and demands the entry `e` back.
void demand(const std::string &text, const corvane_hash *untagged, const Entry &e) {
  std::vector<char> line(text.begin(), text.end());
  digest_line got;
  if (parse_digest_line(line.data(), line.size(), untagged, &got) != DIGEST_LINE_ENTRY)
    fuzz_fail("not an entry: %s", text.c_str());
  if (got.hash != e.hash) fuzz_fail("wrong algorithm: %s", text.c_str());
  if (got.length != e.digest.size() || memcmp(got.digest, e.digest.data(), got.length) != 0)
    fuzz_fail("wrong digest: %s", text.c_str());
  if (std::string(got.name, got.name_length) != e.name) fuzz_fail("wrong name: %s", text.c_str());
}

bool ends_with(const std::string &s, const std::string &end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

void built_line(fuzz_choices in) {
  const size_t count = hash_count();
  Entry e;
  e.hash = corvane_hashes[in.next() % count];
  const Shape shape = static_cast<Shape>(in.next() % SHAPES);
  const size_t length = shape == OWN ? 1 + in.next() % e.hash->digest_size : e.hash->digest_size;
  for (size_t i = 0; i < length; i++) e.digest.push_back(in.next());
  const bool star = in.next() & 1;
  const std::string tag = choose_tag(e.hash, in);
  // The untagged algorithm given to the reader: the line's own for an
  // untagged line; for the others any, or none, which must not matter.
  const uint8_t pick = in.next();
  const corvane_hash *untagged = shape == UNTAGGED            ? e.hash
                                 : pick % (count + 1) < count ? corvane_hashes[pick % count]
                                                              : nullptr;
  // The name: the rest of the bytes, at least one. File names hold no zero
  // byte, and own lines, which are not escaped, no line feed.
  for (uint8_t c; in.size;) {
    c = in.next();
    if (c == 0 || (shape == OWN && c == '\n')) c = '_';
    e.name += static_cast<char>(c);
  }
  if (e.name.empty()) e.name = "-";
  // Shapes are tried tagged first, then own, then untagged: an untagged
  // name that ends like an own line's algorithm would make the line one.
  if (shape == UNTAGGED) {
    for (size_t i = 0; i < count; i++)
      if (ends_with(e.name, std::string(" ") + corvane_hashes[i]->name)) e.name += '.';
  }
  demand(write_line(e, shape, star, tag), untagged, e);
}

void check_entry(const digest_line &e, const char *line, size_t length) {
  if (!e.hash || !known(e.hash)) fuzz_fail("entry without a known algorithm");
  if (e.length < 1 || e.length > e.hash->digest_size) fuzz_fail("digest length %u", e.length);
  if (e.name_length == 0 || e.name < line || e.name + e.name_length > line + length)
    fuzz_fail("name outside the line");
  if (memchr(e.name, 0, e.name_length)) fuzz_fail("name holds a zero byte");
}

void list(const uint8_t *data, size_t size) {
  size_t count = hash_count();
  const corvane_hash *untagged = data[0] < count ? corvane_hashes[data[0]] : nullptr;
  const char *text = reinterpret_cast<const char *>(data + 1);
  size_t rest = size - 1;
  while (rest) {
    const char *end = static_cast<const char *>(memchr(text, '\n', rest));
    size_t length = end ? size_t(end - text) : rest;
    std::vector<char> line(text, text + length);
    digest_line entry;
    digest_line_kind kind = parse_digest_line(line.data(), length, untagged, &entry);
    if (kind == DIGEST_LINE_ENTRY) {
      check_entry(entry, line.data(), length);
      Entry e{entry.hash, std::vector<uint8_t>(entry.digest, entry.digest + entry.length),
              std::string(entry.name, entry.name_length)};
      // A prefix only in an own line (whose names hold no line feed), a
      // whole digest in the bsd shape with the bsd tag.
      if (entry.length == entry.hash->digest_size) {
        demand(write_line(e, TAGGED, false, tags_of(entry.hash)[0]), nullptr, e);
      } else {
        demand(write_line(e, OWN, false, ""), nullptr, e);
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
