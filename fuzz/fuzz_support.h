// SPDX-License-Identifier: MIT
// In-process running of tool code for the fuzz targets. The fuzz build links
// misc_fuzz.cpp in place of tools/misc.cpp: there die() returns control to
// fuzz_run() instead of ending the process, so every input runs in-process.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Runs body(context). When the body ends through die(), control comes back
// here as the process exit would. Then cleanup(context) runs on both paths
// and releases the records the caller owns. The tools hold no heap state in
// locals across a die (what they keep lives in the caller's records or stays
// reachable), so whatever is still unreleased after cleanup is a leak and is
// reported as one. The body must create nothing that outlives it except
// through the records cleanup releases; results are best taken in cleanup.
// Returns 1 when the body returned, 0 when it died.
int fuzz_run(void (*body)(void *), void (*cleanup)(void *), void *context);

template <class Body, class Cleanup>
int fuzz_run(Body &&body, Cleanup &&cleanup) {
  struct Pair {
    Body *body;
    Cleanup *cleanup;
  } pair = {&body, &cleanup};
  return fuzz_run([](void *p) { (*static_cast<Pair *>(p)->body)(); },
                  [](void *p) { (*static_cast<Pair *>(p)->cleanup)(); }, &pair);
}

// Everything die() and werror() wrote during the last fuzz_run, in order
// (the first 8 KiB).
const char *fuzz_messages();

// A read stream over `size` bytes of `data` (not copied).
FILE *fuzz_input_stream(const uint8_t *data, size_t size);

// A write stream into memory; fuzz_output_take() closes it and returns what
// was written.
struct fuzz_output {
  FILE *file;
  char *bytes;
  size_t size;
};
void fuzz_output_open(fuzz_output *output);
std::string fuzz_output_take(fuzz_output *output);

// The fuzz bytes read as a generator's choices, one byte at a time; zeros
// once they run out, so that every input makes something.
struct fuzz_choices {
  const uint8_t *data;
  size_t size;
  uint8_t next() {
    if (!size) return 0;
    size--;
    return *data++;
  }
};

// Ends the fuzzing run with a report: an oracle of the target failed.
[[noreturn]] void fuzz_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
