// SPDX-License-Identifier: MIT
// A deterministic corpus of key-like S-expressions for treeform's
// benchmarks: nested lists, short tokens, display hints and binary atoms of
// 128 to 512 bytes, written in one of the input syntaxes.
#ifndef BENCH_CORPUS_H
#define BENCH_CORPUS_H

#include <cstddef>
#include <cstdint>
#include <string>

enum corpus_syntax {
  CORPUS_CANONICAL,
  // Laid out over lines, binary atoms in base64 and hexadecimal (wrapped,
  // some with a length), quoted strings with escapes, comments.
  CORPUS_ADVANCED,
  // Each record's canonical form in base64 between braces, one per line.
  CORPUS_TRANSPORT,
};

enum corpus_shape {
  // Key pairs: nested lists, short tokens, display hints and binary atoms
  // of 128 to 512 bytes (85 bytes per atom on average).
  CORPUS_KEYS,
  // Denser key-like data: many short names, words and numbers, about two
  // atoms a list, binary atoms of 16 to 256 bytes, a display hint on one
  // atom in twenty.
  CORPUS_DENSE,
};

// Whole records, until the corpus holds at least `size` bytes. The same
// arguments always give the same bytes.
std::string corpus_make(corpus_syntax syntax, size_t size, uint64_t seed = 1,
                        corpus_shape shape = CORPUS_KEYS);

// "canonical", "advanced" or "transport"; 0 when the name is none of them.
int corpus_syntax_from_name(const char *name, corpus_syntax *syntax);

#endif
