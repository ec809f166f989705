// SPDX-License-Identifier: MIT
// treeform's conversion: the input is read as the tool reads standard input
// and written in each output syntax and as digests. Oracles:
// - every conversion of one input accepts it, or refuses it with the same
//   one-line message;
// - when accepted, the advanced, hex and transport outputs read back to the
//   canonical output, and read back to themselves in their own syntax;
// - each digest line is the SHA-1 of the item's canonical form.
// Top-level comments stand apart: transport and digest output would give
// them the empty message, which reads back as nothing.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/base16.h"
#include "crypto/hash.h"
#include "fuzz/fuzz_support.h"
#include "tools/input.h"
#include "tools/output.h"
#include "tools/parse.h"
#include "tools/treeform.h"

namespace {

struct Syntax {
  const char *name;
  sexp_mode mode;
  int hex_atoms;
  uint32_t width;
  bool hash;
};

// Narrow widths for the coded forms, so that their lines break often.
constexpr Syntax kCanonical = {"canonical", SEXP_MODE_CANONICAL, 0, 72, false};
constexpr Syntax kAdvanced = {"advanced", SEXP_MODE_ADVANCED, 0, 72, false};
constexpr Syntax kHex = {"hex", SEXP_MODE_ADVANCED, 1, 1, false};
constexpr Syntax kTransport = {"transport", SEXP_MODE_TRANSPORT, 0, 20, false};
constexpr Syntax kHash = {"hash", SEXP_MODE_CANONICAL, 0, 72, true};

struct Result {
  bool ok;
  std::string text;
  std::string message;
  std::vector<size_t> item_ends;  // canonical output: where each item ends
};

struct Conversion {
  const Syntax *syntax;
  FILE *in;
  sexp_input input;
  sexp_parser parser;
  sexp_compound_token token;
  fuzz_output out;
  sexp_output output;
  void *hash_ctx;
  std::vector<size_t> item_ends;
};

// The driver's main loop, over memory streams.
void convert_items(Conversion *c) {
  sexp_get_char(&c->input);
  sexp_parse(&c->parser, &c->token);
  while (c->token.type != SEXP_TOKEN_EOF) {
    // Canonical output writes nothing for a comment anyway.
    bool apart = c->token.type == SEXP_TOKEN_COMMENT && c->syntax->mode != SEXP_MODE_ADVANCED;
    if (!apart) {
      sexp_transcribe_item(&c->parser, &c->token, &c->output, c->syntax->mode, 0);
      if (c->syntax->hash) {
        sexp_put_digest(&c->output);
        sexp_put_newline(&c->output, 0);
      } else if (c->syntax->mode != SEXP_MODE_CANONICAL) {
        sexp_put_newline(&c->output, 0);
      }
      fflush(c->out.file);
      c->item_ends.push_back(c->out.size);
    }
    sexp_parse(&c->parser, &c->token);
  }
  if (fflush(c->out.file) < 0) fuzz_fail("fflush on memory failed");
}

Result convert(const Syntax &syntax, const uint8_t *data, size_t size) {
  Conversion c;
  c.syntax = &syntax;
  c.in = fuzz_input_stream(data, size);
  sexp_input_init(&c.input, c.in);
  sexp_parse_init(&c.parser, &c.input, SEXP_MODE_ADVANCED);
  sexp_compound_token_init(&c.token);
  fuzz_output_open(&c.out);
  sexp_output_init(&c.output, c.out.file, syntax.width, syntax.hex_atoms);
  c.hash_ctx = nullptr;
  if (syntax.hash) {
    c.hash_ctx = malloc(corvane_sha1.context_size);
    sexp_output_hash_init(&c.output, &corvane_sha1, c.hash_ctx);
  }
  c.item_ends.reserve(size + 1);  // no growth inside the run

  Result r;
  r.ok = fuzz_run([&] { convert_items(&c); },
                  [&] {
                    sexp_compound_token_clear(&c.token);
                    fclose(c.in);
                    free(c.hash_ctx);
                    r.text = fuzz_output_take(&c.out);
                    r.message = fuzz_messages();
                    r.item_ends = c.item_ends;
                  });
  if (r.ok != r.message.empty()) {
    fuzz_fail("%s: %s with messages \"%s\"", syntax.name, r.ok ? "accepted" : "refused",
              r.message.c_str());
  }
  if (!r.ok) {
    size_t line_end = r.message.find('\n');
    if (line_end != r.message.size() - 1)
      fuzz_fail("%s: message is not one line: \"%s\"", syntax.name, r.message.c_str());
  }
  return r;
}

Result convert(const Syntax &syntax, const std::string &text) {
  return convert(syntax, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// `text`, produced in `from`, read back in syntax `to`, must be accepted and
// give `expected`.
void check_reads_back(const Syntax &from, const Result &text, const Syntax &to,
                      const std::string &expected) {
  Result back = convert(to, text.text);
  if (!back.ok) {
    fuzz_fail("%s output refused (%s) when read for %s output", from.name, back.message.c_str(),
              to.name);
  }
  if (back.text != expected) fuzz_fail("%s output read back as %s differs", from.name, to.name);
}

std::string digest_lines(const Result &canonical) {
  std::string lines;
  size_t start = 0;
  for (size_t end : canonical.item_ends) {
    uint8_t ctx[512], digest[20], hex[40];
    corvane_sha1.init(ctx);
    corvane_sha1.update(ctx, end - start,
                        reinterpret_cast<const uint8_t *>(canonical.text.data()) + start);
    corvane_sha1.digest(ctx, sizeof digest, digest);
    corvane_base16_encode_update(hex, sizeof digest, digest);
    lines.append(reinterpret_cast<char *>(hex), sizeof hex);
    lines += '\n';
    start = end;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (corvane_sha1.context_size > 512) fuzz_fail("sha1 context too large");

  Result canonical = convert(kCanonical, data, size);
  const Syntax *others[] = {&kAdvanced, &kHex, &kTransport, &kHash};
  Result results[4];
  for (int i = 0; i < 4; i++) {
    results[i] = convert(*others[i], data, size);
    if (results[i].ok != canonical.ok || results[i].message != canonical.message) {
      fuzz_fail("canonical and %s conversions disagree: \"%s\" and \"%s\"", others[i]->name,
                canonical.message.c_str(), results[i].message.c_str());
    }
  }
  if (!canonical.ok) return 0;

  for (int i = 0; i < 3; i++) {
    check_reads_back(*others[i], results[i], kCanonical, canonical.text);
    check_reads_back(*others[i], results[i], *others[i], results[i].text);
  }
  if (results[3].text != digest_lines(canonical))
    fuzz_fail("digests differ from the digests of the canonical items");
  return 0;
}
