// SPDX-License-Identifier: MIT
// treeform's conversion: the input is read as the tool reads standard input
// and written in each output syntax, and as digests with and without a
// syntax chosen after --hash. Oracles:
// - every conversion of one input accepts it, or refuses it with the same
//   one-line message;
// - when accepted, the canonical output is a run of well-formed canonical
//   expressions, split here by a reader of its own;
// - the advanced, hex and transport outputs read back to the canonical
//   output, read back to themselves in their own syntax, and hold one
//   expression for each canonical one (advanced and hex output may add
//   top-level comment lines, nothing else);
// - digest output is exactly one digest line per expression: the SHA-1 of
//   its canonical form, or with a syntax chosen, of the text that syntax
//   writes for it without the line feed that ends it.
// The same input also chooses a tree, which the harness renders in advanced
// syntax itself (each atom as a token, a quoted string with random escapes,
// #hex# or |base64| with line breaks, verbatim, with or without a length,
// or in a transport block; display hints, comments and white space
// between): that text must pass the oracles above, and its canonical
// output must be the harness's own canonical rendering of the tree.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/armor/base16.h"
#include "corvane/hash/hash.h"
#include "fuzz/armor_reference.h"
#include "fuzz/fuzz_support.h"
#include "tools/sexp/input.h"
#include "tools/sexp/output.h"
#include "tools/sexp/parse.h"
#include "tools/treeform/convert.h"

namespace {

struct Syntax {
  const char *name;
  sexp_mode mode;
  int hex_atoms;
  uint32_t width;
  bool hash;
};

// Narrow widths for the coded forms, so that their lines break often; the
// digests of a syntax use its width, which breaks their lines too.
constexpr Syntax kCanonical = {"canonical", SEXP_MODE_CANONICAL, 0, 72, false};
constexpr Syntax kAdvanced = {"advanced", SEXP_MODE_ADVANCED, 0, 72, false};
constexpr Syntax kHex = {"hex", SEXP_MODE_ADVANCED, 1, 1, false};
constexpr Syntax kTransport = {"transport", SEXP_MODE_TRANSPORT, 0, 20, false};
constexpr Syntax kHash = {"hash", SEXP_MODE_CANONICAL, 0, 72, true};
constexpr Syntax kHashAdvanced = {"hash -s advanced", SEXP_MODE_ADVANCED, 0, 72, true};
constexpr Syntax kHashHex = {"hash -s hex", SEXP_MODE_ADVANCED, 1, 1, true};
constexpr Syntax kHashTransport = {"hash -s transport", SEXP_MODE_TRANSPORT, 0, 20, true};

struct Result {
  bool ok;
  std::string text;
  std::string message;
};

struct Conversion {
  conversion_options options;
  FILE *in;
  sexp_input input;
  sexp_parser parser;
  sexp_compound_token token;
  fuzz_output out;
  sexp_output output;
  void *hash_ctx;
  sexp_walk walk;
};

// The driver's main loop, over memory streams.
void convert_items(Conversion *c) {
  sexp_parse(&c->parser, &c->token);
  while (c->token.type != SEXP_TOKEN_EOF) {
    sexp_transcribe_top_item(&c->walk, &c->parser, &c->token, &c->output, &c->options);
    sexp_parse(&c->parser, &c->token);
  }
  if (sexp_output_flush(&c->output) < 0) fuzz_fail("flush to memory failed");
}

Result convert(const Syntax &syntax, const uint8_t *data, size_t size) {
  Conversion c;
  c.options = {syntax.mode, syntax.hex_atoms, 0,
               0,           syntax.width,     syntax.hash ? &corvane_sha1 : nullptr};
  c.in = fuzz_input_stream(data, size);
  sexp_input_init(&c.input, c.in);
  sexp_parse_init(&c.parser, &c.input, SEXP_MODE_ADVANCED);
  fuzz_output_open(&c.out);
  sexp_output_init(&c.output, c.out.file, syntax.width, syntax.hex_atoms);
  c.hash_ctx = nullptr;
  if (syntax.hash) {
    c.hash_ctx = malloc(corvane_sha1.context_size);
    sexp_output_hash_init(&c.output, &corvane_sha1, c.hash_ctx);
  }

  // die() leaves convert_items by longjmp, which skips the frames in between
  // without running destructors: none of them may own an object that has
  // one. Every record lives in `c`, in this frame: the token and the walk
  // release their own memory when `c` goes, the rest is released below.
  Result r;
  r.ok = fuzz_run([&] { convert_items(&c); },
                  [&] {
                    sexp_output_flush(&c.output);
                    fclose(c.in);
                    free(c.hash_ctx);
                    r.text = fuzz_output_take(&c.out);
                    r.message = fuzz_messages();
                  });
  if (r.ok != r.message.empty()) {
    fuzz_fail("%s: %s with messages \"%s\"", syntax.name, r.ok ? "accepted" : "refused",
              r.message.c_str());
  }
  if (!r.ok) {
    // One line, or for bad input one line and the line that says where.
    size_t line_end = r.message.find('\n');
    if (line_end != std::string::npos && line_end + 1 < r.message.size() &&
        r.message.compare(line_end + 1, 18, "treeform: at line ") == 0)
      line_end = r.message.find('\n', line_end + 1);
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

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The expressions of canonical text, each whole, in order.
std::vector<std::string> canonical_expressions(const std::string &text) {
  std::vector<std::string> items;
  size_t start = 0, i = 0, depth = 0;
  bool hint = false;  // inside "[...]": the atom after it belongs to the same item
  while (i < text.size()) {
    char c = text[i];
    if (c == '(' && !hint) {
      depth++;
      i++;
      continue;
    }
    if (c == '[' && !hint) {
      hint = true;
      i++;
      continue;
    }
    if (c == ']' && hint) {
      hint = false;
      i++;
      continue;
    }
    if (c == ')' && depth && !hint) {
      depth--;
      i++;
    } else if (is_digit(c)) {
      uint64_t length = 0;
      for (; i < text.size() && is_digit(text[i]) && length <= UINT32_MAX; i++)
        length = length * 10 + static_cast<uint64_t>(text[i] - '0');
      if (i == text.size() || text[i] != ':' || text.size() - i - 1 < length)
        fuzz_fail("canonical output: bad atom at %zu", i);
      i += 1 + length;
      if (hint) continue;
    } else {
      fuzz_fail("canonical output: unexpected byte at %zu", i);
    }
    if (depth == 0 && !hint) {
      items.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  if (depth || hint) fuzz_fail("canonical output: unfinished expression");
  return items;
}

// The expressions of advanced output, each with the line feed that ends it:
// an item starts a line at column 0, its continuation lines are indented.
// Top-level comments, lines of their own starting with ';', are left out.
std::vector<std::string> advanced_expressions(const std::string &text) {
  std::vector<std::string> items;
  if (!text.empty() && text.back() != '\n') fuzz_fail("advanced output: no final line feed");
  size_t start = 0;
  while (start < text.size()) {
    if (text[start] == ' ' || text[start] == '\n')
      fuzz_fail("advanced output: an item starts with white space");
    size_t end = text.find('\n', start) + 1;
    while (end < text.size() && text[end] == ' ') end = text.find('\n', end) + 1;
    if (text[start] != ';') items.push_back(text.substr(start, end - start));
    start = end;
  }
  return items;
}

// The blocks of transport output, each with its line feed.
std::vector<std::string> transport_items(const std::string &text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("}\n", start);
    if (text[start] != '{' || end == std::string::npos)
      fuzz_fail("transport output: not a run of blocks");
    items.push_back(text.substr(start, end + 2 - start));
    start = end + 2;
  }
  return items;
}

// Digest lines as the writer breaks them: max(width, 10) digits a line, or
// one line with width 0.
std::string digest_line(const std::string &text, uint32_t width) {
  uint8_t ctx[512], digest[20], hex[40];
  corvane_sha1.init(ctx);
  corvane_sha1.update(ctx, text.size(), reinterpret_cast<const uint8_t *>(text.data()));
  corvane_sha1.digest(ctx, sizeof digest, digest);
  corvane_base16_encode_update(hex, sizeof digest, digest);
  size_t per_line = width == 0 ? sizeof hex : std::max<size_t>(width, 10);
  std::string lines;
  for (size_t at = 0; at < sizeof hex; at += per_line) {
    lines.append(reinterpret_cast<char *>(hex) + at, std::min(per_line, sizeof hex - at));
    lines += '\n';
  }
  return lines;
}

// The digests of `items` with the final line feed of each left out when
// `ended` is set.
void check_digests(const Syntax &hashed, const Result &digests,
                   const std::vector<std::string> &items, bool ended) {
  std::string expected;
  for (const std::string &item : items)
    expected += digest_line(ended ? item.substr(0, item.size() - 1) : item, hashed.width);
  if (digests.text != expected) fuzz_fail("%s: not one digest line per expression", hashed.name);
}

struct Node {
  bool list;
  std::vector<Node> elements;
  bool hinted;
  std::string hint, bytes;
};

// The token characters of the manual page: letters, digits and * + - . / : = _.
bool is_token_char(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && strchr("*+-./:=_", c));
}

std::string choose_bytes(fuzz_choices &in) {
  uint8_t head = in.next();
  size_t length = head % 16 == 15 ? in.next() : head % 16;
  std::string bytes;
  // Half the atoms of token characters only, so that tokens come up.
  static const char kToken[] = "abcxyzABZ0189*+-./:=_";
  for (size_t i = 0; i < length; i++) {
    uint8_t c = in.next();
    bytes += head & 0x80 ? kToken[c % (sizeof kToken - 1)] : static_cast<char>(c);
  }
  return bytes;
}

Node choose_tree(fuzz_choices &in, int depth) {
  Node n{};
  uint8_t kind = in.next();
  if (depth < 6 && kind % 4 == 0) {
    n.list = true;
    for (int count = in.next() % 6; count > 0; count--)
      n.elements.push_back(choose_tree(in, depth + 1));
    return n;
  }
  n.hinted = kind & 0x40;
  if (n.hinted) n.hint = choose_bytes(in);
  n.bytes = choose_bytes(in);
  return n;
}

std::string decimal(size_t n) {
  return std::to_string(n);
}

std::string canonical_of(const Node &n) {
  if (n.list) {
    std::string s = "(";
    for (const Node &e : n.elements) s += canonical_of(e);
    return s + ")";
  }
  std::string s;
  if (n.hinted) s += "[" + decimal(n.hint.size()) + ":" + n.hint + "]";
  return s + decimal(n.bytes.size()) + ":" + n.bytes;
}

std::string text_of(const std::vector<uint8_t> &v) {
  return std::string(v.begin(), v.end());
}

std::vector<uint8_t> bytes_of(const std::string &s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// White space between items: at least one character, so that no two items
// run together, and now and then a comment ending its line.
std::string space(fuzz_choices &in, bool comments) {
  uint8_t c = in.next();
  std::string s(1, " \t\r\n"[c % 4]);
  for (int k = (c >> 2) % 4; k > 0; k--) s += " \t\r\n"[(c >> k) % 4];
  if (comments && (c & 0x80)) {
    s += ";";
    for (int k = in.next() % 8; k > 0; k--) {
      char b = static_cast<char>(in.next());
      s += b == '\n' ? ' ' : b;
    }
    s += "\n";
  }
  return s;
}

// Line breaks and spaces put into coded text, which the decoders skip.
std::string broken(const std::string &text, fuzz_choices &in) {
  std::string s;
  uint8_t every = in.next() % 8 + 1;
  for (size_t i = 0; i < text.size(); i++) {
    if (i && i % every == 0) s += "\r\n \t"[in.next() % 4];
    s += text[i];
  }
  return s;
}

// One byte in a quoted string: as itself where the syntax lets it stand, or
// by one of the escapes the manual page lists, with now and then a line
// continuation before it.
std::string quoted_byte(uint8_t b, fuzz_choices &in) {
  static const char kHex[] = "0123456789abcdefABCDEF";
  std::string s;
  uint8_t how = in.next();
  switch (how % 8) {
    case 0:
      s = "\\x";
      s += kHex[b >> 4];
      s += b % 16 < 10 ? kHex[b % 16] : kHex[b % 16 + (how & 0x10 ? 6 : 0)];
      break;
    case 1:
      s = "\\";
      s += static_cast<char>('0' + (b >> 6));
      s += static_cast<char>('0' + (b >> 3) % 8);
      s += static_cast<char>('0' + b % 8);
      break;
    case 2: {
      const char *named = strchr("\bb\tt\nn\ff\rr", b);
      if (b && named && (named - "\bb\tt\nn\ff\rr") % 2 == 0) {
        s = "\\";
        s += named[1];
        break;
      }
      // A backslash before a character with no escape of its own.
      if (!strchr("btnfrxo01234567\n\r", b) && b) {
        s = "\\";
        s += static_cast<char>(b);
        break;
      }
      [[fallthrough]];
    }
    default:
      if (b == '"' || b == '\\') {
        s = "\\";
        s += static_cast<char>(b);
      } else {
        s = static_cast<char>(b);
      }
  }
  if (how & 0x80) {
    // A single line break swallows its partner after it: then both.
    const char *breaks[] = {"\\\n", "\\\r", "\\\r\n", "\\\n\r"};
    int k = (how >> 5) % 4;
    if (k == 0 && s[0] == '\r') k = 3;
    if (k == 1 && s[0] == '\n') k = 2;
    s = breaks[k] + s;
  }
  return s;
}

std::string advanced_atom(const std::string &bytes, fuzz_choices &in) {
  uint8_t form = in.next();
  const std::string length = form & 0x08 ? decimal(bytes.size()) : "";
  switch (form % 5) {
    case 0: {  // a token, where the bytes make one
      bool token = !bytes.empty() && !(bytes[0] >= '0' && bytes[0] <= '9');
      for (char c : bytes) token = token && is_token_char(static_cast<uint8_t>(c));
      if (token) return bytes;
      break;
    }
    case 1: {
      std::string s = length + "\"";
      for (char c : bytes) s += quoted_byte(static_cast<uint8_t>(c), in);
      return s + "\"";
    }
    case 2: {
      std::string hex = text_of(armor_reference::base16_encode(bytes_of(bytes)));
      if (form & 0x10)
        for (char &c : hex) c = static_cast<char>(toupper(c));
      return length + "#" + broken(hex, in) + "#";
    }
    case 3:
      return length + "|" + broken(text_of(armor_reference::base64_encode(bytes_of(bytes))), in) +
             "|";
  }
  return decimal(bytes.size()) + ":" + bytes;
}

std::string advanced_of(const Node &n, fuzz_choices &in) {
  uint8_t how = in.next();
  if (how % 8 == 0) {  // a transport block: the canonical form in base64
    return "{" + broken(text_of(armor_reference::base64_encode(bytes_of(canonical_of(n)))), in) +
           "}";
  }
  if (n.list) {
    std::string s = "(";
    if (how & 0x10) s += space(in, true);
    for (size_t i = 0; i < n.elements.size(); i++) {
      if (i) s += space(in, true);
      s += advanced_of(n.elements[i], in);
    }
    if (how & 0x20) s += space(in, true);
    return s + ")";
  }
  std::string s;
  if (n.hinted) {
    s += "[";
    if (how & 0x10) s += space(in, false);
    s += advanced_atom(n.hint, in);
    if (how & 0x20) s += space(in, false);
    s += "]";
    if (how & 0x40) s += space(in, false);
  }
  return s + advanced_atom(n.bytes, in);
}

// The oracles on one input text; the canonical output when it is accepted.
Result check_text(const uint8_t *data, size_t size) {
  Result canonical = convert(kCanonical, data, size);
  const Syntax *others[] = {&kAdvanced,     &kHex,     &kTransport,    &kHash,
                            &kHashAdvanced, &kHashHex, &kHashTransport};
  constexpr int kOthers = sizeof others / sizeof others[0];
  Result results[kOthers];
  for (int i = 0; i < kOthers; i++) {
    results[i] = convert(*others[i], data, size);
    if (results[i].ok != canonical.ok || results[i].message != canonical.message) {
      fuzz_fail("canonical and %s conversions disagree: \"%s\" and \"%s\"", others[i]->name,
                canonical.message.c_str(), results[i].message.c_str());
    }
  }
  if (!canonical.ok) return canonical;
  const Result &advanced = results[0], &hex = results[1], &transport = results[2];

  std::vector<std::string> expressions = canonical_expressions(canonical.text);
  for (int i = 0; i < 3; i++) {
    check_reads_back(*others[i], results[i], kCanonical, canonical.text);
    check_reads_back(*others[i], results[i], *others[i], results[i].text);
  }
  std::vector<std::string> advanced_items = advanced_expressions(advanced.text);
  std::vector<std::string> hex_items = advanced_expressions(hex.text);
  std::vector<std::string> blocks = transport_items(transport.text);
  if (advanced_items.size() != expressions.size() || hex_items.size() != expressions.size() ||
      blocks.size() != expressions.size())
    fuzz_fail("outputs hold different numbers of expressions");

  check_digests(kHash, results[3], expressions, false);
  check_digests(kHashAdvanced, results[4], advanced_items, true);
  check_digests(kHashHex, results[5], hex_items, true);
  check_digests(kHashTransport, results[6], blocks, true);
  return canonical;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (corvane_sha1.context_size > 512) fuzz_fail("sha1 context too large");
  check_text(data, size);

  // The tree the same bytes choose, one to three expressions.
  fuzz_choices in{data, size};
  std::string text, expected;
  for (int count = in.next() % 3; count >= 0; count--) {
    Node tree = choose_tree(in, 0);
    text += advanced_of(tree, in) + space(in, true);
    expected += canonical_of(tree);
  }
  Result canonical = check_text(reinterpret_cast<const uint8_t *>(text.data()), text.size());
  if (!canonical.ok) fuzz_fail("a rendered tree refused: %s", canonical.message.c_str());
  if (canonical.text != expected) fuzz_fail("a rendered tree reads as another");
  return 0;
}
