// SPDX-License-Identifier: MIT
// AES modes: CBC (SP 800-38A; no padding inside the mode), CTR with a
// 128-bit big-endian counter (SP 800-38A, and SSH's aes*-ctr), and GCM
// (SP 800-38D). Each goes through the AES form chosen at run time.
#ifndef CORVANE_CIPHER_AES_MODES_H
#define CORVANE_CIPHER_AES_MODES_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/cipher/aes.h"

#define CORVANE_GCM_TAG_SIZE 16

// CBC over `length` bytes, a multiple of 16 (a last partial block is left
// alone). iv comes back as the last ciphertext block, so that a message can
// go through in several calls. dst may equal src.
void corvane_aes_cbc_encrypt(const corvane_aes_ctx *ctx, uint8_t iv[16], size_t length,
                             uint8_t *dst, const uint8_t *src);
void corvane_aes_cbc_decrypt(const corvane_aes_ctx *ctx, uint8_t iv[16], size_t length,
                             uint8_t *dst, const uint8_t *src);

// PKCS#7 padding of a decrypted message of `length` bytes (a nonzero
// multiple of block_size, at most 255): the padding's length, or 0 when the
// padding is malformed. Runs in constant time in the data; the caller should
// still not tell a bad padding from other failures.
size_t corvane_pkcs7_padding(const uint8_t *data, size_t length, size_t block_size);

// CTR: encrypts or decrypts (the same operation) `length` bytes. counter
// advances by one per block begun, so a call that ends inside a block ends
// the stream. dst may equal src.
void corvane_aes_ctr_crypt(const corvane_aes_ctx *ctx, uint8_t counter[16], size_t length,
                           uint8_t *dst, const uint8_t *src);

// GCM with a 16-byte tag. iv may have any nonzero length (12 bytes is the
// usual and fastest); a message holds at most 2^36 - 32 bytes. Return 1, or
// 0 for an empty iv or an overlong message.
int corvane_aes_gcm_encrypt(const corvane_aes_ctx *ctx, std::span<const uint8_t> iv,
                            std::span<const uint8_t> aad, size_t length, uint8_t *dst,
                            const uint8_t *src, uint8_t tag[CORVANE_GCM_TAG_SIZE]);
// Checks the tag in constant time: returns 1 with dst decrypted, or 0 with
// dst zeroed when the tag does not match (dst untouched when the arguments
// are refused as above). No plaintext of a forged message comes out.
int corvane_aes_gcm_decrypt(const corvane_aes_ctx *ctx, std::span<const uint8_t> iv,
                            std::span<const uint8_t> aad, size_t length, uint8_t *dst,
                            const uint8_t *src, const uint8_t tag[CORVANE_GCM_TAG_SIZE]);

#endif
