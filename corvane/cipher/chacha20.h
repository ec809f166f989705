// SPDX-License-Identifier: MIT
// ChaCha20 (RFC 8439): 256-bit key, 96-bit nonce, 32-bit block counter.
// Additions, rotations and xors only, so constant time by construction.
#ifndef CORVANE_CIPHER_CHACHA20_H
#define CORVANE_CIPHER_CHACHA20_H

#include <cstddef>
#include <cstdint>

#define CORVANE_CHACHA20_KEY_SIZE 32
#define CORVANE_CHACHA20_NONCE_SIZE 12
#define CORVANE_CHACHA20_BLOCK_SIZE 64

// The input block: constants, key, counter (word 12), nonce. The destructor
// wipes it.
struct corvane_chacha20_ctx {
  uint32_t state[16];
  ~corvane_chacha20_ctx();
};

void corvane_chacha20_init(corvane_chacha20_ctx *ctx, const uint8_t key[CORVANE_CHACHA20_KEY_SIZE],
                           const uint8_t nonce[CORVANE_CHACHA20_NONCE_SIZE], uint32_t counter);

// One block of key stream for the current counter, which is not advanced.
void corvane_chacha20_block(const corvane_chacha20_ctx *ctx,
                            uint8_t out[CORVANE_CHACHA20_BLOCK_SIZE]);

// Moves to the next block. Past block 2^32 - 1 the counter carries into the
// first nonce word, as in the original 64-bit-counter layout (OpenSSH's);
// RFC 8439 leaves that case undefined.
void corvane_chacha20_next(corvane_chacha20_ctx *ctx);

// Encrypts or decrypts `length` bytes; the counter advances by one per block
// begun, so a call that ends inside a block ends the stream. dst may equal src.
void corvane_chacha20_crypt(corvane_chacha20_ctx *ctx, size_t length, uint8_t *dst,
                            const uint8_t *src);

#endif
