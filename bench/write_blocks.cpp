// The reference for randspout's throughput: the same 500-byte block written
// to standard output in a loop, one write per block as randspout's flush
// gives, with nothing generated and no stdio in between. Exits with status 1
// when writing fails, like randspout.
#include <unistd.h>

#include <cstring>

int main() {
  unsigned char block[500];
  memset(block, 0x5a, sizeof block);
  for (;;) {
    if (write(STDOUT_FILENO, block, sizeof block) != ssize_t(sizeof block)) return 1;
  }
}
