// SPDX-License-Identifier: MIT
// digestor: prints the digest of each named file, or of standard input, with
// a hash algorithm chosen by name, as grouped hexadecimal or raw bytes.
#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/base16.h"
#include "crypto/hash.h"
#include "tools/misc.h"
#include "tools/version.h"

// Reads the options, finds the named algorithm, then streams each input through the hash in blocks
// and prints the digest. Standard input and named files both go through digest_file, which uses
// hash_file for the reading. A read failure comes back as 0 with errno set, and main turns it into
// a fatal message naming the input. Successful runs end in flush_stdout, so output lost in
// buffering is still reported. The values here lie above any char, so long-only options cannot
// collide with short option letters.
enum {
  OPT_HELP = 0x300,
  OPT_RAW = 0x301,
  OPT_LIST = 0x302,
};

// Standard output may have failed at any earlier write as well as now:
// either way the run must not end in success.
static void flush_stdout() {
  if (fflush(stdout) != 0 || ferror(stdout)) die("Write failed: %s\n", strerror(errno));
}

static void list_algorithms() {
  printf("%10s digestsize (internal block size), in units of octets\n", "name");
  for (size_t i = 0; corvane_hashes[i]; i++) {
    const corvane_hash *hash = corvane_hashes[i];
    printf("%10s %d (%d)\n", hash->name, int(hash->digest_size), int(hash->block_size));
  }
}

// The match is exact, case included; the table ends at a null pointer.
static const corvane_hash *find_algorithm(const char *name) {
  for (size_t i = 0; corvane_hashes[i]; i++) {
    if (strcmp(corvane_hashes[i]->name, name) == 0) return corvane_hashes[i];
  }
  return nullptr;
}

// The leading decimal number of `text` read as atoi reads it (white space,
// an optional sign, digits; 0 when there are none), or -1 when it lies
// outside an int, where atoi's result is undefined.
static long parse_length(const char *text) {
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + (*p - '0');
    // Checking after each digit keeps the value small before the next multiplication, however long
    // the text. One past INT_MAX is let through here because it is valid with a minus sign: where
    // long is wider than int, "-2147483648" is returned as it is, while "2147483648" gives -1
    // below.
    if (value > long(INT_MAX) + 1) return -1;
  }
  if (negative) return -value;
  return value > INT_MAX ? -1 : value;
}

static int hash_file(const corvane_hash *hash, void *ctx, FILE *stream) {
  uint8_t buffer[16384];
  for (;;) {
    size_t n = fread(buffer, 1, sizeof buffer, stream);
    if (ferror(stream)) return 0;
    // The last, short block is hashed before end of file is tested, so no tail is lost; an empty
    // input passes zero bytes and still gets a digest.
    hash->update(ctx, n, buffer);
    if (feof(stream)) return 1;
  }
}

// On a read error returns 0 with errno as the failed read left it.
static int digest_file(const corvane_hash *hash, unsigned length, int raw, FILE *stream) {
  void *ctx = xalloc(hash->context_size);
  hash->init(ctx);
  if (!hash_file(hash, ctx, stream)) {
    // free may change errno, which the caller prints.
    int saved = errno;
    free(ctx);
    errno = saved;
    return 0;
  }
  uint8_t *digest = static_cast<uint8_t *>(xalloc(length));
  hash->digest(ctx, length, digest);
  free(ctx);

  if (raw) {
    fwrite(digest, 1, length, stdout);
  } else {
    // Room for one group: 8 bytes as 16 digits, plus the terminator.
    uint8_t *text = static_cast<uint8_t *>(xalloc(17));
    unsigned i;
    // The strict comparison leaves 1 to 8 bytes for the final group, which is followed by the
    // algorithm name. A length of 20 prints groups of 8 and 8 here and 4 below; a length of 16
    // prints one here and a full one below.
    for (i = 0; i + 8 < length; i += 8) {
      corvane_base16_encode_update(text, 8, digest + i);
      text[16] = 0;
      printf("%s ", reinterpret_cast<char *>(text));
    }
    corvane_base16_encode_update(text, length - i, digest + i);
    text[2 * (length - i)] = 0;
    printf("%s %s\n", reinterpret_cast<char *>(text), hash->name);
    free(text);
  }
  free(digest);
  return 1;
}

static const char help_text[] =
    "digestor -a ALGORITHM [OPTIONS] [FILE ...]\n"
    "Options:\n"
    "  --help              Show this help.\n"
    "  -V, --version       Show version information.\n"
    "  --list              List supported hash algorithms.\n"
    "  -a, --algorithm=ALG Hash algorithm to use.\n"
    "  -l, --length=LENGTH Desired digest length (octets)\n"
    "  --raw               Raw binary output.\n";

int main(int argc, char **argv) {
  static const option options[] = {
      {"help", no_argument, nullptr, OPT_HELP},
      {"version", no_argument, nullptr, 'V'},
      {"algorithm", required_argument, nullptr, 'a'},
      {"length", required_argument, nullptr, 'l'},
      {"list", no_argument, nullptr, OPT_LIST},
      {"raw", no_argument, nullptr, OPT_RAW},
      {nullptr, 0, nullptr, 0},
  };
  const char *algorithm = nullptr;
  // Zero means no -l was given; an explicit 0 is refused while parsing.
  unsigned length = 0;
  int raw = 0;

  int c;
  while ((c = getopt_long(argc, argv, "Va:l:", options, nullptr)) != -1) {
    switch (c) {
      case OPT_HELP:
        printf("%s", help_text);
        flush_stdout();
        return 0;
      case 'V':
        printf("digestor (corvane " CORVANE_VERSION ")\n");
        flush_stdout();
        return 0;
      case OPT_LIST:
        list_algorithms();
        flush_stdout();
        return 0;
      case 'a':
        algorithm = optarg;
        break;
      case 'l': {
        long value = parse_length(optarg);
        // Catches text without digits (0) as well as negative and out-of-range numbers; "12abc"
        // passes as 12.
        if (value < 1) die("Invalid length argument: `%s'\n", optarg);
        length = unsigned(value);
        break;
      }
      case OPT_RAW:
        raw = 1;
        break;
      default:
        // getopt_long has already said what was wrong.
        return 1;
    }
  }

  if (!algorithm) {
    die("Algorithm argument (-a option) is mandatory.\n"
        "See digestor --help for further information.\n");
  }
  const corvane_hash *hash = find_algorithm(algorithm);
  if (!hash) {
    die("Hash algorithm `%s' not supported or .\n"
        "Use digestor --list to list available algorithms.\n",
        algorithm);
  }
  // Checked only after all options are read, since -l may come before -a.
  if (!length) {
    length = hash->digest_size;
  } else if (length > hash->digest_size) {
    die("Length argument %d too large for selected algorithm.\n", int(length));
  }

  if (optind == argc) {
    if (!digest_file(hash, length, raw, stdin)) {
      die("Reading standard input failed: %s\n", strerror(errno));
    }
  } else {
    for (int i = optind; i < argc; i++) {
      FILE *f = fopen(argv[i], "rb");
      if (!f) die("Cannot open `%s': %s\n", argv[i], strerror(errno));
      // The name prefix is written in raw mode too, ahead of the digest bytes.
      printf("%s: ", argv[i]);
      if (!digest_file(hash, length, raw, f)) {
        die("Reading `%s' failed: %s\n", argv[i], strerror(errno));
      }
      fclose(f);
    }
  }

  flush_stdout();
  return 0;
}
