// SPDX-License-Identifier: MIT
// Wiping secrets. A plain memset before free is dead code to the optimiser;
// this one is not.
#ifndef CORVANE_WIPE_H
#define CORVANE_WIPE_H

#include <cstddef>

// Sets n bytes at p to zero in a way the compiler must keep. p may be null
// when n is 0.
void corvane_wipe(void *p, size_t n);

#endif
