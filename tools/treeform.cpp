// SPDX-License-Identifier: MIT
#include "tools/treeform.h"

#include <getopt.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/armor.h"
#include "tools/copy.h"
#include "tools/misc.h"
#include "tools/version.h"

const corvane_hash *const *const conversion_hashes = corvane_hashes;

int match_argument(const char *given, const char *name) {
  return strcmp(given, name) == 0;
}

// The names of conversion_hashes, separated by commas and followed by the
// default, in lines of at most 72 columns under the option's text.
static void print_hash_names() {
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

namespace {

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

}  // namespace

// Help and version count as given only once they have really been written.
[[noreturn]] static void exit_written() {
  if (fflush(stdout) != 0) die("Write failed: %s\n", strerror(errno));
  exit(0);
}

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

namespace {

void list_stack_push(sexp_walk *walk, uint32_t indent) {
  if (walk->depth == walk->capacity) {
    size_t capacity = walk->capacity ? 2 * walk->capacity : 64;
    walk->levels =
        static_cast<sexp_list_level *>(xrealloc(walk->levels, capacity, sizeof(sexp_list_level)));
    walk->capacity = capacity;
  }
  walk->levels[walk->depth++] = {indent, 0};
}

void count_element(sexp_list_level *list) {
  if (list->counter < 2) list->counter++;
}

void put_comment(sexp_output *output, const corvane_buffer *text) {
  // A comment writes no length, so one longer than 32 bits simply goes in parts.
  size_t done = 0;
  while (done < text->size) {
    size_t part = text->size - done;
    if (part > UINT32_MAX) part = UINT32_MAX;
    sexp_put_data(output, static_cast<uint32_t>(part), text->contents + done);
    done += part;
  }
}

// Whether copy_canonical can take anything: the next token begins with
// bytes already read.
inline bool canonical_ahead(const sexp_input *input) {
  if (input->ctype != SEXP_PENDING_CHAR || input->coding || input->next == input->end) return false;
  uint8_t c = *input->next;
  return c == '(' || c == ')' || (c >= '0' && c <= '9');
}

// Canonical text that the input buffer holds, copied as it stands to the
// writer (its buffer, or the bytes gathered for a coded run): parentheses
// and verbatim atoms, each written exactly as the walk writes it in
// canonical syntax, with the parser's level and the walk's stack left as
// reading the tokens one by one leaves them. Stops, with nothing of it
// taken, at the first token of any other kind, at a ")" that would end the
// item, and where either buffer runs short; the walk then goes on token by
// token.
void copy_canonical(sexp_walk *walk, sexp_parser *parser, sexp_output *output) {
  if (parser->transport) return;
  const uint8_t *in;
  uint8_t *out;
  size_t in_n = sexp_input_unread(parser->input, &in);
  size_t out_n = sexp_output_room(output, &out);
  size_t i = 0, o = 0;
  while (i < in_n && o < out_n) {
    uint8_t c = in[i];
    if (c == '(') {
      out[o++] = c;
      i++;
      parser->level++;
      list_stack_push(walk, 0);
    } else if (c == ')') {
      if (walk->depth <= 1) break;
      out[o++] = c;
      i++;
      parser->level--;
      walk->depth--;
    } else if (c >= '0' && c <= '9') {
      // At most ten digits without a leading zero, a value that fits in
      // 32 bits and a colon: anything else is left for the reader to refuse.
      size_t j = i;
      uint64_t length = 0;
      for (; j < in_n && j - i <= 10 && in[j] >= '0' && in[j] <= '9'; j++)
        length = length * 10 + (in[j] - '0');
      if (j == in_n || in[j] != ':' || j - i > 10 || length > UINT32_MAX || (c == '0' && j - i > 1))
        break;
      size_t total = j + 1 - i + length;
      if (total > in_n - i || total > out_n - o) break;
      copy_run(out + o, in + i, total);
      i += total;
      o += total;
    } else {
      break;
    }
  }
  sexp_input_take(parser->input, i);
  sexp_output_commit(output, o);
}

}  // namespace

void sexp_walk_init(sexp_walk *walk) {
  walk->levels = nullptr;
  walk->depth = 0;
  walk->capacity = 0;
}

void sexp_walk_clear(sexp_walk *walk) {
  free(walk->levels);
  sexp_walk_init(walk);
}

void sexp_transcribe_item(sexp_walk *walk, sexp_parser *parser, sexp_compound_token *token,
                          sexp_output *output, sexp_mode mode, uint32_t indent) {
  if (mode == SEXP_MODE_TRANSPORT) {
    sexp_put_char(output, '{');
    sexp_put_code_start(output, &corvane_base64);
    sexp_transcribe_item(walk, parser, token, output, SEXP_MODE_CANONICAL, 0);
    sexp_put_code_end(output);
    sexp_put_char(output, '}');
    return;
  }

  sexp_walk &stack = *walk;
  stack.depth = 0;
  for (;;) {
    // Write the item in `token`, placed at `indent`.
    bool opened = false;
    switch (token->type) {
      case SEXP_TOKEN_ATOM:
        sexp_put_string(output, mode, &token->string);
        break;
      case SEXP_TOKEN_HINTED_ATOM:
        sexp_put_char(output, '[');
        sexp_put_string(output, mode, &token->hint);
        sexp_put_char(output, ']');
        sexp_put_string(output, mode, &token->string);
        break;
      case SEXP_TOKEN_COMMENT:
        if (mode == SEXP_MODE_ADVANCED) {
          put_comment(output, &token->string);
          sexp_put_soft_newline(output, indent);
        }
        break;
      case SEXP_TOKEN_OPEN:
        sexp_put_char(output, '(');
        list_stack_push(&stack, indent);
        opened = true;
        break;
      case SEXP_TOKEN_CLOSE:
        die("Unmatched end of list.\n");
      case SEXP_TOKEN_EOF:
        die("Unexpected end of file.\n");
      case SEXP_TOKEN_CODING_END:
        die("Unexpected end of coding.\n");
      case SEXP_TOKEN_HINT_OPEN:
      case SEXP_TOKEN_HINT_CLOSE:
      case SEXP_TOKEN_TRANSPORT_OPEN:
        assert(!"the parser returns no such item");
        break;
    }
    if (!opened) {
      if (stack.depth == 0) break;
      count_element(&stack.levels[stack.depth - 1]);
    }

    // Read on to the next element, closing every list that ends first.
    if (mode == SEXP_MODE_CANONICAL && canonical_ahead(parser->input))
      copy_canonical(walk, parser, output);
    sexp_parse(parser, token);
    while (token->type == SEXP_TOKEN_CLOSE) {
      sexp_put_char(output, ')');
      if (--stack.depth == 0) break;
      count_element(&stack.levels[stack.depth - 1]);
      sexp_parse(parser, token);
    }
    if (stack.depth == 0) break;

    sexp_list_level *list = &stack.levels[stack.depth - 1];
    if (mode == SEXP_MODE_ADVANCED) {
      if (list->counter == 0) {
        // After a leading comment the elements line up just after the "(",
        // and the next one counts as a third, starting its own line.
        if (token->type == SEXP_TOKEN_COMMENT) {
          list->indent = output->column;
          list->counter = 1;
        }
      } else if (list->counter == 1) {
        sexp_put_char(output, ' ');
        list->indent = output->column;
      } else {
        sexp_put_newline(output, list->indent);
      }
    }
    indent = list->indent;
  }
}

int sexp_transcribe_top_item(sexp_walk *walk, sexp_parser *parser, sexp_compound_token *token,
                             sexp_output *output, const conversion_options *options) {
  if (token->type == SEXP_TOKEN_COMMENT) {
    if (options->mode == SEXP_MODE_ADVANCED && !options->hash) {
      sexp_transcribe_item(walk, parser, token, output, SEXP_MODE_ADVANCED, 0);
      sexp_put_newline(output, 0);  // absorbed by the comment's own line end
    }
    return 0;
  }
  sexp_transcribe_item(walk, parser, token, output, options->mode, 0);
  // The line feed after an expression is no part of it: a digest line takes
  // its place.
  if (options->hash)
    sexp_put_digest(output);
  else if (options->mode != SEXP_MODE_CANONICAL)
    sexp_put_newline(output, 0);
  return 1;
}
