// SPDX-License-Identifier: MIT
// Micro-benchmarks of treeform's reader and writer over the benchmark corpus
// held in memory: the reader alone, the writer alone (replaying the items the
// reader found), and the whole conversion. Bytes per second count the input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "corvane/armor/base64.h"
#include "tools/sexp/input.h"
#include "tools/sexp/output.h"
#include "tools/sexp/parse.h"
#include "tools/treeform/convert.h"

namespace {

// The corpus is generated once per syntax and kept, so the timed loops only read, replay or
// convert text already in memory. Reading ties a memory stream, an input and a parser together and
// is built anew for each pass, because a pass uses the stream up. The writer benchmark first turns
// the canonical corpus into a list of items and then replays that list, which keeps parsing out of
// its time. Output goes to a stream that discards it, so no system call for writing disturbs the
// figures.
constexpr size_t kCorpusSize = 8u << 20;

const std::string &corpus(corpus_syntax syntax) {
  // Indexed by the enum's values 0 to 2; another syntax would need another slot. The strings stay
  // alive until the program exits, as the streams opened over them require.
  static std::string cache[3];
  std::string &c = cache[syntax];
  if (c.empty()) c = corpus_make(syntax, kCorpusSize);
  return c;
}

// A stream that throws its bytes away, as /dev/null would, without the
// system calls.
FILE *discarding_stream() {
  // Returning n reports the whole block as written; a return of 0 would count as a write error.
  // The missing close function leaves fclose with nothing more to do for the cookie.
  cookie_io_functions_t io = {
      nullptr, [](void *, const char *, size_t n) -> ssize_t { return static_cast<ssize_t>(n); },
      nullptr, nullptr};
  return fopencookie(nullptr, "w", io);
}

// The reader's records over one in-memory stream.
struct Reading {
  FILE *file;
  sexp_input input;
  sexp_parser parser;
  sexp_compound_token token;
  explicit Reading(const std::string &text)
      : file(fmemopen(const_cast<char *>(text.data()), text.size(), "r")) {
    // The order matters: the input needs the open stream and the parser needs the input. Advanced
    // mode is used here for all three corpus syntaxes.
    sexp_input_init(&input, file);
    sexp_parse_init(&parser, &input, SEXP_MODE_ADVANCED);
  }
  // Closes the stream only; the text belongs to the caller.
  ~Reading() { fclose(file); }
};

void BM_Read(benchmark::State &state, corpus_syntax syntax) {
  const std::string &text = corpus(syntax);
  for (auto _ : state) {
    Reading r(text);
    size_t items = 0;
    do {
      sexp_parse(&r.parser, &r.token);
      // Counts the end-of-file token as well; the sum only gives the loop a result to keep.
      items++;
    } while (r.token.type != SEXP_TOKEN_EOF);
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// One parsed item, kept for replay.
struct Item {
  sexp_token type;
  corvane_buffer hint;
  corvane_buffer string;
};

std::vector<Item> record_items(const std::string &text) {
  std::vector<Item> items;
  Reading r(text);
  for (;;) {
    sexp_parse(&r.parser, &r.token);
    // The end marker is not kept, because the replay's default branch would write it as an atom.
    if (r.token.type == SEXP_TOKEN_EOF) break;
    Item item = {r.token.type, {}, {}};
    corvane_buffer_init(&item.hint);
    corvane_buffer_init(&item.string);
    if (r.token.type == SEXP_TOKEN_HINTED_ATOM)
      corvane_buffer_write(&item.hint, r.token.hint.size, r.token.hint.contents);
    corvane_buffer_write(&item.string, r.token.string.size, r.token.string.contents);
    items.push_back(item);
  }
  return items;
}

// The writer's share of a conversion: the items written as the walk writes
// them, without its layout.
void BM_Write(benchmark::State &state, sexp_mode mode, int hex_atoms) {
  const std::string &text = corpus(CORPUS_CANONICAL);
  // Parsed on the first call and shared by every later row. That works because the items come from
  // the canonical corpus whatever the output mode, so all rows write the same data.
  static const std::vector<Item> items = record_items(text);
  FILE *sink = discarding_stream();
  // Transport is canonical text under base64, so the atoms are written in canonical form and the
  // coding is applied around the whole top-level item.
  sexp_mode atoms = mode == SEXP_MODE_TRANSPORT ? SEXP_MODE_CANONICAL : mode;
  for (auto _ : state) {
    sexp_output output;
    sexp_output_init(&output, sink, 72, hex_atoms);
    // Level 0 before an item means a top-level element begins, and level 0 after it means one has
    // ended. For (a (b)) the levels after each item are 1, 1, 2, 2, 1, 0, so one pair of braces
    // encloses the whole list. Being unsigned, the level relies on balanced parentheses.
    unsigned level = 0;
    for (const Item &item : items) {
      if (level == 0 && mode == SEXP_MODE_TRANSPORT) {
        // The brace goes out before coding starts, and its partner after coding ends, so that both
        // stay plain characters.
        sexp_put_char(&output, '{');
        sexp_put_code_start(&output, &corvane_base64);
      }
      switch (item.type) {
        case SEXP_TOKEN_OPEN:
          sexp_put_char(&output, '(');
          level++;
          break;
        case SEXP_TOKEN_CLOSE:
          sexp_put_char(&output, ')');
          level--;
          break;
        case SEXP_TOKEN_HINTED_ATOM:
          sexp_put_char(&output, '[');
          sexp_put_string(&output, atoms, &item.hint);
          sexp_put_char(&output, ']');
          sexp_put_string(&output, atoms, &item.string);
          break;
        default:
          sexp_put_string(&output, atoms, &item.string);
      }
      // One element a line keeps the lines short, as the walk's layout does.
      if (mode == SEXP_MODE_ADVANCED) sexp_put_newline(&output, 2);
      if (level == 0 && mode == SEXP_MODE_TRANSPORT) {
        sexp_put_code_end(&output);
        sexp_put_char(&output, '}');
      }
      // Canonical output gets no separator between records.
      if (level == 0 && mode != SEXP_MODE_CANONICAL) sexp_put_newline(&output, 0);
    }
  }
  fclose(sink);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A whole conversion, as treeform's main loop runs it.
void BM_Convert(benchmark::State &state, corpus_syntax from, sexp_mode to) {
  const std::string &text = corpus(from);
  FILE *sink = discarding_stream();
  for (auto _ : state) {
    Reading r(text);
    sexp_output output;
    sexp_output_init(&output, sink, 72, 0);
    sexp_walk walk;
    // sexp_transcribe_item starts from a token already read, so the first is fetched here and the
    // next after each item.
    sexp_parse(&r.parser, &r.token);
    while (r.token.type != SEXP_TOKEN_EOF) {
      sexp_transcribe_item(&walk, &r.parser, &r.token, &output, to, 0);
      if (to != SEXP_MODE_CANONICAL) sexp_put_newline(&output, 0);
      sexp_parse(&r.parser, &r.token);
    }
    // Inside the loop, so that handing over the last buffered output is timed too.
    sexp_output_flush(&output);
  }
  fclose(sink);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Each corpus has about the same size in bytes, not the same number of records: coded atoms make
// advanced and transport records longer, so fewer fit. Rates from different source syntaxes
// therefore do not compare record for record.
BENCHMARK_CAPTURE(BM_Read, canonical, CORPUS_CANONICAL)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, advanced, CORPUS_ADVANCED)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, transport, CORPUS_TRANSPORT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, canonical, SEXP_MODE_CANONICAL, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, advanced, SEXP_MODE_ADVANCED, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, hex, SEXP_MODE_ADVANCED, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, transport, SEXP_MODE_TRANSPORT, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, canonical_to_canonical, CORPUS_CANONICAL, SEXP_MODE_CANONICAL)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, canonical_to_advanced, CORPUS_CANONICAL, SEXP_MODE_ADVANCED)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, advanced_to_canonical, CORPUS_ADVANCED, SEXP_MODE_CANONICAL)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, canonical_to_transport, CORPUS_CANONICAL, SEXP_MODE_TRANSPORT)
    ->Unit(benchmark::kMillisecond);

}  // namespace
