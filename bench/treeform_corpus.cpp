// SPDX-License-Identifier: MIT
// Writes the benchmark corpus to standard output:
//   treeform_corpus SYNTAX [MIB [dense]]
// SYNTAX is canonical, advanced or transport; MIB defaults to 64; "dense"
// picks the corpus of short atoms.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/corpus.h"

int main(int argc, char **argv) {
  corpus_syntax syntax;
  bool dense = argc == 4 && strcmp(argv[3], "dense") == 0;
  if (argc < 2 || argc > 4 || (argc == 4 && !dense) || !corpus_syntax_from_name(argv[1], &syntax)) {
    fprintf(stderr, "usage: treeform_corpus canonical|advanced|transport [MIB [dense]]\n");
    return 2;
  }
  long mib = argc >= 3 ? strtol(argv[2], nullptr, 10) : 64;
  if (mib <= 0) {
    fprintf(stderr, "treeform_corpus: bad size\n");
    return 2;
  }
  std::string corpus =
      corpus_make(syntax, static_cast<size_t>(mib) << 20, 1, dense ? CORPUS_DENSE : CORPUS_KEYS);
  if (fwrite(corpus.data(), 1, corpus.size(), stdout) != corpus.size() || fflush(stdout)) {
    perror("treeform_corpus");
    return 1;
  }
  return 0;
}
