// SPDX-License-Identifier: MIT
// The constant-time base64 decoder: RFC 4648's vectors, and the same
// verdict and bytes as the table-driven decoder on every single byte value
// and on the padding, white-space and error cases.
#include "corvane/armor/base64_secret.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fields are compared as a pair, so two decoders agree only when both the verdict and the
// output match.
struct Decoded {
  int ok;
  std::string bytes;
  bool operator==(const Decoded &) const = default;
};

// Runs either decoder between the same init and final calls, so any difference in the result comes
// from the update step.
Decoded decode(const std::string &text, bool secret) {
  corvane_base64_decode_ctx ctx;
  corvane_base64_decode_init(&ctx);
  std::string out(text.size() + 1, '\0');
  size_t produced = 0;
  auto *in = reinterpret_cast<const uint8_t *>(text.data());
  auto *o = reinterpret_cast<uint8_t *>(out.data());
  int ok = secret ? corvane_base64_decode_secret_update(&ctx, &produced, o, text.size(), in)
                  : corvane_base64_decode_update(&ctx, &produced, o, text.size(), in);
  // Final runs only when update succeeded. The && also turns any nonzero verdict into 1, so
  // results compare equal to Decoded{1, ...} and to each other.
  ok = ok && corvane_base64_decode_final(&ctx);
  out.resize(produced);
  // A refused text yields no bytes, so whatever a decoder wrote before it met the error is not
  // compared.
  return {ok, ok ? out : ""};
}

}  // namespace

TEST(Base64Secret, Rfc4648Vectors) {
  const std::pair<const char *, const char *> vectors[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
  };
  for (const auto &[text, bytes] : vectors)
    EXPECT_EQ(decode(text, true), (Decoded{1, bytes})) << text;
}

TEST(Base64Secret, AgreesWithTheTableDecoder) {
  std::vector<std::string> cases = {
      "Zm9v\nYmFy\n",
      " Zm 9v\tYg =\r\n= ",
      "Zg=",
      "Zg===",
      "Z===",
      "Zm9vYg==Zg==",
      "Zm9v=",
      "Zm9vY",
      "Zm9v Y",
      "+/+/",
      "AAAA////",
      "Zm9v*mFy",
      "=",
      "Zm9vYmE=\n",
      "Zm9vYmE=x",
  };
  // Each byte value stands once as the last character of a group and once just before a padding
  // character. For '=' these give "Zm9=" and "Zm==", which are both complete groups.
  for (int c = 0; c < 256; c++) {
    cases.push_back(std::string("Zm9") + char(c));
    cases.push_back(std::string("Zm") + char(c) + "=");
  }
  for (const std::string &text : cases) EXPECT_EQ(decode(text, true), decode(text, false)) << text;
}
