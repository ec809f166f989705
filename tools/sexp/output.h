// SPDX-License-Identifier: MIT
// treeform's output writer: routes every byte to the encoder of the coded run
// in force, else to the stream, and keeps the column. In hashing mode the
// text meant for the stream feeds the hash, and only digest lines are written.
#ifndef TOOLS_SEXP_OUTPUT_H
#define TOOLS_SEXP_OUTPUT_H

#include <cstdint>
#include <cstdio>

#include "corvane/armor/armor.h"
#include "corvane/buffer.h"
#include "corvane/hash/hash.h"
#include "tools/sexp/sexp.h"

// Bytes held before they are written to the file in one go.
constexpr size_t SEXP_OUTPUT_BUFFER_SIZE = 1 << 16;

struct sexp_output {
  FILE *file;  // not owned, never closed; flushed by sexp_output_flush only
  uint32_t width;
  const corvane_armor *coding;  // armor of the coded run in force, or null
  uint32_t code_indent;
  int hex_atoms;
  const corvane_hash *hash;  // when set, the text of each expression feeds it
  void *hash_ctx;
  corvane_armor_encode_state encode_state;
  uint32_t column;
  int soft_newline_pending;
  // Bytes of the coded run in force not yet handed to the encoder: it is
  // given them in runs rather than one at a time, with the same text.
  // The column counts their text once they are handed on.
  uint8_t code_bytes[4096];
  size_t code_bytes_size;
  // Bytes for the file collect in `buffer` and leave in whole chunks, to
  // the descriptor when the file has one, otherwise through fwrite (memory
  // streams).
  int fd;
  size_t capacity;  // chunk size; tests lower it
  size_t used;
  // In hashing mode the held bytes from `text_start` on are the text of the
  // expression being hashed: they go to the hash, never to the file. Those
  // before it are digest lines for the file.
  size_t text_start;
  // Begins a cache line, wherever the record lies: the vector loops that
  // count and copy its bytes then split no loads across lines.
  alignas(64) uint8_t buffer[SEXP_OUTPUT_BUFFER_SIZE];
};

void sexp_output_init(sexp_output *output, FILE *file, uint32_t width, int hex_atoms);
// Room, from *room on, for bytes routed as sexp_put_data routes them: in
// the buffer, or among the bytes gathered for the encoder of a coded run.
size_t sexp_output_room(sexp_output *output, uint8_t **room);
// Counts `n` bytes placed in that room as written.
void sexp_output_commit(sexp_output *output, size_t n);

// Writes out what is held and flushes the file: 0, or -1 with errno set.
int sexp_output_flush(sexp_output *output);
void sexp_output_hash_init(sexp_output *output, const corvane_hash *hash, void *ctx);
void sexp_put_raw_char(sexp_output *output, uint8_t c);
void sexp_put_newline(sexp_output *output, uint32_t indent);
void sexp_put_soft_newline(sexp_output *output, uint32_t indent);
// sexp_put_char's every case; the plain one is taken inline below.
void sexp_route_char(sexp_output *output, uint8_t c);
// Takes the next `n` bytes of the buffer, which the caller fills, as
// written: the one place where bytes produced move the column. The caller
// has made sure they fit.
inline uint8_t *sexp_output_claim(sexp_output *output, size_t n) {
  uint8_t *room = output->buffer + output->used;
  output->used += n;
  output->column += static_cast<uint32_t>(n);
  output->soft_newline_pending = 0;
  return room;
}
inline void sexp_put_char(sexp_output *output, uint8_t c) {
  if (!output->coding && output->used < output->capacity)
    *sexp_output_claim(output, 1) = c;
  else
    sexp_route_char(output, c);
}
void sexp_put_data(sexp_output *output, uint32_t length, const uint8_t *data);
void sexp_put_length(sexp_output *output, uint32_t length);
void sexp_put_code_start(sexp_output *output, const corvane_armor *coding);
void sexp_put_code_end(sexp_output *output);
void sexp_put_string(sexp_output *output, sexp_mode mode, const corvane_buffer *string);
// Writes the digest of the text hashed since the last digest, as one line.
void sexp_put_digest(sexp_output *output);

#endif
