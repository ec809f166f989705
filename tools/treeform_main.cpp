// SPDX-License-Identifier: MIT
// treeform: converts S-expressions on standard input to the chosen syntax on
// standard output, or writes one digest per expression.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/input.h"
#include "tools/misc.h"
#include "tools/output.h"
#include "tools/parse.h"
#include "tools/treeform.h"

int main(int argc, char **argv) {
  conversion_options options;
  parse_options(&options, argc, argv);

  // The reader takes runs of bytes straight from the stream's buffer; a
  // larger one means fewer reads. Only how far input is read ahead changes:
  // standard output keeps its own buffer, and with it the points at which
  // output is flushed and write errors surface. A terminal keeps the line
  // buffering the library gives it, under which pending output is flushed
  // before each read.
  static char input_buffer[1 << 16];
  if (!isatty(STDIN_FILENO)) setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);

  sexp_input input;
  sexp_input_init(&input, stdin);
  sexp_parser parser;
  sexp_parse_init(&parser, &input, SEXP_MODE_ADVANCED);
  sexp_compound_token token;
  sexp_compound_token_init(&token);
  sexp_output output;
  sexp_output_init(&output, stdout, options.width, options.hex_atoms);

  if (options.lock) {
    // Whole file, blocking; held until the process ends.
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(STDOUT_FILENO, F_SETLKW, &lock) == -1)
      die("Locking output file failed: %s\n", strerror(errno));
  }

  if (options.hash)
    sexp_output_hash_init(&output, options.hash, xalloc(options.hash->context_size));

  sexp_get_char(&input);
  sexp_parse(&parser, &token);
  if (token.type == SEXP_TOKEN_EOF) {
    if (options.once) die("treeform: No input expression.\n");
    free(output.hash_ctx);
    return 0;
  }

  do {
    sexp_transcribe_item(&parser, &token, &output, options.mode, 0);
    if (options.hash) {
      sexp_put_digest(&output);
      sexp_put_newline(&output, 0);
    } else if (options.mode != SEXP_MODE_CANONICAL) {
      sexp_put_newline(&output, 0);
    }
    sexp_parse(&parser, &token);
  } while (!options.once && token.type != SEXP_TOKEN_EOF);

  sexp_compound_token_clear(&token);
  if (fflush(output.file) < 0) die("Final fflush failed: %s.\n", strerror(errno));
  free(output.hash_ctx);
  return 0;
}
