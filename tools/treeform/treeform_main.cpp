// SPDX-License-Identifier: MIT
// treeform: converts S-expressions on standard input to the chosen syntax on
// standard output, or writes one digest per expression.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/common/misc.h"
#include "tools/common/standard_descriptors.h"
#include "tools/common/version.h"
#include "tools/sexp/input.h"
#include "tools/sexp/output.h"
#include "tools/sexp/parse.h"
#include "tools/treeform/convert.h"

namespace {

// The hashes --hash may name, in help-text order, ended by a null entry:
// every hash the library offers.
const corvane_hash *const *const conversion_hashes = corvane_hashes;

// 1 when the strings are equal (exact, case-sensitive), else 0.
int match_argument(const char *given, const char *name) {
  return strcmp(given, name) == 0;
}

// The names of conversion_hashes, separated by commas and followed by the
// default, in lines of at most 72 columns under the option's text.
void print_hash_names() {
  const char *indent = "                            ";
  size_t column = 0;
  for (size_t i = 0; conversion_hashes[i]; i++) {
    const char *name = conversion_hashes[i]->name;
    const char *after = conversion_hashes[i + 1] ? "," : " (default is sha1).";
    size_t width = strlen(name) + strlen(after);
    if (column == 0 || column + 1 + width > 72) {
      printf("%s%s", column ? "\n" : "", indent);
      column = strlen(indent);
    } else {
      printf(" ");
      column++;
    }
    column += width;
    printf("%s%s", name, after);
  }
  printf("\n");
}

void print_help() {
  printf(
      "Usage: treeform [OPTION...]\n"
      "  Conversion:     treeform [OPTION...] <INPUT-SEXP\n"
      "  Fingerprinting: treeform --hash=HASH <INPUT-SEXP\n"
      "\n"
      "Reads an s-expression on stdin, and outputs the same\n"
      "sexp on stdout, possibly with a different syntax.\n"
      "\n"
      "       --hash[=ALGORITHM]   Outputs only the hash of the expression.\n"
      "                            Available hash algorithms:\n");
  print_hash_names();
  printf(
      "   -s, --syntax=SYNTAX      The syntax used for the output. Available\n"
      "                            variants: advanced, hex, transport, canonical\n"
      "       --once               Process only the first s-expression.\n"
      "   -w, --width=WIDTH        Linewidth for base64 encoded data.\n"
      "                            Zero means no limit.\n"
      "       --lock               Lock output file.\n"
      "       --raw-hash           Alias for --hash, for compatibility\n"
      "                            with tarvik-1.x.\n"
      "\n"
      "Report bugs to <bugs@corvane.invalid>.\n");
}

void print_version() {
  printf("treeform (corvane " CORVANE_VERSION ")\n");
}

enum : int {
  OPT_ONCE = 300,
  OPT_HASH = 301,
  OPT_LOCK = 302,
  OPT_HELP = 303,
};

const struct option long_options[] = {
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, 'V'},
    {"once", no_argument, nullptr, OPT_ONCE},
    {"syntax", required_argument, nullptr, 's'},
    {"hash", optional_argument, nullptr, OPT_HASH},
    {"raw-hash", optional_argument, nullptr, OPT_HASH},
    {"width", required_argument, nullptr, 'w'},
    {"lock", no_argument, nullptr, OPT_LOCK},
    {nullptr, 0, nullptr, 0},
};

struct syntax_name {
  const char *name;
  sexp_mode mode;
  int hex_atoms;  // 1 sets the flag; 0 leaves it as it is
};

constexpr syntax_name syntax_names[] = {
    {"advanced", SEXP_MODE_ADVANCED, 0},
    {"transport", SEXP_MODE_TRANSPORT, 0},
    {"canonical", SEXP_MODE_CANONICAL, 0},
    {"hex", SEXP_MODE_ADVANCED, 1},
};

void set_syntax(conversion_options *options, const char *name) {
  for (const syntax_name &s : syntax_names) {
    if (match_argument(name, s.name)) {
      options->mode = s.mode;
      options->hex_atoms |= s.hex_atoms;
      return;
    }
  }
  die("Available syntax variants: advanced, transport, canonical\n");
}

// The width is held in 32 bits and read back as a signed value, so anything
// above INT32_MAX would quietly become another width: refuse it like a
// negative one.
uint32_t parse_width(const char *arg) {
  char *end;
  long value = strtol(arg, &end, 0);
  if (*arg == '\0' || *end != '\0' || value < 0 || value > INT32_MAX)
    die("treeform: Invalid width `%s'.\n", arg);
  return static_cast<uint32_t>(value);
}

const corvane_hash *find_hash(const char *name) {
  for (size_t i = 0; conversion_hashes[i]; i++)
    if (match_argument(name, conversion_hashes[i]->name)) return conversion_hashes[i];
  die("treeform: Unknown hash algorithm `%s'\n", name);
}

// Help and version count as given only once they have really been written.
[[noreturn]] void exit_written() {
  if (fflush(stdout) != 0) die("Write failed: %s\n", strerror(errno));
  exit(0);
}

// Fills `options` from the command line. Returns only when the conversion is
// to run: help and version exit with status 0, errors with status 1.
void parse_options(conversion_options *options, int argc, char **argv) {
  options->mode = SEXP_MODE_ADVANCED;
  options->hex_atoms = 0;
  options->once = 0;
  options->lock = 0;
  options->width = 72;
  options->hash = nullptr;

  optind = 0;  // a full rescan, so that the options can be parsed more than once
  int c;
  while ((c = getopt_long(argc, argv, "Vs:w:", long_options, nullptr)) != -1) {
    switch (c) {
      case 's':
        if (options->hash) werror("treeform: Combining --hash and -s usually makes no sense.\n");
        set_syntax(options, optarg);
        break;
      case 'w':
        options->width = parse_width(optarg);
        break;
      case OPT_HASH:
        options->mode = SEXP_MODE_CANONICAL;
        options->hash = optarg ? find_hash(optarg) : &corvane_sha1;
        break;
      case OPT_ONCE:
        options->once = 1;
        break;
      case OPT_LOCK:
        options->lock = 1;
        break;
      case OPT_HELP:
        print_help();
        exit_written();
      case 'V':
        print_version();
        exit_written();
      default:  // getopt_long has already said what is wrong
        exit(1);
    }
  }
  if (optind < argc) die("treeform: Command line takes no arguments, only options.\n");
}

}  // namespace

// Output so far goes out before the converter waits for more input, so that
// a process on the other end of both pipes gets each item as it completes.
static int flush_output(void *context) {
  return sexp_output_flush(static_cast<sexp_output *>(context));
}

int main(int argc, char **argv) {
  hold_standard_descriptors();
  conversion_options options;
  parse_options(&options, argc, argv);

  sexp_input input;
  sexp_input_init(&input, stdin);
  sexp_parser parser;
  sexp_parse_init(&parser, &input, SEXP_MODE_ADVANCED);
  sexp_compound_token token;
  sexp_output output;
  sexp_output_init(&output, stdout, options.width, options.hex_atoms);
  input.flush_output = flush_output;
  input.flush_context = &output;
  sexp_walk walk;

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

  std::unique_ptr<void, void (*)(void *)> hash_ctx(nullptr, free);
  if (options.hash) {
    hash_ctx.reset(xalloc(options.hash->context_size));
    sexp_output_hash_init(&output, options.hash, hash_ctx.get());
  }

  // Text that no output keeps is passed over as it is read.
  parser.drop_comments = options.mode != SEXP_MODE_ADVANCED;
  parser.drop_top_comments = options.hash != nullptr;
  sexp_parse(&parser, &token);
  if (token.type == SEXP_TOKEN_EOF) {
    if (options.once) die("treeform: No input expression.\n");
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

  if (sexp_output_flush(&output) < 0) die("Final fflush failed: %s.\n", strerror(errno));
  return 0;
}
