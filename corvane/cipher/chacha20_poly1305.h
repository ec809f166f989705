// SPDX-License-Identifier: MIT
// OpenSSH's chacha20-poly1305@openssh.com. The 64-byte key is two ChaCha20
// keys: the first 32 bytes key the payload stream, the second 32 the stream
// for the packet length. The nonce of both is the sequence number (64-bit
// big-endian, after a zero counter word in RFC 8439's layout). The Poly1305
// key is the first 32 bytes of the payload stream's block 0, the payload is
// encrypted from block 1, and the tag covers everything encrypted. Key files
// use sequence number 0 and no length part.
#ifndef CORVANE_CIPHER_CHACHA20_POLY1305_H
#define CORVANE_CIPHER_CHACHA20_POLY1305_H

#include <cstddef>
#include <cstdint>

#define CORVANE_CHACHAPOLY_OPENSSH_KEY_SIZE 64
#define CORVANE_CHACHAPOLY_OPENSSH_TAG_SIZE 16

// Encrypts `length` bytes, of which the first `length_part` (SSH's 4-byte
// packet length, or 0) go through the length stream, and writes the tag.
// dst may equal src.
void corvane_chachapoly_openssh_encrypt(const uint8_t key[CORVANE_CHACHAPOLY_OPENSSH_KEY_SIZE],
                                        uint64_t seq, size_t length_part, size_t length,
                                        uint8_t *dst, const uint8_t *src,
                                        uint8_t tag[CORVANE_CHACHAPOLY_OPENSSH_TAG_SIZE]);

// Checks the tag in constant time: returns 1 with dst decrypted, or 0 with
// dst zeroed, so that no plaintext of a forged message comes out.
int corvane_chachapoly_openssh_decrypt(const uint8_t key[CORVANE_CHACHAPOLY_OPENSSH_KEY_SIZE],
                                       uint64_t seq, size_t length_part, size_t length,
                                       uint8_t *dst, const uint8_t *src,
                                       const uint8_t tag[CORVANE_CHACHAPOLY_OPENSSH_TAG_SIZE]);

#endif
