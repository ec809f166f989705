// SPDX-License-Identifier: MIT
#include "corvane/wipe.h"

#include <cstring>

void corvane_wipe(void *p, size_t n) {
  if (n == 0) return;
  memset(p, 0, n);
  // The barrier makes the zeroed bytes observable, so the store stays.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}
