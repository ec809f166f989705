// SPDX-License-Identifier: MIT
// OpenSSH private key files cut short anywhere, and with every byte of
// their framing changed: never read as keys, and never past their end.
#include "ostrand/openssh.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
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

// A cut anywhere leaves a string running past the end: the file's own
// structure is refused, whatever the cut falls in.
TEST(OpenSsh, EveryShorterPrefixIsRefused) {
  for (const char *name : {"ed25519-py-openssh.pem", "many-openssh.pem"}) {
    std::vector<uint8_t> bytes = openssh_bytes(name);
    uint32_t count;
    ASSERT_EQ(read_status(bytes, &count), CORVANE_KEY_OK) << name;
    EXPECT_EQ(count, std::string(name) == "many-openssh.pem" ? 6u : 1u);
    for (size_t length = 0; length < bytes.size(); length++) {
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
      EXPECT_EQ(read_status(prefix), CORVANE_KEY_INVALID_OBJECT) << name << " cut to " << length;
    }
  }
}

namespace {

// The parts of a one-key Ed25519 file, in order, with the refusal a
// changed bit in each gives; lengths (kLength) may give any refusal.
enum Refusal { kLength, kObject, kEncrypted, kAlgorithm, kPoint, kMismatch, kCheck, kPadding };

std::vector<Refusal> refusals_by_byte(const std::vector<uint8_t> &bytes) {
  std::vector<Refusal> by_byte;
  auto part = [&](size_t n, Refusal r) { by_byte.insert(by_byte.end(), n, r); };
  auto length_at = [&](size_t at) {
    return size_t{bytes[at]} << 24 | size_t{bytes[at + 1]} << 16 | size_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
  };
  // A string: its length, then its bytes.
  auto string = [&](Refusal r) {
    size_t n = length_at(by_byte.size());
    part(4, kLength);
    part(n, r);
  };
  part(15, kObject);   // "openssh-key-v1\0"
  string(kEncrypted);  // cipher "none"
  string(kObject);     // kdf "none"
  string(kObject);     // kdf options, empty
  part(4, kObject);    // key count 1
  part(4, kLength);    // the public key blob:
  string(kAlgorithm);  //   type
  string(kPoint);      //   public key
  part(4, kLength);    // the private section:
  part(8, kCheck);     //   check numbers
  string(kAlgorithm);  //   type
  string(kMismatch);   //   public key
  part(4, kLength);    //   seed and public key
  part(64, kMismatch);
  part(4, kLength);  //   comment, empty
  part(bytes.size() - by_byte.size(), kPadding);
  return by_byte;
}

bool refuses(Refusal expected, int status) {
  switch (expected) {
    case kLength:
      return status != CORVANE_KEY_OK;
    case kObject:
      return status == CORVANE_KEY_INVALID_OBJECT;
    case kEncrypted:
      // Another cipher name is none that is read.
      return status == CORVANE_KEY_UNSUPPORTED_ENCRYPTION;
    case kAlgorithm:
      return status == CORVANE_KEY_UNSUPPORTED_ALGORITHM;
    case kPoint:
      // The changed point may still be one of the curve, but not the key's.
      return status == CORVANE_KEY_INVALID_POINT || status == CORVANE_KEY_MISMATCH;
    case kMismatch:
      return status == CORVANE_KEY_MISMATCH;
    case kCheck:
      return status == CORVANE_KEY_BAD_CHECK;
    case kPadding:
      return status == CORVANE_KEY_BAD_PADDING;
  }
  return false;
}

}  // namespace

// The fixture's key has an empty comment, so every byte is header, check
// number, key or padding: changing any bit of any byte is refused, for
// what that byte is.
TEST(OpenSsh, EveryChangedBitIsRefused) {
  std::vector<uint8_t> bytes = openssh_bytes("ed25519-py-openssh.pem");
  std::vector<Refusal> expected = refusals_by_byte(bytes);
  ASSERT_EQ(expected.size(), bytes.size());
  ASSERT_EQ(expected.back(), kPadding);
  for (size_t at = 0; at < bytes.size(); at++) {
    for (int bit = 0; bit < 8; bit++) {
      std::vector<uint8_t> changed(bytes);
      changed[at] ^= static_cast<uint8_t>(1 << bit);
      int status = read_status(changed);
      EXPECT_TRUE(refuses(expected[at], status))
          << "byte " << at << " bit " << bit << ": part " << expected[at] << ", status " << status;
    }
  }
}

namespace {

void put_u32(std::vector<uint8_t> *out, size_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(n >> shift));
}

void put_string(std::vector<uint8_t> *out, const uint8_t *data, size_t n) {
  put_u32(out, n);
  out->insert(out->end(), data, data + n);
}

// The fixture's one Ed25519 key `count` times in one file.
std::vector<uint8_t> many_keys(uint32_t count) {
  std::vector<uint8_t> one = openssh_bytes("ed25519-py-openssh.pem");
  auto u32 = [&](size_t at) {
    return size_t{one[at]} << 24 | size_t{one[at + 1]} << 16 | size_t{one[at + 2]} << 8 |
           one[at + 3];
  };
  size_t at = 15;                                 // after the magic
  for (int k = 0; k < 3; k++) at += 4 + u32(at);  // cipher, kdf, options
  std::vector<uint8_t> file(one.begin(), one.begin() + static_cast<long>(at));
  at += 4;  // the count, 1
  size_t blob_length = u32(at);
  const uint8_t *blob = &one[at + 4];
  at += 4 + blob_length + 4;  // to the private section's contents
  // Check numbers, then the key: type, public key, seed and public key,
  // and the empty comment.
  const uint8_t *check = &one[at], *key = &one[at + 8];
  size_t key_length = 4 + 11 + 4 + 32 + 4 + 64 + 4;
  put_u32(&file, count);
  for (uint32_t k = 0; k < count; k++) put_string(&file, blob, blob_length);
  std::vector<uint8_t> section(check, check + 8);
  for (uint32_t k = 0; k < count; k++) section.insert(section.end(), key, key + key_length);
  for (uint8_t pad = 1; section.size() % 8; pad++) section.push_back(pad);
  put_string(&file, section.data(), section.size());
  return file;
}

}  // namespace

// The list of a file's keys grows as they are read; when memory for it runs
// out the result says so, not that the file is malformed.
TEST(OpenSsh, ExhaustedMemoryForTheKeyList) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits cannot apply under ASan";
  uint32_t count = static_cast<uint32_t>((4 << 20) / sizeof(corvane_key)) + 1;
  std::vector<uint8_t> bytes = many_keys(count);
  ASSERT_EQ(read_status(many_keys(5)), CORVANE_KEY_OK);
  Outcome o = run_child([&] {
    // The address space in use now, and 1 MiB more: the list needs 4.
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0;
    if (!f || fscanf(f, "%ld", &pages) != 1) return 2;
    fclose(f);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages * 4096 + (1 << 20));
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    corvane_key *keys, failed;
    uint32_t n;
    corvane_key_init(&failed);
    int status =
        corvane_openssh_private_keys_from_bytes(&keys, &n, &failed, bytes.size(), bytes.data());
    return status == CORVANE_KEY_NO_MEMORY ? 0 : 10 + status;
  });
  EXPECT_EQ(o.status, 0) << o;
}
