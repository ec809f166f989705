// SPDX-License-Identifier: MIT
// Knuth's lagged Fibonacci generator, X[j] = (X[j-100] - X[j-37]) mod 2^30,
// seeded as in TAOCP vol. 2, 3rd ed., section 3.6. Not for cryptographic use.
#ifndef CORVANE_KNUTH_LFIB_H
#define CORVANE_KNUTH_LFIB_H

#include <cstddef>
#include <cstdint>

#define CORVANE_KNUTH_LFIB_KK 100
#define CORVANE_KNUTH_LFIB_LL 37

struct corvane_knuth_lfib_ctx {
  uint32_t x[CORVANE_KNUTH_LFIB_KK];
  unsigned index;
};

void corvane_knuth_lfib_init(corvane_knuth_lfib_ctx *ctx, uint32_t seed);
// The next 30-bit number of the sequence.
uint32_t corvane_knuth_lfib_get(corvane_knuth_lfib_ctx *ctx);
// The next `n` numbers of the sequence.
void corvane_knuth_lfib_get_array(corvane_knuth_lfib_ctx *ctx, size_t n, uint32_t *a);
// Fills `length` bytes: the top 24 bits of each number, most significant byte
// first; a request ending inside a number takes its leading bytes.
void corvane_knuth_lfib_random(corvane_knuth_lfib_ctx *ctx, size_t length, uint8_t *output);

#endif
