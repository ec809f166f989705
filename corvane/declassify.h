// SPDX-License-Identifier: MIT
// Declassifying: code that runs in constant time in a secret may still
// branch on an outcome that is public anyway (whether a key is valid, the
// length of an output). Such a value goes through corvane_declassify first,
// with a one-line reason beside the call, and nothing else is branched on.
// Under Valgrind's memcheck, where the constant-time test marks secrets
// undefined, the call marks the value defined again, so that the branch on
// it is not reported; elsewhere it costs a few instructions that do nothing.
#ifndef CORVANE_DECLASSIFY_H
#define CORVANE_DECLASSIFY_H

#include <cstddef>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define CORVANE_DECLASSIFY(p, n) VALGRIND_MAKE_MEM_DEFINED(p, n)
#else
#define CORVANE_DECLASSIFY(p, n) ((void)(p), (void)(n))
#endif

// Returns x, marked as a public value.
template <typename T>
inline T corvane_declassify(T x) {
  CORVANE_DECLASSIFY(&x, sizeof x);
  return x;
}

#endif
