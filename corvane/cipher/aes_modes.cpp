// SPDX-License-Identifier: MIT
#include "corvane/cipher/aes_modes.h"

#include <cstring>

#include "corvane/cipher/aes_internal.h"
#include "corvane/endian.h"
#include "corvane/mac/ghash.h"
#include "corvane/mac/tag.h"
#include "corvane/wipe.h"

void corvane_aes_cbc_encrypt(const corvane_aes_ctx *ctx, uint8_t iv[16], size_t length,
                             uint8_t *dst, const uint8_t *src) {
  corvane_aes_form_get()->cbc_encrypt(ctx, iv, length, dst, src);
}

void corvane_aes_cbc_decrypt(const corvane_aes_ctx *ctx, uint8_t iv[16], size_t length,
                             uint8_t *dst, const uint8_t *src) {
  corvane_aes_form_get()->cbc_decrypt(ctx, iv, length, dst, src);
}

size_t corvane_pkcs7_padding(const uint8_t *data, size_t length, size_t block_size) {
  if (block_size == 0 || block_size > 255 || length == 0 || length % block_size) return 0;
  const uint8_t *last = data + length - block_size;
  const uint32_t pad = last[block_size - 1];
  // Good while pad is in 1..block_size and each of the last pad bytes is pad;
  // every byte of the last block is read whatever pad is.
  uint32_t bad = (uint32_t(block_size) - pad) >> 8;  // pad 0 comes out as 0 anyway
  for (size_t i = 0; i < block_size; i++) {
    const uint32_t from_end = uint32_t(block_size - i);    // 1 for the last byte
    const uint32_t inside = ((pad - from_end) >> 31) ^ 1;  // from_end <= pad
    bad |= (0 - inside) & uint32_t(last[i] ^ pad);
  }
  const uint32_t ok = bad == 0;
  return pad & (0 - ok);
}

namespace {

// Whole blocks through the form; a last partial block from one more block of
// key stream.
void ctr_bytes(const corvane_aes_form *form, const corvane_aes_ctx *ctx, uint8_t counter[16],
               corvane_aes_counter kind, size_t length, uint8_t *dst, const uint8_t *src) {
  form->ctr(ctx, counter, kind, length / 16, dst, src);
  if (length % 16) {
    const size_t done = length / 16 * 16;
    uint8_t block[16] = {};
    memcpy(block, src + done, length % 16);
    form->ctr(ctx, counter, kind, 1, block, block);
    memcpy(dst + done, block, length % 16);
    corvane_wipe(block, sizeof block);
  }
}

// What encryption and decryption share: the GHASH key and running value,
// the first counter block J0 and the counter. Wipes itself.
struct gcm_state {
  corvane_ghash_ctx ghash;
  uint8_t j0[16], counter[16];
  ~gcm_state() {
    corvane_wipe(j0, sizeof j0);
    corvane_wipe(counter, sizeof counter);
  }
};

constexpr uint64_t max_message = (uint64_t(1) << 36) - 32;
constexpr size_t chunk = 4096;  // encrypted, then hashed while in cache

// H = E(K, 0), J0 from the IV, the associated data absorbed.
bool gcm_start(gcm_state *st, const corvane_aes_form *form, const corvane_aes_ctx *ctx,
               std::span<const uint8_t> iv, std::span<const uint8_t> aad, size_t length) {
  if (iv.empty() || uint64_t(length) > max_message) return false;
  uint8_t h[16] = {};
  form->encrypt_blocks(ctx, 1, h, h);
  corvane_ghash_set_key(&st->ghash, h);
  corvane_wipe(h, sizeof h);
  if (iv.size() == 12) {
    memcpy(st->j0, iv.data(), 12);
    corvane_store32_be(st->j0 + 12, 1);
  } else {
    uint8_t lengths[16] = {};
    corvane_store64_be(lengths + 8, uint64_t(iv.size()) * 8);
    corvane_ghash_update(&st->ghash, iv.size(), iv.data());
    corvane_ghash_update(&st->ghash, 16, lengths);
    corvane_ghash_digest(&st->ghash, st->j0);
    memset(st->ghash.y, 0, sizeof st->ghash.y);
  }
  memcpy(st->counter, st->j0, 16);
  corvane_aes_counter_add(st->counter, CORVANE_AES_COUNTER_32, 1);
  corvane_ghash_update(&st->ghash, aad.size(), aad.data());
  return true;
}

// The tag: the lengths absorbed, then masked with E(K, J0).
void gcm_finish(gcm_state *st, const corvane_aes_form *form, const corvane_aes_ctx *ctx,
                size_t aad_length, size_t length, uint8_t tag[16]) {
  uint8_t lengths[16];
  corvane_store64_be(lengths, uint64_t(aad_length) * 8);
  corvane_store64_be(lengths + 8, uint64_t(length) * 8);
  corvane_ghash_update(&st->ghash, 16, lengths);
  uint8_t mask[16];
  form->encrypt_blocks(ctx, 1, mask, st->j0);
  corvane_ghash_digest(&st->ghash, tag);
  for (int i = 0; i < 16; i++) tag[i] ^= mask[i];
  corvane_wipe(mask, sizeof mask);
}

}  // namespace

void corvane_aes_ctr_crypt(const corvane_aes_ctx *ctx, uint8_t counter[16], size_t length,
                           uint8_t *dst, const uint8_t *src) {
  ctr_bytes(corvane_aes_form_get(), ctx, counter, CORVANE_AES_COUNTER_128, length, dst, src);
}

int corvane_aes_gcm_encrypt(const corvane_aes_ctx *ctx, std::span<const uint8_t> iv,
                            std::span<const uint8_t> aad, size_t length, uint8_t *dst,
                            const uint8_t *src, uint8_t tag[CORVANE_GCM_TAG_SIZE]) {
  const corvane_aes_form *form = corvane_aes_form_get();
  gcm_state st;
  if (!gcm_start(&st, form, ctx, iv, aad, length)) return 0;
  for (size_t done = 0; done < length; done += chunk) {
    const size_t n = length - done < chunk ? length - done : chunk;
    ctr_bytes(form, ctx, st.counter, CORVANE_AES_COUNTER_32, n, dst + done, src + done);
    corvane_ghash_update(&st.ghash, n, dst + done);
  }
  gcm_finish(&st, form, ctx, aad.size(), length, tag);
  return 1;
}

int corvane_aes_gcm_decrypt(const corvane_aes_ctx *ctx, std::span<const uint8_t> iv,
                            std::span<const uint8_t> aad, size_t length, uint8_t *dst,
                            const uint8_t *src, const uint8_t tag[CORVANE_GCM_TAG_SIZE]) {
  const corvane_aes_form *form = corvane_aes_form_get();
  gcm_state st;
  if (!gcm_start(&st, form, ctx, iv, aad, length)) return 0;
  corvane_ghash_update(&st.ghash, length, src);
  uint8_t expected[16];
  gcm_finish(&st, form, ctx, aad.size(), length, expected);
  const int ok = corvane_tag_equal(expected, tag, 16);
  corvane_wipe(expected, sizeof expected);
  // Decrypted either way and kept under a mask, so that nothing branches on
  // the comparison before the caller learns its result.
  ctr_bytes(form, ctx, st.counter, CORVANE_AES_COUNTER_32, length, dst, src);
  corvane_tag_mask(dst, length, ok);
  return ok;
}
