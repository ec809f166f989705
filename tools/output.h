// SPDX-License-Identifier: MIT
// treeform's output writer: routes every byte to the encoder of the coded run
// in force, else to the hash, else to the stream; keeps the column.
#ifndef TOOLS_OUTPUT_H
#define TOOLS_OUTPUT_H

#include <cstdint>
#include <cstdio>

#include "crypto/armor.h"
#include "crypto/buffer.h"
#include "crypto/hash.h"
#include "tools/sexp.h"

struct sexp_output {
  FILE *file;  // not owned, never closed or flushed here
  uint32_t width;
  const corvane_armor *coding;  // armor of the coded run in force, or null
  uint32_t code_indent;
  int hex_atoms;
  const corvane_hash *hash;  // when set, bytes outside coded runs feed it
  void *hash_ctx;
  corvane_armor_encode_state encode_state;
  uint32_t column;
  int soft_newline_pending;
};

void sexp_output_init(sexp_output *output, FILE *file, uint32_t width, int hex_atoms);
void sexp_output_hash_init(sexp_output *output, const corvane_hash *hash, void *ctx);
void sexp_put_raw_char(sexp_output *output, uint8_t c);
void sexp_put_newline(sexp_output *output, uint32_t indent);
void sexp_put_soft_newline(sexp_output *output, uint32_t indent);
void sexp_put_char(sexp_output *output, uint8_t c);
void sexp_put_data(sexp_output *output, uint32_t length, const uint8_t *data);
void sexp_put_length(sexp_output *output, uint32_t length);
void sexp_put_code_start(sexp_output *output, const corvane_armor *coding);
void sexp_put_code_end(sexp_output *output);
void sexp_put_string(sexp_output *output, sexp_mode mode, const corvane_buffer *string);
void sexp_put_digest(sexp_output *output);

#endif
