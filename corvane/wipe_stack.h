// SPDX-License-Identifier: MIT
// Wiping what a computation on secrets left in the stack frames of the
// functions it called: their temporaries lie just below the caller's frame,
// where a frame this large, called from the same place, lands too.
#ifndef CORVANE_WIPE_STACK_H
#define CORVANE_WIPE_STACK_H

#include <cstdint>

#include "corvane/wipe.h"

// 8 KiB covers the deepest call chain of the curve code several times. No
// sanitizer redzones around the scratch: they would leave the bytes just
// below the caller's frame, where a callee's locals lay, unwiped.
__attribute__((noinline, no_sanitize_address)) inline void corvane_wipe_stack() {
  uint8_t scratch[8192];
  corvane_wipe(scratch, sizeof scratch);
}

#endif
