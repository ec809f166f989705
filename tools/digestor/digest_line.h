// SPDX-License-Identifier: MIT
// The lines of digest lists: reading one line of a list in any of the three
// shapes digestor checks, and the tags and name escaping its gnu and bsd
// formats write.
#ifndef TOOLS_DIGESTOR_DIGEST_LINE_H
#define TOOLS_DIGESTOR_DIGEST_LINE_H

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
  unsigned size;    // output size: the digest size, or a BLAKE2 length such as BLAKE2b-256's
  unsigned length;  // digest bytes given: a prefix of the digest in digestor's own lines
  uint8_t digest[CORVANE_HASH_MAX_OUTPUT_SIZE];
  const char *name;  // inside the line, unescaped, not terminated
  size_t name_length;
};

// How untagged lines of one list are read. The first untagged line settles
// whether a single blank parts digest and name (`HEX NAME`, as `md5 -r`
// writes it) or a blank and a mode character do (`HEX  NAME`, `HEX *NAME`);
// later lines of the other shape are improper, so that a name starting with
// a blank or '*' is never read two ways in one list.
enum digest_untagged_shape {
  DIGEST_UNTAGGED_UNSEEN = 0,
  DIGEST_UNTAGGED_MODE = 1,      // HEX  NAME or HEX *NAME
  DIGEST_UNTAGGED_REVERSED = 2,  // HEX NAME
};

struct digest_list_reader {
  const corvane_hash *untagged;  // the algorithm of untagged lines (-a), or null
  digest_untagged_shape shape;   // start each list at DIGEST_UNTAGGED_UNSEEN
  // For an algorithm whose output size is a parameter (BLAKE2): the size of
  // untagged lines (-l), or 0 when their digits tell it.
  unsigned untagged_size;
};

// Reads one line of a list, its line feed removed (a carriage return before
// it is ignored). Blanks (spaces and tabs) before a tagged or untagged line
// are passed over. The shapes, tried in this order:
//   TAG (NAME) = HEX   the tag names the algorithm; the blanks around '='
//                      may be any or none, and NAME ends at the last ')';
//   HEX  NAME          the algorithm is `untagged` (improper when that is
//                      null); a blank, or a blank and ' ' or '*', between;
//   NAME: GROUPS ALG   digestor's own lines.
// A leading backslash marks an escaped name, in every shape.
// Names are unescaped in place, so `line` is changed; `out` points into it.
digest_line_kind parse_digest_line(digest_list_reader *reader, char *line, size_t length,
                                   digest_line *out);

// The algorithm a tag names, matched without regard to case, with '-' and
// '_' alike, and its output size in `size`; null when the tag is not one of
// ours. BLAKE2b-N and BLAKE2s-N name BLAKE2 with an output of N bits (a
// multiple of 8).
const corvane_hash *find_digest_tag(const char *tag, size_t length, unsigned *size);

// The tag the bsd format writes for `hash`.
const char *digest_tag(const corvane_hash *hash);

// The descriptor of corvane_hashes named exactly `name`, or null.
const corvane_hash *find_hash_named(const char *name, size_t length);

// Whether a name must be escaped in a digest line of any format (it holds a backslash,
// a line feed or a carriage return), and, for a check report, whether it must
// be escaped there (a line feed or a carriage return only).
bool name_needs_escape(const char *name, size_t length);
bool report_name_needs_escape(const char *name, size_t length);

// Appends `name` with each backslash, line feed and carriage return written
// as \\, \n and \r.
void append_escaped_name(corvane_buffer *buffer, const char *name, size_t length);

#endif
