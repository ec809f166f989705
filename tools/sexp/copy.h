// SPDX-License-Identifier: MIT
// Copies of short byte runs, which dominate key-like data, done in place
// instead of through a library call; longer runs go to memcpy.
#ifndef TOOLS_SEXP_COPY_H
#define TOOLS_SEXP_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// memcpy(to, from, n) for runs that do not overlap. A run of 4 to 32 bytes
// is two overlapping fixed-size copies, one from each end.
// Always inlined: an out-of-line call costs more than most of the runs.
[[gnu::always_inline]] inline void copy_run(uint8_t *to, const uint8_t *from, size_t n) {
  if (n > 32) {
    memcpy(to, from, n);
  } else if (n >= 16) {
    uint8_t head[16], tail[16];
    memcpy(head, from, 16);
    memcpy(tail, from + n - 16, 16);
    memcpy(to, head, 16);
    memcpy(to + n - 16, tail, 16);
  } else if (n >= 8) {
    uint64_t head, tail;
    memcpy(&head, from, 8);
    memcpy(&tail, from + n - 8, 8);
    memcpy(to, &head, 8);
    memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    memcpy(&head, from, 4);
    memcpy(&tail, from + n - 4, 4);
    memcpy(to, &head, 4);
    memcpy(to + n - 4, &tail, 4);
  } else if (n) {
    // 1 to 3 bytes: the first, the middle and the last.
    uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

#endif
