// SPDX-License-Identifier: MIT
// keyport's conversion of one input. The first byte chooses how the rest is
// read: with its top bit set, as a PEM stream; otherwise as raw input of the
// kind its low three bits give (the DER kinds, OpenSSH public key lines and
// the binary OpenSSH private key), base64-encoded when bit 3 is set. Oracles:
// - every failure comes with a message, each message one line;
// - what is written to standard output is a run of canonical
//   S-expressions, each a public or private key.
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvane/buffer.h"
#include "fuzz/fuzz_support.h"
#include "tools/keyport/keyport.h"
#include "tools/sexp/input.h"
#include "tools/sexp/parse.h"

namespace {

struct Run {
  FILE *in;
  corvane_buffer buffer;
  der_kind kind;
  int base64;
  fuzz_output out;
  int result;
};

void check_messages(const std::string &messages) {
  size_t start = 0;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    if (end == std::string::npos) fuzz_fail("keyport: message without a line feed");
    if (end == start) fuzz_fail("keyport: empty message line");
    start = end + 1;
  }
}

// Whether `text` is a run of canonical S-expressions, each a key.
struct Keys {
  FILE *in;
  sexp_input input;
  sexp_parser parser;
  sexp_compound_token token;
};

void read_keys(Keys *k) {
  sexp_get_char(&k->input);
  for (;;) {
    sexp_parse(&k->parser, &k->token);
    if (k->token.type == SEXP_TOKEN_EOF) return;
    if (k->token.type != SEXP_TOKEN_OPEN) fuzz_fail("keyport: output item is no list");
    sexp_parse(&k->parser, &k->token);
    std::string head(reinterpret_cast<char *>(k->token.string.contents), k->token.string.size);
    if (k->token.type != SEXP_TOKEN_ATOM || (head != "private-key" && head != "public-key"))
      fuzz_fail("keyport: output item is no key");
    while (k->parser.level > 1) sexp_parse(&k->parser, &k->token);
  }
}

void check_keys(const std::string &text) {
  Keys k;
  k.in = fuzz_input_stream(reinterpret_cast<const uint8_t *>(text.data()), text.size());
  sexp_input_init(&k.input, k.in);
  sexp_parse_init(&k.parser, &k.input, SEXP_MODE_CANONICAL);
  std::string message;
  int ok = fuzz_run([&] { read_keys(&k); },
                    [&] {
                      fclose(k.in);
                      message = fuzz_messages();
                    });
  if (!ok) fuzz_fail("keyport: output is no canonical S-expression: %s", message.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Run r;
  constexpr int kinds = DER_KIND_OPENSSH_PRIVATE - DER_KIND_RSA_PRIVATE + 1;
  static_assert(kinds == 8, "the low three bits choose the kind");
  r.kind = data[0] & 0x80 ? DER_KIND_NONE
                          : static_cast<der_kind>(DER_KIND_RSA_PRIVATE + (data[0] & 7) % kinds);
  r.base64 = (data[0] >> 3) & 1;
  r.in = fuzz_input_stream(data + 1, size - 1);
  key_buffer_init(&r.buffer);
  fuzz_output_open(&r.out);
  r.result = -2;

  // Keys go to standard output.
  FILE *saved_stdout = stdout;
  stdout = r.out.file;
  std::string written, messages;
  int returned = fuzz_run([&] { r.result = convert_file(&r.buffer, r.in, r.kind, r.base64); },
                          [&] {
                            stdout = saved_stdout;
                            corvane_buffer_clear(&r.buffer);
                            fclose(r.in);
                            written = fuzz_output_take(&r.out);
                            messages = fuzz_messages();
                          });
  if (!returned) fuzz_fail("keyport: died with \"%s\"", messages.c_str());
  if (r.result != 0 && r.result != 1) fuzz_fail("keyport: convert_file gave %d", r.result);
  check_messages(messages);
  if (r.result == 0 && messages.empty()) fuzz_fail("keyport: failed without a message");
  check_keys(written);
  return 0;
}
