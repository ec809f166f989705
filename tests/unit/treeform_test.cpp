// SPDX-License-Identifier: MIT
#include "tools/treeform.h"

#include <gtest/gtest.h>

#include "tests/harness.h"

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
        sexp_compound_token_init(&token);
        token.type = type;
        sexp_output output;
        sexp_output_init(&output, stdout, 72, 0);
        // Refused before the parser is asked for anything.
        sexp_walk walk;
        sexp_walk_init(&walk);
        sexp_transcribe_item(&walk, nullptr, &token, &output, mode, 0);
        return 0;
      });
      // In transport syntax the "{" is still held by the writer.
      EXPECT_EQ(o, (Outcome{"", message, 1})) << "token " << type;
    }
  }
}
