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

// Output so far goes out before the converter waits for more input, so that
// a process on the other end of both pipes gets each item as it completes.
static int flush_output(void *context) {
  return sexp_output_flush(static_cast<sexp_output *>(context));
}

int main(int argc, char **argv) {
  conversion_options options;
  parse_options(&options, argc, argv);

  sexp_input input;
  sexp_input_init(&input, stdin);
  sexp_parser parser;
  sexp_parse_init(&parser, &input, SEXP_MODE_ADVANCED);
  sexp_compound_token token;
  sexp_compound_token_init(&token);
  sexp_output output;
  sexp_output_init(&output, stdout, options.width, options.hex_atoms);
  input.flush_output = flush_output;
  input.flush_context = &output;
  sexp_walk walk;
  sexp_walk_init(&walk);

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

  // --once stops after the first expression; comments before it are handled
  // as anywhere else. The item after it is still read.
  int expressions = 0;
  do {
    expressions += sexp_transcribe_top_item(&walk, &parser, &token, &output, &options);
    sexp_parse(&parser, &token);
  } while (!(options.once && expressions) && token.type != SEXP_TOKEN_EOF);
  if (options.once && !expressions) {
    // The comments written so far still go out, as for any later error.
    sexp_output_flush(&output);
    die("treeform: No input expression.\n");
  }

  sexp_compound_token_clear(&token);
  sexp_walk_clear(&walk);
  if (sexp_output_flush(&output) < 0) die("Final fflush failed: %s.\n", strerror(errno));
  free(output.hash_ctx);
  return 0;
}
