// SPDX-License-Identifier: MIT
// The check-list line reader: the first byte picks the algorithm of untagged
// lines (or none), the rest is a list. Every line is blank, improper or an
// entry; an entry names a known algorithm with a digest length it has and a
// name inside the line, and written back as a line it reads the same again.
#include <cstring>
#include <string>
#include <vector>

#include "corvane/armor/base16.h"
#include "corvane/buffer.h"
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

void append(std::string &s, const uint8_t *bytes, size_t n) {
  std::vector<uint8_t> hex(2 * n);
  corvane_base16_encode_update(hex.data(), n, bytes);
  s.append(hex.begin(), hex.end());
}

// The entry as a line: tagged for a whole digest or a longer output (of an
// extendable-output hash), digestor's own shape for a prefix (only own
// lines carry one), the name escaped where it must be.
std::string rewrite(const digest_line &e) {
  std::string s;
  if (name_needs_escape(e.name, e.name_length)) s += '\\';
  corvane_buffer name;
  corvane_buffer_init_realloc(&name, nullptr, corvane_xrealloc);
  append_escaped_name(&name, e.name, e.name_length);
  std::string escaped(reinterpret_cast<const char *>(name.contents), name.size);
  corvane_buffer_clear(&name);
  if (e.length >= e.hash->digest_size) {
    s += digest_tag(e.hash);
    s += " (" + escaped + ") = ";
    append(s, e.digest, e.length);
    return s;
  }
  s += escaped + ": ";
  for (unsigned i = 0; i < e.length; i += 8) {
    append(s, e.digest + i, e.length - i < 8 ? e.length - i : 8);
    s += ' ';
  }
  s += e.hash->name;
  return s;
}

void check_entry(const digest_line &e, const char *line, size_t length) {
  if (!e.hash || !known(e.hash)) fuzz_fail("entry without a known algorithm");
  if (e.length < 1 || e.length > corvane_hash_max_length(e.hash))
    fuzz_fail("digest length %u", e.length);
  if (e.name < line || e.name + e.name_length > line + length) fuzz_fail("name outside the line");
  // Only tagged lines, which hold whole digests or more, may name nothing.
  if (e.name_length == 0 && e.length < e.hash->digest_size) fuzz_fail("own line without a name");
  if (memchr(e.name, 0, e.name_length)) fuzz_fail("name holds a zero byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t count = hash_count();
  const corvane_hash *untagged = data[0] < count ? corvane_hashes[data[0]] : nullptr;
  digest_list_reader reader = {untagged, DIGEST_UNTAGGED_UNSEEN};
  const char *text = reinterpret_cast<const char *>(data + 1);
  size_t rest = size - 1;
  while (rest) {
    const char *end = static_cast<const char *>(memchr(text, '\n', rest));
    size_t length = end ? size_t(end - text) : rest;
    // A copy of exactly the line's size, so that any read beyond it is caught.
    std::vector<char> line(text, text + length);
    digest_line entry;
    digest_line_kind kind = parse_digest_line(&reader, line.data(), length, &entry);
    if (kind == DIGEST_LINE_ENTRY) {
      check_entry(entry, line.data(), length);
      std::string again = rewrite(entry);
      std::vector<char> copy(again.begin(), again.end());
      digest_line reread;
      digest_list_reader tagged_only = {nullptr, DIGEST_UNTAGGED_UNSEEN};
      if (parse_digest_line(&tagged_only, copy.data(), copy.size(), &reread) != DIGEST_LINE_ENTRY ||
          reread.hash != entry.hash || reread.length != entry.length ||
          reread.name_length != entry.name_length ||
          memcmp(reread.name, entry.name, entry.name_length) != 0 ||
          memcmp(reread.digest, entry.digest, entry.length) != 0) {
        fuzz_fail("entry does not read back: %s", again.c_str());
      }
    } else if (kind != DIGEST_LINE_IMPROPER && kind != DIGEST_LINE_BLANK) {
      fuzz_fail("line of no kind");
    }
    if (!end) break;
    rest -= length + 1;
    text = end + 1;
  }
  return 0;
}
