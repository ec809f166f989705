// SPDX-License-Identifier: MIT
// randspout: writes an endless pseudo-random byte stream, seeded from the
// command line or the clock, until writing fails.
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "corvane/knuth_lfib.h"
#include "tools/common/decimal.h"
#include "tools/common/standard_descriptors.h"

static void usage() {
  fprintf(stderr, "Usage: randspout [SEED]\n");
}

// The seed is the leading decimal number modulo 2^32, so that any length of
// digits is defined: "-5" and "4294967291" give the same value.
static uint32_t parse_seed(const char *s) {
  leading_decimal d = read_leading_decimal(s);
  return d.negative ? 0u - d.low_bits : d.low_bits;
}

int main(int argc, char **argv) {
  hold_standard_descriptors();
  uint32_t seed;
  if (argc > 2) {
    usage();
    return 1;
  }
  if (argc == 2) {
    seed = parse_seed(argv[1]);
    if (seed == 0) {
      usage();
      return 1;
    }
  } else {
    seed = static_cast<uint32_t>(time(nullptr));
  }

  // Every block is flushed as soon as it is written, so a buffer would only
  // add a copy: unbuffered, fwrite hands the block to one write and the
  // flush has nothing left to do.
  setvbuf(stdout, nullptr, _IONBF, 0);

  corvane_knuth_lfib_ctx ctx;
  corvane_knuth_lfib_init(&ctx, seed);
  uint8_t block[500];
  for (;;) {
    corvane_knuth_lfib_random(&ctx, sizeof block, block);
    // Flushed at once, so a reader gets each block whole and nothing waits.
    if (fwrite(block, 1, sizeof block, stdout) != sizeof block) return 1;
    if (fflush(stdout) < 0) return 1;
  }
}
