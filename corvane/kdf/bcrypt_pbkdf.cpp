// SPDX-License-Identifier: MIT
// bcrypt_pbkdf: for block b, T_1 = bcrypt_hash(SHA512(P), SHA512(S || b)),
// T_i = bcrypt_hash(SHA512(P), SHA512(T_{i-1})), and the block is their XOR.
// Byte i of block b goes to key[i * stride + b - 1], so that every block
// counts in every part of the key. bcrypt_hash encrypts a fixed 32-byte text
// 64 times under an Eksblowfish state keyed by both digests.
#include "corvane/kdf/bcrypt_pbkdf.h"

#include "corvane/endian.h"
#include "corvane/hash/sha512.h"
#include "corvane/kdf/blowfish.h"
#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"

namespace {

constexpr size_t hash_size = 32;

void bcrypt_hash(const uint8_t pass_digest[CORVANE_SHA512_DIGEST_SIZE],
                 const uint8_t salt_digest[CORVANE_SHA512_DIGEST_SIZE], uint8_t out[hash_size]) {
  // The array has one byte more than hash_size because the literal's 32 characters bring a
  // terminating zero, which C++ will not let an array drop; only the first 32 bytes are read.
  static const uint8_t text[hash_size + 1] = "OxychromaticBlowfishSwatDynamite";
  std::span<const uint8_t> pass{pass_digest, CORVANE_SHA512_DIGEST_SIZE},
      salt{salt_digest, CORVANE_SHA512_DIGEST_SIZE};
  corvane_blowfish_ctx state;
  corvane_blowfish_init(&state);
  // The one expansion that mixes in both digests; the 64 pairs below then alternate salt and
  // passphrase. Each expansion works on the state the last one left, so changing their order
  // changes every derived key.
  corvane_blowfish_expand(&state, salt, pass);
  for (int i = 0; i < 64; i++) {
    corvane_blowfish_expand0(&state, salt);
    corvane_blowfish_expand0(&state, pass);
  }
  uint32_t words[hash_size / 4];
  for (size_t i = 0; i < hash_size / 4; i++) words[i] = corvane_load32_be(text + 4 * i);
  // Each pair of words is encrypted 64 times in place, with no chaining between pairs.
  for (int i = 0; i < 64; i++)
    for (size_t j = 0; j < hash_size / 4; j += 2)
      corvane_blowfish_encrypt_words(&state, &words[j], &words[j + 1]);
  // Stored little-endian although loaded big-endian: the output format depends on this asymmetry.
  for (size_t i = 0; i < hash_size / 4; i++) corvane_store32_le(out + 4 * i, words[i]);
  corvane_wipe(words, sizeof words);
}

}  // namespace

int corvane_bcrypt_pbkdf(std::span<const uint8_t> passphrase, std::span<const uint8_t> salt,
                         uint32_t rounds, std::span<uint8_t> key) {
  // An empty key must stop here, since it would make stride 0 and the next division a division by
  // zero.
  if (rounds == 0 || key.empty() || key.size() > CORVANE_BCRYPT_PBKDF_MAX_KEY) return 0;
  // Rounded up, stride is the number of blocks and per_block the most bytes one block gives: 65
  // bytes need 3 blocks of up to 22.
  const size_t stride = (key.size() + hash_size - 1) / hash_size;
  const size_t per_block = (key.size() + stride - 1) / stride;
  corvane_sha512_ctx sha;
  uint8_t pass_digest[CORVANE_SHA512_DIGEST_SIZE], salt_digest[CORVANE_SHA512_DIGEST_SIZE];
  uint8_t t[hash_size], sum[hash_size];
  corvane_sha512_init(&sha);
  corvane_sha512_update(&sha, passphrase.size(), passphrase.data());
  // The digest call also re-initialises sha, so the hashes below start without another init.
  corvane_sha512_digest(&sha, sizeof pass_digest, pass_digest);
  for (size_t block = 1; block <= stride; block++) {
    uint8_t counter[4];
    corvane_store32_be(counter, uint32_t(block));
    corvane_sha512_update(&sha, salt.size(), salt.data());
    corvane_sha512_update(&sha, sizeof counter, counter);
    corvane_sha512_digest(&sha, sizeof salt_digest, salt_digest);
    bcrypt_hash(pass_digest, salt_digest, t);
    // T_1 starts the sum, so a single round skips the loop below.
    for (size_t i = 0; i < hash_size; i++) sum[i] = t[i];
    for (uint32_t round = 1; round < rounds; round++) {
      corvane_sha512_update(&sha, sizeof t, t);
      corvane_sha512_digest(&sha, sizeof salt_digest, salt_digest);
      bcrypt_hash(pass_digest, salt_digest, t);
      for (size_t i = 0; i < hash_size; i++) sum[i] ^= t[i];
    }
    for (size_t i = 0; i < per_block; i++) {
      size_t at = i * stride + block - 1;
      // The last row may be partial: with 65 bytes and stride 3, block 2 ends at index 64, while
      // block 3 would reach 65 and stops.
      if (at >= key.size()) break;
      key[at] = sum[i];
    }
  }
  corvane_wipe(pass_digest, sizeof pass_digest);
  corvane_wipe(salt_digest, sizeof salt_digest);
  corvane_wipe(t, sizeof t);
  corvane_wipe(sum, sizeof sum);
  corvane_wipe(&sha, sizeof sha);
  corvane_wipe_stack();
  return 1;
}
