// SPDX-License-Identifier: MIT
// The references for randspout's throughput: the same 500-byte block written
// to standard output in a loop, one write per block as randspout's flush
// gives, with nothing generated. Plain, each block goes out with write(2);
// with --stdio, through fwrite and fflush on an unbuffered stdout, exactly
// as randspout sends its blocks. Exits with status 1 when writing fails,
// like randspout.
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  const bool stdio = argc > 1 && strcmp(argv[1], "--stdio") == 0;
  unsigned char block[500];
  memset(block, 0x5a, sizeof block);
  if (stdio) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    for (;;) {
      if (fwrite(block, 1, sizeof block, stdout) != sizeof block) return 1;
      if (fflush(stdout) < 0) return 1;
    }
  }
  for (;;) {
    if (write(STDOUT_FILENO, block, sizeof block) != ssize_t(sizeof block)) return 1;
  }
}
