// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"
#include "tests/unit/memstream.h"
#include "tools/treeform/convert.h"

using namespace std::literals;

// The parser stops on these tokens itself; the walk refuses them all the same.
TEST(TranscribeItem, RefusesTokensThatEndNoItem) {
  const std::pair<sexp_token, std::string> cases[] = {
      {SEXP_TOKEN_CLOSE, "Unmatched end of list.\n"},
      {SEXP_TOKEN_EOF, "Unexpected end of file.\n"},
      {SEXP_TOKEN_CODING_END, "Unexpected end of coding.\n"},
  };
  for (const auto &[type, message] : cases) {
    for (sexp_mode mode : {SEXP_MODE_ADVANCED, SEXP_MODE_TRANSPORT}) {
      Outcome o = run_child([type, mode] {
        sexp_compound_token token;
        token.type = type;
        sexp_output output;
        sexp_output_init(&output, stdout, 72, 0);
        // Refused before the parser is asked for anything.
        sexp_walk walk;
        sexp_transcribe_item(&walk, nullptr, &token, &output, mode, 0);
        return 0;
      });
      // In transport syntax the "{" is still held by the writer.
      EXPECT_EQ(o, (Outcome{"", message, 1})) << "token " << type;
    }
  }
}

namespace {

// The driver's loop over `input`, read `read_size` bytes at a time, with its
// output on standard output and errors as the tool reports them.
Outcome convert(const std::string &input, sexp_mode mode, size_t read_size, size_t out_size) {
  return run_child([&] {
    LoadedInput loaded(input, read_size);
    sexp_parser parser;
    sexp_parse_init(&parser, &loaded.in, SEXP_MODE_ADVANCED);
    sexp_compound_token token;
    sexp_output output;
    sexp_output_init(&output, stdout, 72, 0);
    if (out_size < output.capacity) output.capacity = out_size;
    loaded.in.flush_output = [](void *o) {
      return sexp_output_flush(static_cast<sexp_output *>(o));
    };
    loaded.in.flush_context = &output;
    sexp_walk walk;
    for (sexp_parse(&parser, &token); token.type != SEXP_TOKEN_EOF; sexp_parse(&parser, &token)) {
      sexp_transcribe_item(&walk, &parser, &token, &output, mode, 0);
      if (mode != SEXP_MODE_CANONICAL) sexp_put_newline(&output, 0);
    }
    sexp_output_flush(&output);
  });
}

// Canonical text the input buffer holds whole is copied to the output as it
// stands; read a byte at a time it goes token by token. Both must give the
// same output, and the same error at the same place.
TEST(TranscribeItem, CanonicalTextSameWhateverTheBuffers) {
  const std::string big(70000, 'z');
  const std::string inputs[] = {
      "(1:a(2:bc()0:)3:def)(1:x)",
      "(3:key(1:n[4:text]5:hello)(1:e3:\x01\x00\x01))"s,
      "((((1:a))))(((1:b)))",
      "(5:" + std::string("a)(b:") + "(70000:" + big + ")1:y)",
      "(1:a b \"c\" #64# |ZQ==| (f))",  // advanced forms among canonical ones
      "(1:a{KDE6Yik=}1:c)",             // a transport block inside
      "(1:a 2:bc\n3:def)",
      // Errors the copy must leave to the reader, and errors after it.
      "(3:ab",
      "(1:a(01:a))",
      "(1:a4294967296:b)",
      "(1:a99999999999:b)",
      "(1:a)1:b))",
      "((1:a)))",
      "(1:a(2:b",
      "(1:a[1:b)",
      "(1:a5:ab",
  };
  for (const std::string &input : inputs) {
    for (sexp_mode mode : {SEXP_MODE_CANONICAL, SEXP_MODE_TRANSPORT}) {
      Outcome bytewise = convert(input, mode, kUnbuffered, 1);
      for (size_t read_size : {size_t{7}, kDefaultBuffer})
        for (size_t out_size : {size_t{5}, size_t{SIZE_MAX}})
          EXPECT_EQ(convert(input, mode, read_size, out_size), bytewise)
              << input.substr(0, 30) << " mode " << mode << " read " << read_size << " out "
              << out_size;
    }
  }
  // And the copy gives what the token-by-token walk gives.
  EXPECT_EQ(convert("(1:a(2:bc()0:)3:def)(1:x)", SEXP_MODE_CANONICAL, kDefaultBuffer, SIZE_MAX),
            (Outcome{"(1:a(2:bc()0:)3:def)(1:x)", "", 0}));
}

// An atom in a form without a length is refused as an input error as soon
// as it passes the limit, with the line that says where, before any of its
// expression is written: what came before goes out, and nothing after.
TEST(TranscribeItem, AtomPastTheLimitIsAnInputError) {
  const std::pair<std::string, uint64_t> forms[] = {
      {"abcdefghijklmnopq", 20},  // the 17th byte
      {"\"abcdefghijklmnopq\"", 21},
      {"#6162636465666768696a6b6c6d6e6f7071#", 38},  // the digit that ends it
      {"|YWJjZGVmZ2hpamtsbW5vcHE=|", 27},            // the character that ends it
  };
  const std::pair<sexp_mode, std::string> modes[] = {{SEXP_MODE_CANONICAL, "(1:a)"},
                                                     {SEXP_MODE_ADVANCED, "(a)\n"},
                                                     {SEXP_MODE_TRANSPORT, "{KDE6YSk=}\n"}};
  for (const auto &[form, at] : forms) {
    for (const auto &[mode, before] : modes) {
      Outcome o = run_child([&, mode = mode] {
        LoadedInput loaded("(a) " + form + " b", kDefaultBuffer);
        loaded.in.atom_limit = 16;
        sexp_parser parser;
        sexp_parse_init(&parser, &loaded.in, SEXP_MODE_ADVANCED);
        sexp_compound_token token;
        sexp_output output;
        sexp_output_init(&output, stdout, 72, 0);
        loaded.in.flush_output = [](void *o) {
          return sexp_output_flush(static_cast<sexp_output *>(o));
        };
        loaded.in.flush_context = &output;
        sexp_walk walk;
        conversion_options options = {mode, 0, 0, 0, 72, nullptr};
        for (sexp_parse(&parser, &token); token.type != SEXP_TOKEN_EOF; sexp_parse(&parser, &token))
          sexp_transcribe_top_item(&walk, &parser, &token, &output, &options);
        sexp_output_flush(&output);
      });
      EXPECT_EQ(o,
                (Outcome{before,
                         "Atom too long.\ntreeform: at line 1, column " + std::to_string(at + 1) +
                             " (byte " + std::to_string(at) + " of the input)\n",
                         1}))
          << form << " mode " << mode;
    }
  }
}

}  // namespace
