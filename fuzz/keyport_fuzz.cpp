// SPDX-License-Identifier: MIT
// keyport's conversion of one input. The first byte chooses how the rest is
// read: with its top bit set, as a PEM stream; with bit 6 alone, as the
// choices for built keys (below); otherwise as raw input of the kind its low
// three bits give (the DER kinds, OpenSSH public key lines and the binary
// OpenSSH private key), base64-encoded when bit 3 is set. Oracles:
// - every failure comes with a message, each message one line;
// - what is written to standard output is a run of canonical
//   S-expressions, each a public or private key;
// - raw input of a DER kind, the same bytes in base64 with -b, and the same
//   bytes in a PEM block of the kind's label give the same status and
//   byte-identical output.
// Built keys: one to three keys whose numbers the bytes choose, each written
// by the harness (fuzz/key_maker.h) in every container that can hold it,
// raw, in base64 and in PEM: each must give exactly the key's
// S-expression, and a PEM stream of all the blocks every key in order.
// Export: a first byte 0x30 to 0x33 reads the rest as key S-expressions for
// --export in the format its low two bits give. Whatever exports must read
// back as many keys, each holding every field of its S-expression with the
// same value (what export derives comes on top).
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "corvane/buffer.h"
#include "fuzz/armor_reference.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/key_maker.h"
#include "tools/keyport/export.h"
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

struct Outcome {
  int result;  // convert_file's: 1 converted, 0 failed
  std::string written, messages;
};

// One conversion of `bytes` read as keyport reads a file of `kind`.
Outcome convert(const uint8_t *data, size_t size, der_kind kind, int base64) {
  Run r;
  r.kind = kind;
  r.base64 = base64;
  r.in = fuzz_input_stream(data, size);
  key_buffer_init(&r.buffer);
  fuzz_output_open(&r.out);
  r.result = -2;

  // Keys go to standard output.
  FILE *saved_stdout = stdout;
  stdout = r.out.file;
  Outcome o;
  int returned = fuzz_run([&] { r.result = convert_file(&r.buffer, r.in, r.kind, r.base64); },
                          [&] {
                            stdout = saved_stdout;
                            corvane_buffer_clear(&r.buffer);
                            fclose(r.in);
                            o.written = fuzz_output_take(&r.out);
                            o.messages = fuzz_messages();
                          });
  if (!returned) fuzz_fail("keyport: died with \"%s\"", o.messages.c_str());
  if (r.result != 0 && r.result != 1) fuzz_fail("keyport: convert_file gave %d", r.result);
  check_messages(o.messages);
  if (r.result == 0 && o.messages.empty()) fuzz_fail("keyport: failed without a message");
  check_keys(o.written);
  o.result = r.result;
  return o;
}

Outcome convert(const std::string &text, der_kind kind, int base64) {
  return convert(reinterpret_cast<const uint8_t *>(text.data()), text.size(), kind, base64);
}

constexpr struct {
  const char *label;
  der_kind kind;
} kLabels[] = {
    {"RSA PRIVATE KEY", DER_KIND_RSA_PRIVATE},         {"RSA PUBLIC KEY", DER_KIND_RSA_PUBLIC},
    {"DSA PRIVATE KEY", DER_KIND_DSA_PRIVATE},         {"PUBLIC KEY", DER_KIND_PUBLIC_KEY_INFO},
    {"PRIVATE KEY", DER_KIND_PRIVATE_KEY_INFO},        {"EC PRIVATE KEY", DER_KIND_EC_PRIVATE},
    {"OPENSSH PRIVATE KEY", DER_KIND_OPENSSH_PRIVATE},
};

const char *label_of(der_kind kind) {
  for (const auto &l : kLabels)
    if (l.kind == kind) return l.label;
  return nullptr;
}

der_kind kind_of(const char *label) {
  for (const auto &l : kLabels)
    if (!strcmp(l.label, label)) return l.kind;
  return DER_KIND_OPENSSH_PUBLIC;
}

std::string base64_lines(const std::vector<uint8_t> &bytes) {
  std::string pem = key_maker::pem("X", bytes);
  return pem.substr(pem.find('\n') + 1, pem.rfind("-----END") - pem.find('\n') - 1);
}

// The same object raw, in base64 with -b, and in PEM under its label: the
// same status and the same output.
void check_forms(const std::vector<uint8_t> &bytes, der_kind kind, const Outcome *expected) {
  Outcome raw = convert(bytes.data(), bytes.size(), kind, 0);
  if (expected && (raw.result != expected->result || raw.written != expected->written))
    fuzz_fail("keyport: raw %s: %s", label_of(kind), raw.messages.c_str());
  if (kind == DER_KIND_OPENSSH_PUBLIC) return;  // text, with no base64 or PEM form
  const Outcome forms[] = {convert(base64_lines(bytes), kind, 1),
                           convert(key_maker::pem(label_of(kind), bytes), DER_KIND_NONE, 0)};
  for (const Outcome &o : forms) {
    if (kind == DER_KIND_OPENSSH_PRIVATE && &o == &forms[0]) continue;  // PEM only
    if (o.result != raw.result || o.written != raw.written)
      fuzz_fail("keyport: a %s gives otherwise in %s form: %s | %s", label_of(kind),
                &o == &forms[0] ? "base64" : "PEM", raw.messages.c_str(), o.messages.c_str());
  }
}

void built_keys(const uint8_t *data, size_t size) {
  fuzz_choices in{data, size};
  std::string stream, expected_stream;
  for (int count = in.next() % 3; count >= 0; count--) {
    key_maker::Key key = key_maker::choose_key(in);
    for (const key_maker::Form &f : key_maker::containers(key, in.next() & 1)) {
      const std::string expected = key_maker::sexp(f.key);
      Outcome want{1, expected, ""};
      check_forms(f.container.bytes,
                  f.container.label ? kind_of(f.container.label) : DER_KIND_OPENSSH_PUBLIC, &want);
      if (f.container.label) {
        stream += key_maker::pem(f.container.label, f.container.bytes);
        expected_stream += expected;
      }
    }
  }
  Outcome all = convert(stream, DER_KIND_NONE, 0);
  if (all.result != 1 || all.written != expected_stream)
    fuzz_fail("keyport: a PEM stream of built keys gives otherwise: %s", all.messages.c_str());
}

// Every key's (NAME VALUE) lists in S-expression text, in order.
using key_fields = std::vector<std::vector<std::pair<std::string, std::string>>>;

void collect_fields(Keys *k, key_fields *keys) {
  // The items read, to see (NAME VALUE) whole, and the lists open, counted
  // here: a transport block adds a level of its own to the parser's.
  std::vector<std::pair<sexp_token, std::string>> items;
  int depth = 0;
  for (;;) {
    sexp_parse(&k->parser, &k->token);
    if (k->token.type == SEXP_TOKEN_EOF) return;
    if (k->token.type == SEXP_TOKEN_COMMENT) continue;
    std::string text(reinterpret_cast<char *>(k->token.string.contents), k->token.string.size);
    if (k->token.type == SEXP_TOKEN_OPEN) depth++;
    if (k->token.type == SEXP_TOKEN_CLOSE) depth--;
    // A key's first atom, its kind, is kept as a field without a name.
    if (k->token.type == SEXP_TOKEN_ATOM && depth == 1 && !items.empty() &&
        items.back().first == SEXP_TOKEN_OPEN) {
      keys->emplace_back();
      keys->back().emplace_back("", text);
    }
    items.emplace_back(k->token.type, text);
    size_t n = items.size();
    if (n >= 4 && items[n - 1].first == SEXP_TOKEN_CLOSE && items[n - 2].first == SEXP_TOKEN_ATOM &&
        items[n - 3].first == SEXP_TOKEN_ATOM && items[n - 4].first == SEXP_TOKEN_OPEN &&
        depth == 2 && !keys->empty())
      keys->back().emplace_back(items[n - 3].second, items[n - 2].second);
  }
}

key_fields fields_of(const std::string &text) {
  Keys k;
  k.in = fuzz_input_stream(reinterpret_cast<const uint8_t *>(text.data()), text.size());
  sexp_input_init(&k.input, k.in);
  sexp_parse_init(&k.parser, &k.input, SEXP_MODE_ADVANCED);
  key_fields keys;
  std::string message;
  int ok = fuzz_run([&] { collect_fields(&k, &keys); },
                    [&] {
                      fclose(k.in);
                      message = fuzz_messages();
                    });
  if (!ok) fuzz_fail("keyport: exported input no longer reads: %s", message.c_str());
  return keys;
}

void exported(const uint8_t *data, size_t size, export_format format) {
  FILE *in = fuzz_input_stream(data, size);
  fuzz_output out;
  fuzz_output_open(&out);
  export_run run;
  run.format = format;
  int result = -2;
  std::string written, messages;
  FILE *saved_stdout = stdout;
  stdout = out.file;
  int returned = fuzz_run([&] { result = export_file(&run, in, "input") && export_finish(&run); },
                          [&] {
                            stdout = saved_stdout;
                            fclose(in);
                            written = fuzz_output_take(&out);
                            messages = fuzz_messages();
                          });
  check_messages(messages);
  // A syntax error ends the run through die, with the reader's message.
  if (!returned || result == 0) {
    if (messages.empty()) fuzz_fail("keyport: export failed without a message");
    return;
  }
  if (result != 1) fuzz_fail("keyport: export gave %d", result);
  std::string text(reinterpret_cast<const char *>(data), size);
  key_fields want = fields_of(text);
  der_kind back = DER_KIND_NONE;
  if (format == EXPORT_DER)
    back = want.size() == 1 && !want[0].empty() && want[0][0].second == "private-key"
               ? DER_KIND_PRIVATE_KEY_INFO
               : DER_KIND_PUBLIC_KEY_INFO;
  if (format == EXPORT_OPENSSH && (written.starts_with("ssh-") || written.starts_with("ecdsa-")))
    back = DER_KIND_OPENSSH_PUBLIC;
  Outcome o = convert(written, back, 0);
  if (o.result != 1)
    fuzz_fail("keyport: an exported key does not read back: %s", o.messages.c_str());
  key_fields got = fields_of(o.written);
  if (got.size() != want.size())
    fuzz_fail("keyport: export gave %zu keys of %zu", got.size(), want.size());
  for (size_t k = 0; k < want.size(); k++)
    for (const auto &field : want[k]) {
      bool found = false;
      for (const auto &g : got[k]) found |= g == field;
      if (!found)
        fuzz_fail("keyport: field %s of key %zu changed in export", field.first.c_str(), k);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 0xc0) == 0x40) {
    built_keys(data + 1, size - 1);
    return 0;
  }
  if ((data[0] & 0xfc) == 0x30) {
    exported(data + 1, size - 1, static_cast<export_format>(EXPORT_PKCS8 + (data[0] & 3)));
    return 0;
  }
  constexpr int kinds = DER_KIND_OPENSSH_PRIVATE - DER_KIND_RSA_PRIVATE + 1;
  static_assert(kinds == 8, "the low three bits choose the kind");
  der_kind kind = data[0] & 0x80
                      ? DER_KIND_NONE
                      : static_cast<der_kind>(DER_KIND_RSA_PRIVATE + (data[0] & 7) % kinds);
  int base64 = (data[0] >> 3) & 1;
  if (kind == DER_KIND_NONE || base64) {
    convert(data + 1, size - 1, kind, base64);
  } else {
    check_forms(std::vector<uint8_t>(data + 1, data + size), kind, nullptr);
  }
  return 0;
}
