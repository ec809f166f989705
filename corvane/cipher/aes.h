// SPDX-License-Identifier: MIT
// AES-128, AES-192 and AES-256 (FIPS 197): the key schedule and the block
// function over whole blocks. The modes are in aes_modes.h. Both forms (the
// portable one and AES-NI, chosen in aes.cpp) run in constant time: no
// branch and no memory index depends on the key or the data.
#ifndef CORVANE_CIPHER_AES_H
#define CORVANE_CIPHER_AES_H

#include <cstddef>
#include <cstdint>
#include <span>

#define CORVANE_AES_BLOCK_SIZE 16
#define CORVANE_AES_MAX_ROUNDS 14

// The expanded key. `enc` holds the round keys in the order encryption uses
// them; `dec` the equivalent inverse cipher's (reversed, InvMixColumns
// applied to the inner ones), which the AES-NI form decrypts with. The
// destructor wipes both.
struct corvane_aes_ctx {
  unsigned rounds = 0;  // 10, 12 or 14
  alignas(16) uint8_t enc[(CORVANE_AES_MAX_ROUNDS + 1) * 16];
  alignas(16) uint8_t dec[(CORVANE_AES_MAX_ROUNDS + 1) * 16];
  ~corvane_aes_ctx();
};

// Expands a 16-, 24- or 32-byte key. Returns 0, setting nothing, for any
// other length.
int corvane_aes_set_key(corvane_aes_ctx *ctx, std::span<const uint8_t> key);

// Wipes the expanded key (the destructor does it too).
void corvane_aes_clear(corvane_aes_ctx *ctx);

// Encrypts or decrypts `count` independent blocks (the bare block function,
// for the modes and the tests). dst may equal src.
void corvane_aes_encrypt_blocks(const corvane_aes_ctx *ctx, size_t count, uint8_t *dst,
                                const uint8_t *src);
void corvane_aes_decrypt_blocks(const corvane_aes_ctx *ctx, size_t count, uint8_t *dst,
                                const uint8_t *src);

#endif
