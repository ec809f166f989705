// SPDX-License-Identifier: MIT
// digestor: prints the digest of each named file, or of standard input, with
// a hash algorithm chosen by name, as grouped hexadecimal, raw bytes, or the
// lines other checksum tools write; or checks the files that digest lists
// name.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvane/armor/base16.h"
#include "corvane/buffer.h"
#include "corvane/hash/hash.h"
#include "tools/common/decimal.h"
#include "tools/common/misc.h"
#include "tools/common/standard_descriptors.h"
#include "tools/common/version.h"
#include "tools/digestor/digest_line.h"
#include "tools/digestor/hash_pool.h"

enum {
  OPT_HELP = 0x300,
  OPT_RAW = 0x301,
  OPT_LIST = 0x302,
  OPT_FORMAT = 0x303,
  OPT_QUIET = 0x304,
  OPT_STATUS = 0x305,
  OPT_STRICT = 0x306,
  OPT_IGNORE_MISSING = 0x307,
};

enum output_format { FORMAT_DIGESTOR, FORMAT_GNU, FORMAT_BSD };

struct settings {
  const char *algorithm;
  unsigned length;
  int raw;
  output_format format;
  const char *format_name;  // as given, null when not given
  bool check, quiet, status, strict, warn, ignore_missing;
  unsigned jobs;
};

// Counts for one digest list in check mode.
struct check_counts {
  size_t proper, improper, matched, mismatched, unreadable;
};

// Standard output may have failed at any earlier write as well as now:
// either way the run must not end in success.
static void flush_stdout() {
  if (fflush(stdout) != 0 || ferror(stdout)) die("Write failed: %s\n", strerror(errno));
}

// A message comes after every line written before it, also where standard
// output and standard error share one file or pipe. A failure here is
// caught by the final flush.
static void flush_lines() {
  fflush(stdout);
}

static void list_algorithms() {
  printf("%10s digestsize (internal block size), in units of octets\n", "name");
  for (size_t i = 0; corvane_hashes[i]; i++) {
    const corvane_hash *hash = corvane_hashes[i];
    printf("%10s %d (%d)\n", hash->name, int(hash->digest_size), int(hash->block_size));
  }
}

static const corvane_hash *find_algorithm(const char *name) {
  return find_hash_named(name, strlen(name));
}

static void append(corvane_buffer *line, const char *text) {
  corvane_buffer_write(line, strlen(text), reinterpret_cast<const uint8_t *>(text));
}

static void append_hex(corvane_buffer *line, const uint8_t *bytes, size_t length) {
  corvane_buffer_grow(line, 2 * length);
  corvane_base16_encode_update(line->contents + line->size, length, bytes);
  line->size += 2 * length;
}

static void append_name(corvane_buffer *line, const char *name, size_t length, bool escaped) {
  if (escaped) {
    append_escaped_name(line, name, length);
  } else {
    corvane_buffer_write(line, length, reinterpret_cast<const uint8_t *>(name));
  }
}

static void write_line(const corvane_buffer *line) {
  fwrite(line->contents, 1, line->size, stdout);
}

// One input's output, built whole before any of it is written, so that a
// failing input leaves nothing behind.
static void format_digest(corvane_buffer *line, const settings *s, const hash_job *job,
                          bool named) {
  corvane_buffer_reset(line);
  const char *name = named ? job->path : "-";
  size_t name_length = strlen(name);
  // Raw digests are no lines, so their names go out as they are.
  bool escaped = named && !s->raw && name_needs_escape(name, name_length);
  if (escaped) corvane_buffer_putc(line, '\\');
  switch (s->format) {
    case FORMAT_DIGESTOR:
      if (named) {
        append_name(line, name, name_length, escaped);
        append(line, ": ");
      }
      if (s->raw) {
        corvane_buffer_write(line, job->length, job->digest);
        return;
      }
      for (unsigned i = 0; i < job->length; i += 8) {
        append_hex(line, job->digest + i, job->length - i < 8 ? job->length - i : 8);
        corvane_buffer_putc(line, ' ');
      }
      append(line, job->hash->name);
      break;
    case FORMAT_GNU:
      append_hex(line, job->digest, job->length);
      append(line, "  ");
      append_name(line, name, name_length, escaped);
      break;
    case FORMAT_BSD:
      append(line, digest_tag(job->hash));
      append(line, " (");
      append_name(line, name, name_length, escaped);
      append(line, ") = ");
      append_hex(line, job->digest, job->length);
      break;
  }
  corvane_buffer_putc(line, '\n');
}

// The reason an input could not be read, after the lines written before it.
static void report_read_failure(const char *path, int error) {
  flush_lines();
  if (is_stdin(path)) {
    werror("Reading standard input failed: %s\n", strerror(error));
  } else {
    werror("Reading `%s' failed: %s\n", path, strerror(error));
  }
}

static void report_unreadable(const hash_job *job) {
  if (job->result == HASH_JOB_REFUSED) {
    flush_lines();
    werror("Cannot read `-': standard input is the list being checked\n");
  } else if (job->result == HASH_JOB_OPEN_FAILED) {
    flush_lines();
    werror("Cannot open `%s': %s\n", job->path, strerror(job->error));
  } else {
    report_read_failure(job->path, job->error);
  }
}

// The first input that cannot be read ends the run, after the lines of all
// inputs before it.
static void write_digest(corvane_buffer *line, const settings *s, const hash_job *job, bool named) {
  if (job->result != HASH_JOB_DONE) {
    report_unreadable(job);
    exit(1);
  }
  format_digest(line, s, job, named);
  write_line(line);
}

static void digest_inputs(hash_pool *pool, const settings *s, const corvane_hash *hash,
                          char **inputs, int count, corvane_buffer *line) {
  static const char *const standard_input[] = {"-"};
  bool named = count > 0;
  const char *const *paths = named ? inputs : standard_input;
  if (!named) count = 1;
  for (int next = 0;;) {
    hash_job *job = next < count ? hash_pool_slot(pool) : nullptr;
    if (job) {
      job->path = paths[next++];
      job->hash = hash;
      hash_job_set_length(job, s->length);
      hash_pool_submit(pool);
      continue;
    }
    job = hash_pool_oldest(pool);
    if (!job) break;
    write_digest(line, s, job, named);
    hash_pool_release(pool);
  }
}

static void report_name(corvane_buffer *line, const char *name) {
  size_t length = strlen(name);
  bool escaped = report_name_needs_escape(name, length);
  if (escaped) corvane_buffer_putc(line, '\\');
  append_name(line, name, length, escaped);
}

static void report_check(corvane_buffer *line, const settings *s, const hash_job *job,
                         check_counts *counts) {
  const char *verdict;
  if (job->result == HASH_JOB_OPEN_FAILED && job->error == ENOENT && s->ignore_missing) return;
  if (job->result != HASH_JOB_DONE) {
    report_unreadable(job);
    verdict = ": FAILED open or read\n";
    counts->unreadable++;
  } else if (memcmp(job->digest, job->expected, job->length) == 0) {
    counts->matched++;
    if (s->quiet) return;
    verdict = ": OK\n";
  } else {
    counts->mismatched++;
    verdict = ": FAILED\n";
  }
  if (s->status) return;
  corvane_buffer_reset(line);
  report_name(line, job->path);
  append(line, verdict);
  write_line(line);
}

static void report_oldest(hash_pool *pool, corvane_buffer *line, const settings *s,
                          check_counts *counts) {
  report_check(line, s, hash_pool_oldest(pool), counts);
  hash_pool_release(pool);
}

// Reports every job in hand, oldest first.
static void report_all(hash_pool *pool, corvane_buffer *line, const settings *s,
                       check_counts *counts) {
  while (hash_job *job = hash_pool_oldest(pool)) {
    report_check(line, s, job, counts);
    hash_pool_release(pool);
  }
}

static void warn_counts(const check_counts *c) {
  flush_lines();
  if (c->mismatched) {
    werror("WARNING: %zu computed checksum%s did NOT match\n", c->mismatched,
           c->mismatched == 1 ? "" : "s");
  }
  if (c->unreadable) {
    werror("WARNING: %zu listed file%s could not be read\n", c->unreadable,
           c->unreadable == 1 ? "" : "s");
  }
  if (c->improper) {
    werror("WARNING: %zu line%s improperly formatted\n", c->improper,
           c->improper == 1 ? " is" : "s are");
  }
}

// Checks the files one digest list names; returns 1 when every one of them
// was read and matched and the list itself passes the rules in force.
static int check_list(hash_pool *pool, const settings *s, const corvane_hash *untagged,
                      const char *list_name, corvane_buffer *line) {
  bool list_is_stdin = is_stdin(list_name);
  FILE *list = list_is_stdin ? stdin : fopen(list_name, "rb");
  if (!list) {
    flush_lines();
    werror("Cannot open `%s': %s\n", list_name, strerror(errno));
    return 0;
  }
  check_counts counts = {};
  digest_list_reader reader = {untagged, DIGEST_UNTAGGED_UNSEEN, s->length};
  char *text = nullptr;
  size_t capacity = 0;
  size_t line_number = 0;
  ssize_t n;
  while ((n = getline(&text, &capacity, list)) > 0) {
    line_number++;
    size_t length = size_t(n);
    if (text[length - 1] == '\n') length--;
    digest_line parsed;
    digest_line_kind kind = parse_digest_line(&reader, text, length, &parsed);
    if (kind == DIGEST_LINE_BLANK) continue;
    if (kind == DIGEST_LINE_IMPROPER) {
      counts.improper++;
      if (s->warn) {
        // The warning goes after the verdicts of the lines above it.
        report_all(pool, line, s, &counts);
        flush_lines();
        werror("%s: %zu: improperly formatted checksum line\n", list_name, line_number);
      }
      continue;
    }
    counts.proper++;
    hash_job *job;
    while (!(job = hash_pool_slot(pool))) report_oldest(pool, line, s, &counts);
    char *path = static_cast<char *>(xalloc(parsed.name_length + 1));
    memcpy(path, parsed.name, parsed.name_length);
    path[parsed.name_length] = 0;
    job->path = path;
    job->owned = path;
    job->hash = parsed.hash;
    job->size = parsed.size;
    hash_job_set_length(job, parsed.length);
    memcpy(job->expected, parsed.digest, parsed.length);
    // Standard input holds the rest of the list: read as the file's data,
    // the lines after this one would go unchecked.
    if (list_is_stdin && is_stdin(path)) job->result = HASH_JOB_REFUSED;
    hash_pool_submit(pool);
  }
  // getline also stops short of the end when a line does not fit in memory;
  // the lines after it are then unchecked, which must not pass.
  int read_error = ferror(list) || !feof(list) ? (errno ? errno : EIO) : 0;
  free(text);
  report_all(pool, line, s, &counts);
  if (!list_is_stdin) fclose(list);
  flush_lines();

  int ok = 1;
  if (read_error) {
    report_read_failure(list_name, read_error);
    ok = 0;
  }
  if (counts.proper == 0) {
    if (!read_error) werror("No properly formatted checksum lines found in `%s'\n", list_name);
    return 0;
  }
  if (!s->status) warn_counts(&counts);
  if (s->ignore_missing && !counts.matched && !counts.mismatched && !counts.unreadable) {
    werror("No file was verified in `%s'\n", list_name);
    ok = 0;
  }
  if (counts.mismatched || counts.unreadable || (s->strict && counts.improper)) ok = 0;
  return ok;
}

static const char help_text[] =
    "digestor -a ALGORITHM [OPTIONS] [FILE ...]\n"
    "digestor -c [-a ALGORITHM] [OPTIONS] [LIST ...]\n"
    "Options:\n"
    "  --help              Show this help.\n"
    "  -V, --version       Show version information.\n"
    "  --list              List supported hash algorithms.\n"
    "  -a, --algorithm=ALG Hash algorithm to use.\n"
    "  -l, --length=LENGTH Desired digest length (octets; blake3: up to 65536)\n"
    "  --raw               Raw binary output.\n"
    "  --format=FORMAT     Output lines as digestor (default), gnu or bsd.\n"
    "  -j, --jobs=N        Hash up to N files at once (0: one per CPU);\n"
    "                      blake3 also spreads one large file over them.\n"
    "  -c, --check         Check the files that the digest LISTs name.\n"
    "  --quiet             With -c: no line for a file that matches.\n"
    "  --status            With -c: no output; the exit status tells.\n"
    "  --strict            With -c: improperly formatted lines fail.\n"
    "  -w, --warn          With -c: warn of each improperly formatted line.\n"
    "  --ignore-missing    With -c: skip listed files that do not exist.\n"
    "A FILE or LIST of - is standard input.\n";

static unsigned parse_jobs(const char *text) {
  leading_decimal d = read_leading_decimal(text);
  if (text[0] < '0' || text[0] > '9' || *d.end) die("Invalid jobs argument: `%s'\n", text);
  unsigned jobs = d.value > hash_pool_max_workers ? hash_pool_max_workers : unsigned(d.value);
  if (jobs == 0) {
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    jobs = cpus < 1                             ? 1
           : cpus > long(hash_pool_max_workers) ? hash_pool_max_workers
                                                : unsigned(cpus);
  }
  return jobs;
}

// Options that only one of the two modes reads are refused in the other.
static void check_mode_options(const settings *s) {
  if (s->check) {
    if (s->raw) die("--raw cannot be combined with --check.\n");
    // Only BLAKE2 takes a length in check mode: that of its untagged lines.
    const corvane_hash *hash = s->algorithm ? find_algorithm(s->algorithm) : nullptr;
    if (s->length && !(hash && hash->init_size)) {
      die("--length cannot be combined with --check.\n");
    }
    if (s->format_name) die("--format cannot be combined with --check.\n");
    return;
  }
  const struct {
    bool set;
    const char *name;
  } only_check[] = {
      {s->quiet, "--quiet"},
      {s->status, "--status"},
      {s->strict, "--strict"},
      {s->warn, "--warn"},
      {s->ignore_missing, "--ignore-missing"},
  };
  for (const auto &o : only_check) {
    if (o.set) die("%s is meaningful only with --check.\n", o.name);
  }
}

int main(int argc, char **argv) {
  hold_standard_descriptors();
  static const option options[] = {
      {"help", no_argument, nullptr, OPT_HELP},
      {"version", no_argument, nullptr, 'V'},
      {"algorithm", required_argument, nullptr, 'a'},
      {"length", required_argument, nullptr, 'l'},
      {"list", no_argument, nullptr, OPT_LIST},
      {"raw", no_argument, nullptr, OPT_RAW},
      {"format", required_argument, nullptr, OPT_FORMAT},
      {"jobs", required_argument, nullptr, 'j'},
      {"check", no_argument, nullptr, 'c'},
      {"quiet", no_argument, nullptr, OPT_QUIET},
      {"status", no_argument, nullptr, OPT_STATUS},
      {"strict", no_argument, nullptr, OPT_STRICT},
      {"warn", no_argument, nullptr, 'w'},
      {"ignore-missing", no_argument, nullptr, OPT_IGNORE_MISSING},
      {nullptr, 0, nullptr, 0},
  };
  settings s = {};
  s.jobs = 1;

  int c;
  while ((c = getopt_long(argc, argv, "Va:l:j:cw", options, nullptr)) != -1) {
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
        s.algorithm = optarg;
        break;
      case 'l': {
        // As atoi reads it, but a number beyond an int is refused, not
        // left to atoi's undefined result.
        leading_decimal d = read_leading_decimal(optarg);
        if (d.negative || d.value < 1 || d.value > INT_MAX)
          die("Invalid length argument: `%s'\n", optarg);
        s.length = unsigned(d.value);
        break;
      }
      case OPT_RAW:
        s.raw = 1;
        break;
      case OPT_FORMAT:
        if (strcmp(optarg, "digestor") == 0) {
          s.format = FORMAT_DIGESTOR;
        } else if (strcmp(optarg, "gnu") == 0) {
          s.format = FORMAT_GNU;
        } else if (strcmp(optarg, "bsd") == 0) {
          s.format = FORMAT_BSD;
        } else {
          die("Unknown format `%s': use digestor, gnu or bsd.\n", optarg);
        }
        s.format_name = optarg;
        break;
      case 'j':
        s.jobs = parse_jobs(optarg);
        break;
      case 'c':
        s.check = true;
        break;
      case OPT_QUIET:
        s.quiet = true;
        break;
      case OPT_STATUS:
        s.status = true;
        break;
      case OPT_STRICT:
        s.strict = true;
        break;
      case 'w':
        s.warn = true;
        break;
      case OPT_IGNORE_MISSING:
        s.ignore_missing = true;
        break;
      default:
        // getopt_long has already said what was wrong.
        return 1;
    }
  }

  const corvane_hash *hash = nullptr;
  if (s.check) {
    check_mode_options(&s);
  } else if (!s.algorithm) {
    die("Algorithm argument (-a option) is mandatory.\n"
        "See digestor --help for further information.\n");
  }
  if (s.algorithm) {
    hash = find_algorithm(s.algorithm);
    if (!hash) {
      die("Hash algorithm `%s' not supported or .\n"
          "Use digestor --list to list available algorithms.\n",
          s.algorithm);
    }
  }

  corvane_buffer line;
  corvane_buffer_init_realloc(&line, nullptr, corvane_xrealloc);
  hash_pool pool;
  int status = 0;
  int inputs = argc - optind;
  if (s.check) {
    if (s.length && s.length > hash->digest_size) {
      die("Length argument %d too large for selected algorithm.\n", int(s.length));
    }
    hash_pool_init(&pool, s.jobs);
    if (inputs == 0) {
      status = !check_list(&pool, &s, hash, "-", &line);
    } else {
      for (int i = optind; i < argc; i++) {
        if (!check_list(&pool, &s, hash, argv[i], &line)) status = 1;
      }
    }
  } else {
    if (!s.length) {
      s.length = hash->digest_size;
    } else if (s.length > corvane_hash_max_length(hash)) {
      die("Length argument %d too large for selected algorithm.\n", int(s.length));
    }
    check_mode_options(&s);
    if (s.raw && s.format_name) die("--raw cannot be combined with --format.\n");
    if (s.format != FORMAT_DIGESTOR && s.length < hash->digest_size) {
      die("Length argument %d is shorter than the digest: --format=%s needs it whole.\n",
          int(s.length), s.format_name);
    }
    // No more workers than inputs, the rest would only wait; but blake3's
    // workers share the pieces of a large file.
    unsigned jobs = s.jobs;
    unsigned count = inputs ? unsigned(inputs) : 1;
    if (count < jobs && (hash != &corvane_blake3 || !inputs)) jobs = count;
    hash_pool_init(&pool, jobs);
    digest_inputs(&pool, &s, hash, argv + optind, inputs, &line);
  }
  hash_pool_clear(&pool);
  corvane_buffer_clear(&line);

  flush_stdout();
  return status;
}
