// SPDX-License-Identifier: MIT
// The PKCS#12 derivation: I = salt and password each repeated to whole
// blocks of v bytes; block i of the output is A_i = H^c(D || I) with D the
// id byte repeated v times, and before the next block every v-byte piece of
// I becomes I_j + B + 1 (B = A_i repeated to v bytes, big-endian sums).
//
// The passphrase's BMPString is built without a branch or an index that
// depends on its bytes: a branch-free UTF-8 decoder puts each byte's UTF-16
// units (none, one or a surrogate pair) in two fixed slots, and the present
// slots are then moved to the front in log2 rounds, each slot shifting by
// one bit of its count of empty slots before it at a time.
#include "corvane/kdf/pkcs12_kdf.h"

#include <cstdlib>
#include <cstring>

#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"

namespace {

// All ones when the condition holds, else zero; for values below 2^32.
uint32_t mask_eq(uint32_t a, uint32_t b) {
  return 0u - uint32_t((uint64_t(a ^ b) - 1) >> 63);
}
uint32_t mask_lt(uint32_t a, uint32_t b) {
  return 0u - uint32_t((uint64_t(a) - uint64_t(b)) >> 63);
}
uint32_t select(uint32_t mask, uint32_t yes, uint32_t no) {
  return (yes & mask) | (no & ~mask);
}

struct utf8_decoder {
  uint32_t remaining = 0;            // continuation bytes still due
  uint32_t code = 0;                 // the character so far
  uint32_t low = 0x80, high = 0xbf;  // the range allowed for the next continuation byte
};

// Takes one byte; returns all ones when it may stand where it does. `*done`
// becomes all ones when it ends a character, then in d->code.
uint32_t utf8_step(utf8_decoder *d, uint32_t b, uint32_t *done) {
  uint32_t inside = ~mask_eq(d->remaining, 0);
  uint32_t continuation_ok = ~mask_lt(b, d->low) & ~mask_lt(d->high, b);
  uint32_t one = mask_lt(b, 0x80);
  uint32_t two = ~mask_lt(b, 0xc2) & mask_lt(b, 0xe0);
  uint32_t three = ~mask_lt(b, 0xe0) & mask_lt(b, 0xf0);
  uint32_t four = ~mask_lt(b, 0xf0) & mask_lt(b, 0xf5);
  // The second byte's range keeps out overlong forms, surrogates and code
  // points beyond U+10FFFF.
  uint32_t low = select(mask_eq(b, 0xe0), 0xa0, select(mask_eq(b, 0xf0), 0x90, 0x80));
  uint32_t high = select(mask_eq(b, 0xed), 0x9f, select(mask_eq(b, 0xf4), 0x8f, 0xbf));
  uint32_t lead_code = (b & one) | (b & 0x1f & two) | (b & 0x0f & three) | (b & 0x07 & four);
  uint32_t lead_remaining = (1 & two) | (2 & three) | (3 & four);
  d->code = select(inside, (d->code << 6) | (b & 0x3f), lead_code);
  d->remaining = select(inside, d->remaining - 1, lead_remaining);
  d->low = select(inside, 0x80, low);
  d->high = select(inside, 0xbf, high);
  *done = mask_eq(d->remaining, 0);
  return select(inside, continuation_ok, one | two | three | four);
}

// A slot: the UTF-16 unit in bits 0-15, bit 16 set when present, and in
// bits 32-63 how far it must move to the front.
constexpr uint64_t present_bit = uint64_t(1) << 16;

}  // namespace

corvane_kdf_status corvane_pkcs12_bmp_password(std::span<uint8_t> bmp, size_t *length,
                                               std::span<const uint8_t> utf8) {
  const size_t n = utf8.size();
  // The shifts are kept in 32 bits.
  if (n >= size_t(1) << 30 || bmp.size() < 2 * n + 2) return CORVANE_KDF_BAD_PARAMETERS;
  // One byte more, so that an empty passphrase allocates too.
  uint64_t *slots = static_cast<uint64_t *>(malloc(2 * n * sizeof(uint64_t) + 1));
  if (!slots) return CORVANE_KDF_NO_MEMORY;

  uint32_t valid = ~0u, done;
  utf8_decoder d;
  for (size_t i = 0; i < n; i++) valid &= utf8_step(&d, utf8[i], &done);
  valid &= mask_eq(d.remaining, 0);

  d = utf8_decoder();
  uint64_t holes = 0, units = 0;
  for (size_t i = 0; i < n; i++) {
    utf8_step(&d, utf8[i], &done);
    uint32_t pair = ~mask_lt(d.code, 0x10000);
    uint32_t above = d.code - 0x10000;
    uint32_t first = select(pair, 0xd800 | ((above >> 10) & 0x3ff), d.code & 0xffff);
    uint32_t second = 0xdc00 | (above & 0x3ff);
    // Text that is not UTF-8: every byte one unit.
    first = select(valid, first, utf8[i]);
    uint32_t has_first = select(valid, done, ~0u), has_second = valid & done & pair;
    uint64_t m1 = uint64_t(int64_t(int32_t(has_first))),
             m2 = uint64_t(int64_t(int32_t(has_second)));
    slots[2 * i] = ((holes << 32) | present_bit | first) & m1;
    holes += 1 - (m1 & 1);  // an empty slot is a hole
    slots[2 * i + 1] = ((holes << 32) | present_bit | second) & m2;
    holes += 1 - (m2 & 1);
    units += (m1 & 1) + (m2 & 1);
  }
  const size_t count = 2 * n;
  for (uint64_t step = 1, bit = 0; step < count; step <<= 1, bit++) {
    for (size_t k = 0; k < count; k++) {
      uint64_t here = slots[k];
      uint64_t stays = 0 - (((here >> 16) & 1) & ~((here >> (32 + bit)) & 1));
      uint64_t moved = 0;
      if (k + step < count) {
        uint64_t there = slots[k + step];
        moved = there & (0 - (((there >> 16) & 1) & ((there >> (32 + bit)) & 1)));
      }
      slots[k] = (here & stays) | moved;
    }
  }
  for (size_t k = 0; k < n; k++) {
    bmp[2 * k] = uint8_t(slots[k] >> 8);
    bmp[2 * k + 1] = uint8_t(slots[k]);
  }
  bmp[2 * n] = bmp[2 * n + 1] = 0;
  *length = 2 * size_t(units) + 2;
  corvane_wipe(slots, 2 * n * sizeof(uint64_t));
  corvane_wipe(&d, sizeof d);
  free(slots);
  return CORVANE_KDF_OK;
}

corvane_kdf_status corvane_pkcs12_kdf(const corvane_hash *hash, corvane_pkcs12_id id,
                                      std::span<const uint8_t> bmp_password,
                                      std::span<const uint8_t> salt, uint32_t iterations,
                                      std::span<uint8_t> out) {
  const size_t u = hash->digest_size, v = hash->block_size;
  uint8_t diversifier[144];  // the largest block of any descriptor
  if (iterations == 0 || v > sizeof diversifier) return CORVANE_KDF_BAD_PARAMETERS;
  const size_t s = salt.size(), p = bmp_password.size();
  if (s > SIZE_MAX / 4 || p > SIZE_MAX / 4) return CORVANE_KDF_NO_MEMORY;
  const size_t slen = (s + v - 1) / v * v, plen = (p + v - 1) / v * v, ilen = slen + plen;
  // One allocation for I, the hash context, A and B.
  const size_t context_at = (ilen + 15) / 16 * 16, a_at = context_at + hash->context_size;
  const size_t total = a_at + u + v;
  uint8_t *work = static_cast<uint8_t *>(aligned_alloc(16, (total + 15) / 16 * 16));
  if (!work) return CORVANE_KDF_NO_MEMORY;
  uint8_t *i_block = work, *ctx = work + context_at, *a = work + a_at, *b = a + u;
  for (size_t k = 0; k < slen; k++) i_block[k] = salt[k % s];
  for (size_t k = 0; k < plen; k++) i_block[slen + k] = bmp_password[k % p];
  memset(diversifier, id, v);

  for (size_t done = 0; done < out.size(); done += u) {
    hash->init(ctx);
    hash->update(ctx, v, diversifier);
    hash->update(ctx, ilen, i_block);
    hash->digest(ctx, u, a);
    for (uint32_t r = 1; r < iterations; r++) {
      hash->update(ctx, u, a);
      hash->digest(ctx, u, a);
    }
    size_t take = out.size() - done < u ? out.size() - done : u;
    memcpy(out.data() + done, a, take);
    if (done + u >= out.size()) break;
    for (size_t k = 0; k < v; k++) b[k] = a[k % u];
    for (size_t j = 0; j < ilen; j += v) {
      unsigned carry = 1;
      for (size_t k = v; k-- > 0;) {
        unsigned sum = i_block[j + k] + b[k] + carry;
        i_block[j + k] = uint8_t(sum);
        carry = sum >> 8;
      }
    }
  }
  corvane_wipe(work, total);
  free(work);
  corvane_wipe_stack();  // the hash's own copies of the blocks
  return CORVANE_KDF_OK;
}

corvane_kdf_status corvane_pkcs12_kdf_utf8(const corvane_hash *hash, corvane_pkcs12_id id,
                                           std::span<const uint8_t> passphrase,
                                           std::span<const uint8_t> salt, uint32_t iterations,
                                           std::span<uint8_t> out) {
  if (passphrase.size() > (SIZE_MAX - 2) / 16) return CORVANE_KDF_NO_MEMORY;
  const size_t room = 2 * passphrase.size() + 2;
  uint8_t *bmp = static_cast<uint8_t *>(malloc(room));
  if (!bmp) return CORVANE_KDF_NO_MEMORY;
  size_t length;
  corvane_kdf_status status = corvane_pkcs12_bmp_password({bmp, room}, &length, passphrase);
  if (status == CORVANE_KDF_OK)
    status = corvane_pkcs12_kdf(hash, id, {bmp, length}, salt, iterations, out);
  corvane_wipe(bmp, room);
  free(bmp);
  return status;
}
