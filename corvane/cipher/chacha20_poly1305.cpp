// SPDX-License-Identifier: MIT
#include "corvane/cipher/chacha20_poly1305.h"

#include "corvane/cipher/chacha20.h"
#include "corvane/endian.h"
#include "corvane/mac/poly1305.h"
#include "corvane/mac/tag.h"
#include "corvane/wipe.h"

namespace {

// The two streams for one sequence number. Wipes itself.
struct streams {
  corvane_chacha20_ctx payload, length;
  streams(const uint8_t *key, uint64_t seq) {
    uint8_t nonce[12] = {};
    corvane_store64_be(nonce + 4, seq);
    corvane_chacha20_init(&payload, key, nonce, 0);
    corvane_chacha20_init(&length, key + 32, nonce, 0);
  }
};

// Poly1305 over `cipher`, keyed by the first 32 bytes of the payload
// stream's block 0; the payload stream is left at block 1.
void tag_of(streams *st, size_t length, const uint8_t *cipher, uint8_t tag[16]) {
  uint8_t block[CORVANE_CHACHA20_BLOCK_SIZE];
  corvane_chacha20_block(&st->payload, block);
  corvane_chacha20_next(&st->payload);
  corvane_poly1305_ctx poly;
  corvane_poly1305_init(&poly, block);
  corvane_wipe(block, sizeof block);
  corvane_poly1305_update(&poly, length, cipher);
  corvane_poly1305_digest(&poly, tag);
}

void crypt(streams *st, size_t length_part, size_t length, uint8_t *dst, const uint8_t *src) {
  if (length_part > length) length_part = length;
  corvane_chacha20_crypt(&st->length, length_part, dst, src);
  corvane_chacha20_crypt(&st->payload, length - length_part, dst + length_part, src + length_part);
}

}  // namespace

void corvane_chachapoly_openssh_encrypt(const uint8_t key[CORVANE_CHACHAPOLY_OPENSSH_KEY_SIZE],
                                        uint64_t seq, size_t length_part, size_t length,
                                        uint8_t *dst, const uint8_t *src,
                                        uint8_t tag[CORVANE_CHACHAPOLY_OPENSSH_TAG_SIZE]) {
  streams st(key, seq);
  // The payload starts at block 1 whatever the order of the work.
  st.payload.state[12] = 1;
  crypt(&st, length_part, length, dst, src);
  st.payload.state[12] = 0;
  tag_of(&st, length, dst, tag);
}

int corvane_chachapoly_openssh_decrypt(const uint8_t key[CORVANE_CHACHAPOLY_OPENSSH_KEY_SIZE],
                                       uint64_t seq, size_t length_part, size_t length,
                                       uint8_t *dst, const uint8_t *src,
                                       const uint8_t tag[CORVANE_CHACHAPOLY_OPENSSH_TAG_SIZE]) {
  streams st(key, seq);
  uint8_t expected[16];
  tag_of(&st, length, src, expected);
  const int ok = corvane_tag_equal(expected, tag, 16);
  corvane_wipe(expected, sizeof expected);
  // Decrypted either way and kept under a mask: nothing branches on the
  // comparison before the caller learns its result.
  crypt(&st, length_part, length, dst, src);
  corvane_tag_mask(dst, length, ok);
  return ok;
}
