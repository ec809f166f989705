// SPDX-License-Identifier: MIT
// OpenSSH private key files cut short anywhere, and with every byte of
// their framing changed: never read as keys, and never past their end.
#include "ostrand/openssh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/armor/base64.h"
#include "tests/harness.h"

namespace {

// The binary contents of a fixture's PEM block.
std::vector<uint8_t> openssh_bytes(const std::string &name) {
  std::string text = read_file(data_path("keys/curves/" + name));
  size_t begin = text.find('\n') + 1, end = text.rfind("-----END");
  std::vector<uint8_t> bytes(end - begin);
  corvane_base64_decode_ctx ctx;
  corvane_base64_decode_init(&ctx);
  size_t produced = 0;
  EXPECT_TRUE(corvane_base64_decode_update(&ctx, &produced, bytes.data(), end - begin,
                                           reinterpret_cast<const uint8_t *>(text.data()) + begin));
  bytes.resize(produced);
  return bytes;
}

// The status of reading the bytes, each in an allocation of its own size so
// that a read past them is caught under the sanitizers.
int read_status(const std::vector<uint8_t> &bytes, uint32_t *count = nullptr) {
  std::vector<uint8_t> copy(bytes);
  corvane_key *keys, failed;
  uint32_t n = 0;
  corvane_key_init(&failed);
  int status =
      corvane_openssh_private_keys_from_bytes(&keys, &n, &failed, copy.size(), copy.data());
  if (status == CORVANE_KEY_OK) corvane_openssh_keys_free(keys, n);
  if (count) *count = n;
  return status;
}

}  // namespace

TEST(OpenSsh, EveryShorterPrefixIsRefused) {
  for (const char *name : {"ed25519-py-openssh.pem", "many-openssh.pem"}) {
    std::vector<uint8_t> bytes = openssh_bytes(name);
    uint32_t count;
    ASSERT_EQ(read_status(bytes, &count), CORVANE_KEY_OK) << name;
    EXPECT_EQ(count, std::string(name) == "many-openssh.pem" ? 6u : 1u);
    for (size_t length = 0; length < bytes.size(); length++) {
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
      EXPECT_NE(read_status(prefix), CORVANE_KEY_OK) << name << " cut to " << length;
    }
  }
}

// The fixture's key has an empty comment, so every byte is header, check
// number, key or padding: changing any bit of any byte is refused.
TEST(OpenSsh, EveryChangedBitIsRefused) {
  std::vector<uint8_t> bytes = openssh_bytes("ed25519-py-openssh.pem");
  for (size_t at = 0; at < bytes.size(); at++) {
    for (int bit = 0; bit < 8; bit++) {
      std::vector<uint8_t> changed(bytes);
      changed[at] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_NE(read_status(changed), CORVANE_KEY_OK) << "byte " << at << " bit " << bit;
    }
  }
}
