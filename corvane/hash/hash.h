// SPDX-License-Identifier: MIT
// Hash descriptors: a name, sizes and init/update/digest, so that callers can
// choose an algorithm by name and drive it through one record.
#ifndef CORVANE_HASH_HASH_H
#define CORVANE_HASH_HASH_H

#include <cstddef>
#include <cstdint>

typedef void corvane_hash_init_func(void *ctx);
typedef void corvane_hash_update_func(void *ctx, size_t length, const uint8_t *data);
// Writes the first `length` bytes (at most the digest size) of the digest and
// leaves the context ready for a new message.
typedef void corvane_hash_digest_func(void *ctx, size_t length, uint8_t *digest);
// Starts a hash whose output length is a parameter with an output of `size`
// bytes, 1 to the digest size.
typedef void corvane_hash_init_size_func(void *ctx, unsigned size);

struct corvane_hash {
  const char *name;
  unsigned context_size;
  unsigned digest_size;
  unsigned block_size;
  corvane_hash_init_func *init;
  corvane_hash_update_func *update;
  corvane_hash_digest_func *digest;
  corvane_hash_init_size_func *init_size;  // null when the output length is fixed
};

extern const corvane_hash corvane_md5;
extern const corvane_hash corvane_sha1;
extern const corvane_hash corvane_sha224;
extern const corvane_hash corvane_sha256;
extern const corvane_hash corvane_sha384;
extern const corvane_hash corvane_sha512;
extern const corvane_hash corvane_sha512_224;
extern const corvane_hash corvane_sha512_256;
extern const corvane_hash corvane_sha3_224;
extern const corvane_hash corvane_sha3_256;
extern const corvane_hash corvane_sha3_384;
extern const corvane_hash corvane_sha3_512;
extern const corvane_hash corvane_blake2b;
extern const corvane_hash corvane_blake2s;
extern const corvane_hash corvane_ripemd160;
extern const corvane_hash corvane_blake3;

// Every descriptor offered, in a fixed order, ended by a null entry.
extern const corvane_hash *const corvane_hashes[];

// Largest digest of any descriptor, for callers that keep one on the stack.
// Contexts differ too much in size for one bound: callers allocate
// `context_size` bytes, or check it against their own bound.
#define CORVANE_HASH_MAX_DIGEST_SIZE 64

// The most bytes `digest` gives for `hash`: its digest size, but for an
// extendable-output function (blake3) more, up to
// CORVANE_HASH_MAX_OUTPUT_SIZE.
unsigned corvane_hash_max_length(const corvane_hash *hash);
#define CORVANE_HASH_MAX_OUTPUT_SIZE 65536

#endif
