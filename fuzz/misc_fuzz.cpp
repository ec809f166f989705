// SPDX-License-Identifier: MIT
// The fuzz build's support module: the token table of the real one, with
// die() returning to the harness instead of ending the process.

// The real module is compiled here for its table and xalloc (whose exit
// the fuzzer reports as it is); die and werror take other names and are
// replaced below.
#define die tool_die
#define werror tool_werror
#include "tools/common/misc.cpp"
#undef die
#undef werror

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "fuzz/fuzz_support.h"

[[noreturn]] void die(const char *format, ...) __attribute__((format(printf, 1, 2)));
void werror(const char *format, ...) __attribute__((format(printf, 1, 2)));

namespace {

jmp_buf *die_target;

// Messages live in static storage, outside every run's records.
char messages[8192];
size_t messages_length;

void append_message(const char *format, va_list args) {
  size_t room = sizeof messages - messages_length;
  if (room <= 1) return;
  int n = vsnprintf(messages + messages_length, room, format, args);
  if (n > 0) messages_length += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

}  // namespace

void die(const char *format, ...) {
  va_list args;
  va_start(args, format);
  append_message(format, args);
  va_end(args);
  if (!die_target) {
    fprintf(stderr, "die outside fuzz_run: %s", messages);
    abort();
  }
  longjmp(*die_target, 1);
}

void werror(const char *format, ...) {
  va_list args;
  va_start(args, format);
  append_message(format, args);
  va_end(args);
}

int fuzz_run(void (*body)(void *), void (*cleanup)(void *), void *context) {
  messages_length = 0;
  messages[0] = 0;

  jmp_buf env;
  volatile int returned = 0;
  if (setjmp(env) == 0) {
    die_target = &env;
    body(context);
    returned = 1;
  }
  die_target = nullptr;
  cleanup(context);
  return returned;
}

const char *fuzz_messages() {
  return messages;
}

FILE *fuzz_input_stream(const uint8_t *data, size_t size) {
  // fmemopen wants a non-null buffer even when it is empty.
  static char empty[1];
  FILE *f =
      fmemopen(size ? const_cast<uint8_t *>(data) : reinterpret_cast<uint8_t *>(empty), size, "rb");
  if (!f) fuzz_fail("fmemopen: %s", strerror(errno));
  return f;
}

void fuzz_output_open(fuzz_output *output) {
  output->bytes = nullptr;
  output->size = 0;
  output->file = open_memstream(&output->bytes, &output->size);
  if (!output->file) fuzz_fail("open_memstream: %s", strerror(errno));
}

std::string fuzz_output_take(fuzz_output *output) {
  if (!output->file) return {};
  fclose(output->file);
  output->file = nullptr;
  std::string s(output->bytes, output->size);
  free(output->bytes);
  output->bytes = nullptr;
  return s;
}

void fuzz_fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(stderr, "\n==fuzz== oracle failed: ");
  vfprintf(stderr, format, args);
  fprintf(stderr, "\n");
  va_end(args);
  abort();
}
