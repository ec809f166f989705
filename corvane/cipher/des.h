// SPDX-License-Identifier: MIT
// DES (FIPS 46-3) and triple DES in EDE form with three keys (SP 800-67),
// with CBC. Constant time: the S-boxes are read by scanning every entry
// under a mask, and the permutations move bits at fixed places. The parity
// bits of the keys are ignored.
#ifndef CORVANE_CIPHER_DES_H
#define CORVANE_CIPHER_DES_H

#include <cstddef>
#include <cstdint>

#define CORVANE_DES_BLOCK_SIZE 8
#define CORVANE_DES_KEY_SIZE 8
#define CORVANE_DES3_KEY_SIZE 24

// The sixteen round keys, each as eight 6-bit groups. The destructor wipes them.
struct corvane_des_ctx {
  uint8_t subkeys[16][8];
  ~corvane_des_ctx();
};

// Three keys: encryption is E(k3, D(k2, E(k1, x))).
struct corvane_des3_ctx {
  corvane_des_ctx keys[3];
};

void corvane_des_set_key(corvane_des_ctx *ctx, const uint8_t key[CORVANE_DES_KEY_SIZE]);
void corvane_des_encrypt_blocks(const corvane_des_ctx *ctx, size_t count, uint8_t *dst,
                                const uint8_t *src);
void corvane_des_decrypt_blocks(const corvane_des_ctx *ctx, size_t count, uint8_t *dst,
                                const uint8_t *src);

void corvane_des3_set_key(corvane_des3_ctx *ctx, const uint8_t key[CORVANE_DES3_KEY_SIZE]);
void corvane_des3_encrypt_blocks(const corvane_des3_ctx *ctx, size_t count, uint8_t *dst,
                                 const uint8_t *src);
void corvane_des3_decrypt_blocks(const corvane_des3_ctx *ctx, size_t count, uint8_t *dst,
                                 const uint8_t *src);

// CBC over `length` bytes, a multiple of 8 (a last partial block is left
// alone); iv comes back as the last ciphertext block. dst may equal src.
void corvane_des3_cbc_encrypt(const corvane_des3_ctx *ctx, uint8_t iv[8], size_t length,
                              uint8_t *dst, const uint8_t *src);
void corvane_des3_cbc_decrypt(const corvane_des3_ctx *ctx, uint8_t iv[8], size_t length,
                              uint8_t *dst, const uint8_t *src);

#endif
