// SPDX-License-Identifier: MIT
// The hash descriptors: each wraps one family's typed functions behind the
// untyped context pointer of corvane_hash.
#include "corvane/hash/blake2b.h"
#include "corvane/hash/blake2s.h"
#include "corvane/hash/blake3.h"
#include "corvane/hash/hash.h"
#include "corvane/hash/md5.h"
#include "corvane/hash/ripemd160.h"
#include "corvane/hash/sha1.h"
#include "corvane/hash/sha256.h"
#include "corvane/hash/sha3.h"
#include "corvane/hash/sha512.h"

// Turns the typed functions of the hash families into corvane_hash records that callers can drive
// without knowing the context type. The macro pastes the name into lambdas that cast the void
// pointer back to that hash's own context and forward the call; having no captures, they convert
// to the plain function pointers the record stores. The records are constant and the message state
// lives in the caller's context, so one record can serve several messages at once. The
// initialisers are positional and must follow the field order of corvane_hash.
#define CORVANE_HASH_DESCRIPTOR_WITH(name, NAME, init_size)                                \
  const corvane_hash corvane_##name = {                                                    \
      #name,                                                                               \
      sizeof(corvane_##name##_ctx),                                                        \
      CORVANE_##NAME##_DIGEST_SIZE,                                                        \
      CORVANE_##NAME##_BLOCK_SIZE,                                                         \
      [](void *ctx) { corvane_##name##_init(static_cast<corvane_##name##_ctx *>(ctx)); },  \
      [](void *ctx, size_t length, const uint8_t *data) {                                  \
        corvane_##name##_update(static_cast<corvane_##name##_ctx *>(ctx), length, data);   \
      },                                                                                   \
      [](void *ctx, size_t length, uint8_t *digest) {                                      \
        corvane_##name##_digest(static_cast<corvane_##name##_ctx *>(ctx), length, digest); \
      },                                                                                   \
      init_size,                                                                           \
  }

// blake3 comes through here too: a longer output is requested by the length passed to digest, not
// at init.
#define CORVANE_HASH_DESCRIPTOR(name, NAME) CORVANE_HASH_DESCRIPTOR_WITH(name, NAME, nullptr)

// A hash whose output length is a parameter.
#define CORVANE_SIZED_HASH_DESCRIPTOR(name, NAME)                               \
  CORVANE_HASH_DESCRIPTOR_WITH(name, NAME, [](void *ctx, unsigned size) {       \
    corvane_##name##_init_size(static_cast<corvane_##name##_ctx *>(ctx), size); \
  })

// Gives corvane_md5 the name "md5", digest size 16 and block size 64. The name is passed in both
// cases because the preprocessor cannot change case.
CORVANE_HASH_DESCRIPTOR(md5, MD5);
CORVANE_HASH_DESCRIPTOR(sha1, SHA1);
CORVANE_HASH_DESCRIPTOR(sha224, SHA224);
CORVANE_HASH_DESCRIPTOR(sha256, SHA256);
CORVANE_HASH_DESCRIPTOR(sha384, SHA384);
CORVANE_HASH_DESCRIPTOR(sha512, SHA512);
CORVANE_HASH_DESCRIPTOR(sha512_224, SHA512_224);
CORVANE_HASH_DESCRIPTOR(sha512_256, SHA512_256);
CORVANE_HASH_DESCRIPTOR(sha3_224, SHA3_224);
CORVANE_HASH_DESCRIPTOR(sha3_256, SHA3_256);
CORVANE_HASH_DESCRIPTOR(sha3_384, SHA3_384);
CORVANE_HASH_DESCRIPTOR(sha3_512, SHA3_512);
// The commas of the init_size lambda all sit inside parentheses; a bare one in its body would
// split the macro argument.
CORVANE_SIZED_HASH_DESCRIPTOR(blake2b, BLAKE2B);
CORVANE_SIZED_HASH_DESCRIPTOR(blake2s, BLAKE2S);
CORVANE_HASH_DESCRIPTOR(ripemd160, RIPEMD160);
CORVANE_HASH_DESCRIPTOR(blake3, BLAKE3);

// Code that walks this table stops at the null entry, so a new descriptor must go before it.
const corvane_hash *const corvane_hashes[] = {
    &corvane_md5,      &corvane_sha1,     &corvane_sha224,     &corvane_sha256,
    &corvane_sha384,   &corvane_sha512,   &corvane_sha512_224, &corvane_sha512_256,
    &corvane_sha3_224, &corvane_sha3_256, &corvane_sha3_384,   &corvane_sha3_512,
    &corvane_blake2b,  &corvane_blake2s,  &corvane_ripemd160,  &corvane_blake3,
    nullptr,
};

unsigned corvane_hash_max_length(const corvane_hash *hash) {
  // Compares addresses, not names: a copy of the blake3 record would get its plain digest size.
  return hash == &corvane_blake3 ? CORVANE_BLAKE3_MAX_OUTPUT : hash->digest_size;
}
