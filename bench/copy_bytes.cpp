// SPDX-License-Identifier: MIT
// The per-byte bound for treeform's rows in the comparison: standard input
// copied to standard output one byte at a time through the standard streams,
// with the unlocked calls, or with getc and putc given --locked.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  bool locked = argc > 1 && strcmp(argv[1], "--locked") == 0;
  int c;
  if (locked) {
    while ((c = getc(stdin)) != EOF)
      if (putc(c, stdout) == EOF) return 1;
  } else {
    while ((c = getc_unlocked(stdin)) != EOF)
      if (putc_unlocked(c, stdout) == EOF) return 1;
  }
  return ferror(stdin) || fflush(stdout) ? 1 : 0;
}
