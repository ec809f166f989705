// SPDX-License-Identifier: MIT
// The lines of digest lists: reading one line of a list in any of the three
// shapes digestor checks, and the tags and name escaping its gnu and bsd
// formats write.
#ifndef TOOLS_DIGEST_LINE_H
#define TOOLS_DIGEST_LINE_H

#include <cstddef>
#include <cstdint>

#include "corvane/buffer.h"
#include "corvane/hash/hash.h"

enum digest_line_kind {
  DIGEST_LINE_BLANK = 0,     // empty or a comment: neither checked nor counted
  DIGEST_LINE_ENTRY = 1,     // a file to check
  DIGEST_LINE_IMPROPER = 2,  // not a digest line of any shape known
};

struct digest_line {
  const corvane_hash *hash;
  unsigned length;  // digest bytes given: a prefix of the digest in digestor's own lines
  uint8_t digest[CORVANE_HASH_MAX_DIGEST_SIZE];
  const char *name;  // inside the line, unescaped, not terminated
  size_t name_length;
};

// Reads one line of a list, its line feed removed (a carriage return before
// it is ignored). The shapes, tried in this order:
//   TAG (NAME) = HEX  and  TAG(NAME)= HEX   the tag names the algorithm;
//   NAME: GROUPS ALG                        digestor's own lines;
//   HEX  NAME  and  HEX *NAME               the algorithm is `untagged`,
//                                           improper when that is null.
// A leading backslash in a tagged or untagged line marks an escaped name.
// Names are unescaped in place, so `line` is changed; `out` points into it.
digest_line_kind parse_digest_line(char *line, size_t length, const corvane_hash *untagged,
                                   digest_line *out);

// The algorithm a tag names, matched without regard to case, with '-' and
// '_' alike; null when the tag is not one of ours (or names a cut BLAKE2).
const corvane_hash *find_digest_tag(const char *tag, size_t length);

// The tag the bsd format writes for `hash`.
const char *digest_tag(const corvane_hash *hash);

// The descriptor of corvane_hashes named exactly `name`, or null.
const corvane_hash *find_hash_named(const char *name, size_t length);

// Whether a name must be escaped in a gnu or bsd line (it holds a backslash,
// a line feed or a carriage return), and, for a check report, whether it must
// be escaped there (a line feed or a carriage return only).
bool name_needs_escape(const char *name, size_t length);
bool report_name_needs_escape(const char *name, size_t length);

// Appends `name` with each backslash, line feed and carriage return written
// as \\, \n and \r.
void append_escaped_name(corvane_buffer *buffer, const char *name, size_t length);

#endif
