// SPDX-License-Identifier: MIT
// The input buffer and the driver of the token scanner. The scanner decides
// every token; this file only finds it bytes (raw, or a transport block's
// decoded content), refills when it has taken them all, and turns the
// offsets it names into lines and columns of the raw input.
#include "tools/sexp/input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "corvane/count.h"
#include "tools/common/misc.h"

namespace {

// Adds the line feeds of [from, upto) to the counts that stand for the
// input before `from`.
void count_lines(sexp_input *input, const uint8_t *from, const uint8_t *upto) {
  size_t n = static_cast<size_t>(upto - from);
  uint64_t in_run = corvane_count_byte({from, n}, '\n');
  if (in_run) {
    input->lines += in_run;
    const void *last = memrchr(from, '\n', n);
    input->line_start = input->offset + static_cast<uint64_t>(from - input->buffer) +
                        static_cast<uint64_t>(static_cast<const uint8_t *>(last) - from) + 1;
  }
}

// Where the raw byte at p, in the buffer, stands.
sexp_input_position position_of(const sexp_input *input, const uint8_t *p) {
  size_t n = static_cast<size_t>(p - input->buffer);
  uint64_t lines = input->lines, line_start = input->line_start;
  if (uint64_t in_run = corvane_count_byte({input->buffer, n}, '\n')) {
    lines += in_run;
    const void *last = memrchr(input->buffer, '\n', n);
    line_start = input->offset +
                 static_cast<uint64_t>(static_cast<const uint8_t *>(last) - input->buffer) + 1;
  }
  uint64_t byte = input->offset + n;
  return {lines + 1, byte - line_start + 1, byte};
}

// The raw character of the block run from `run` (decoded from `state`)
// whose decoding gave decoded byte `index`; `after` when the run gave fewer.
const uint8_t *raw_of_decoded(const uint8_t *run, corvane_armor_decode_state state, size_t index,
                              const uint8_t *after) {
  size_t produced = 0;
  for (const uint8_t *p = run; p < after; p++) {
    uint8_t byte;
    size_t one = 1;
    if (!corvane_base64.decode_update(&state, &one, &byte, 1, p)) return p;
    produced += one;
    if (produced > index) return p;
  }
  return after;
}

// The raw byte a mark in the buffer names.
const uint8_t *mark_raw(const sexp_input *input) {
  const sexp_mark &m = input->mark;
  if (m.kind == SEXP_MARK_RAW) return m.raw;
  return raw_of_decoded(m.raw, m.state, m.index, input->next);
}

// What was converted before a fatal error still goes out; a failure to write
// it is not what the run is ended for. Then the owner releases what it holds.
void hand_on_output(const sexp_input *input) {
  if (input->flush_output) input->flush_output(input->flush_context);
  if (input->release) input->release(input->release_context);
}

[[noreturn]] void fail_at(const sexp_input *input, sexp_input_position at, const char *message) {
  hand_on_output(input);
  die("%streeform: at line %" PRIu64 ", column %" PRIu64 " (byte %" PRIu64 " of the input)\n",
      message, at.line, at.column, at.byte);
}

// The fatal ends are kept out of line, off the paths that read.
[[noreturn, gnu::cold, gnu::noinline]] void fail_at_raw(const sexp_input *input, const uint8_t *p,
                                                        const char *message) {
  fail_at(input, position_of(input, p), message);
}

// An error the scanner found at p, in the bytes it was given.
[[noreturn, gnu::cold, gnu::noinline]] void fail_in_scan(const sexp_input *input, const uint8_t *p,
                                                         const char *message) {
  if (input->in_block)
    p = raw_of_decoded(input->run, input->run_state, static_cast<size_t>(p - input->decoded),
                       input->next);
  fail_at_raw(input, p, message);
}

[[noreturn, gnu::cold, gnu::noinline]] void read_failed(const sexp_input *input) {
  int error = errno;
  hand_on_output(input);
  die("Read error: %s\n", strerror(error));
}

[[noreturn, gnu::cold, gnu::noinline]] void exhausted(const sexp_input *input) {
  hand_on_output(input);
  die("Virtual memory exhasuted.\n");
}

// Reads the next chunk once every byte of the last one is taken. False at
// the end of input.
bool fill(sexp_input *input) {
  if (input->at_end) return false;
  // The mark of a token still being read leaves the buffer with its bytes:
  // placed now, while the line feeds before it are counted anyway. Between
  // tokens the mark is of a token already handed on, and asked for no more.
  if (input->mark.kind == SEXP_MARK_RAW ||
      (input->mark.kind == SEXP_MARK_DECODED && input->scan.kind != SEXP_SCAN_BETWEEN)) {
    const uint8_t *p = mark_raw(input);
    count_lines(input, input->buffer, p);
    uint64_t byte = input->offset + static_cast<uint64_t>(p - input->buffer);
    input->mark.at = {input->lines + 1, byte - input->line_start + 1, byte};
    input->mark.kind = SEXP_MARK_PLACED;
    count_lines(input, p, input->end);
  } else {
    count_lines(input, input->buffer, input->end);
    uint64_t byte = input->offset + static_cast<uint64_t>(input->end - input->buffer);
    input->mark.at = {input->lines + 1, byte - input->line_start + 1, byte};
    input->mark.kind = SEXP_MARK_PLACED;
  }
  input->offset += static_cast<uint64_t>(input->end - input->buffer);
  input->next = input->end = input->buffer;

  size_t n;
  if (input->fd >= 0) {
    if (input->flush_output) {
      struct pollfd ready = {input->fd, POLLIN, 0};
      if (poll(&ready, 1, 0) != 1 && input->flush_output(input->flush_context) < 0) {
        int error = errno;
        if (input->release) input->release(input->release_context);
        die("Write failed: %s\n", strerror(error));
      }
    }
    ssize_t got;
    do got = read(input->fd, input->buffer, input->capacity);
    while (got < 0 && errno == EINTR);
    if (got < 0) read_failed(input);
    n = static_cast<size_t>(got);
  } else {
    n = fread(input->buffer, 1, input->capacity, input->file);
    if (n == 0 && ferror(input->file)) read_failed(input);
  }
  if (n == 0) {
    input->at_end = 1;
    return false;
  }
  input->end = input->buffer + n;
  return true;
}

// Decodes the next run of a block's raw text, up to its terminator.
void decode_block_run(sexp_input *input) {
  size_t n = std::min<size_t>(input->end - input->next, SEXP_BLOCK_RUN_SIZE);
  if (const void *close = memchr(input->next, '}', n))
    n = static_cast<size_t>(static_cast<const uint8_t *>(close) - input->next);
  input->run = input->next;
  input->run_state = input->block_state;
  size_t produced;
  if (!corvane_base64.decode_update(&input->block_state, &produced, input->decoded, n,
                                    input->next)) {
    // The bytes before the refused character are read first: it is named
    // once the scanner has taken them.
    input->block_state = input->run_state;
    produced = 0;
    size_t k = 0;
    for (; k < n; k++) {
      size_t one = 1;
      if (!corvane_base64.decode_update(&input->block_state, &one, input->decoded + produced, 1,
                                        input->next + k)) {
        input->run_fault = input->next + k;
        break;
      }
      produced += one;
    }
    n = k;
  }
  input->next += n;
  input->decoded_next = input->decoded;
  input->decoded_end = input->decoded + produced;
}

void start_block(sexp_input *input) {
  input->in_block = 1;
  corvane_base64.decode_init(&input->block_state);
  input->run = input->next;
  input->run_state = input->block_state;
  input->run_fault = nullptr;
  input->decoded_next = input->decoded_end = input->decoded;
}

// The block's terminator, with the scanner between tokens.
void end_block(sexp_input *input) {
  input->mark.kind = SEXP_MARK_RAW;
  input->mark.raw = input->next;
  if (!corvane_base64.decode_final(&input->block_state))
    fail_at_raw(input, input->next, "Invalid coded data.\n");
  input->next++;
  input->in_block = 0;
  input->token = SEXP_TOKEN_CODING_END;
}

}  // namespace

void sexp_input_init(sexp_input *input, FILE *file) {
  input->file = file;
  input->token = SEXP_TOKEN_EOF;
  input->scan = sexp_scan_state{};
  input->atom_limit = UINT32_MAX;
  input->drop_comments = 0;
  input->fd = fileno(file);  // -1 for memory streams
  input->at_end = 0;
  input->capacity = sizeof input->buffer;
  input->next = input->end = input->buffer;
  input->offset = input->lines = input->line_start = 0;
  input->in_block = 0;
  input->run = input->buffer;
  input->run_fault = nullptr;
  input->decoded_next = input->decoded_end = input->decoded;
  input->mark.kind = SEXP_MARK_RAW;
  input->mark.raw = input->buffer;
  input->flush_output = nullptr;
  input->flush_context = nullptr;
  input->release = nullptr;
  input->release_context = nullptr;
}

// Takes in what the scanner did with the bytes from `from`. True when it
// completed a token.
static bool take_scanned(sexp_input *input, sexp_scan_status status, const uint8_t *from) {
  sexp_scan_state &scan = input->scan;
  if (scan.start != SEXP_SCAN_BEFORE) {
    if (!input->in_block) {
      input->mark.kind = SEXP_MARK_RAW;
      input->mark.raw = from + scan.start;
    } else {
      input->mark.kind = SEXP_MARK_DECODED;
      input->mark.raw = input->run;
      input->mark.state = input->run_state;
      input->mark.index = static_cast<size_t>(from + scan.start - input->decoded);
    }
  }
  switch (status) {
    case SEXP_SCAN_DONE:
    case SEXP_SCAN_MORE:
      if (input->in_block)
        input->decoded_next = from + scan.used;
      else
        input->next = from + scan.used;
      if (status == SEXP_SCAN_MORE) return false;
      input->token = static_cast<sexp_token>(scan.token);
      if (scan.token == SEXP_TOKEN_TRANSPORT_OPEN) start_block(input);
      return true;
    case SEXP_SCAN_EXHAUSTED:
      exhausted(input);
    case SEXP_SCAN_ERROR:
      fail_in_scan(input, from + scan.used, scan.message);
  }
  return true;
}

// Every case of reading a token: refills, decodes blocks, and takes what
// the scanner says of the bytes it is given.
void sexp_input_read_slowly(sexp_input *input, sexp_mode mode, corvane_buffer *string) {
  for (;;) {
    const uint8_t *from;
    size_t n;
    bool at_end = false;
    if (!input->in_block) {
      from = input->next;
      n = static_cast<size_t>(input->end - from);
      if (n == 0) {
        if (fill(input)) continue;
        from = input->next;
        at_end = true;
      }
    } else {
      from = input->decoded_next;
      n = static_cast<size_t>(input->decoded_end - from);
      if (n == 0) {
        if (input->run_fault) fail_at_raw(input, input->run_fault, "Invalid coded data.\n");
        if (input->next == input->end) {
          if (fill(input)) continue;
          fail_at_raw(input, input->end, "Unexpected end of file in coded data.\n");
        }
        if (*input->next != '}') {
          decode_block_run(input);
          continue;
        }
        if (input->scan.kind == SEXP_SCAN_BETWEEN) return end_block(input);
        at_end = true;  // the block ends inside a token
      }
    }
    const sexp_scan_rules rules = {mode, input->drop_comments != 0, input->atom_limit,
                                   input->in_block != 0};
    if (take_scanned(input, sexp_scan(&input->scan, {from, n}, at_end, rules, string), from))
      return;
  }
}

void sexp_input_scanned(sexp_input *input, sexp_scan_status status, const uint8_t *from,
                        sexp_mode mode, corvane_buffer *string) {
  if (!take_scanned(input, status, from)) sexp_input_read_slowly(input, mode, string);
}

sexp_input_position sexp_input_where(const sexp_input *input) {
  return position_of(input, input->next);
}

sexp_input_position sexp_input_token_start(const sexp_input *input) {
  if (input->mark.kind == SEXP_MARK_PLACED) return input->mark.at;
  return position_of(input, mark_raw(input));
}

void sexp_input_token_error(const sexp_input *input, const char *message) {
  fail_at(input, sexp_input_token_start(input), message);
}
