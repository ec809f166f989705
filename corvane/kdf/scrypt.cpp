// SPDX-License-Identifier: MIT
// scrypt: B = PBKDF2-HMAC-SHA256(P, S, 1, 128 r p); each 128 r-byte block of
// B goes through ROMix; the key is PBKDF2-HMAC-SHA256(P, B, 1, dkLen). The
// blocks are worked on as little-endian 32-bit words.
#include "corvane/kdf/scrypt.h"

#include <cstdlib>
#include <cstring>

#include "corvane/endian.h"
#include "corvane/hash/hash.h"
#include "corvane/kdf/pbkdf2.h"
#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"

namespace {

// Salsa20/8's core: b = b + 8 rounds of b, the state in locals so that it
// stays in registers.
inline void salsa20_8(uint32_t b[16]) {
  uint32_t x0 = b[0], x1 = b[1], x2 = b[2], x3 = b[3], x4 = b[4], x5 = b[5], x6 = b[6], x7 = b[7],
           x8 = b[8], x9 = b[9], x10 = b[10], x11 = b[11], x12 = b[12], x13 = b[13], x14 = b[14],
           x15 = b[15];
#define QUARTER(a, b, c, d)       \
  b ^= corvane_rotl32(a + d, 7);  \
  c ^= corvane_rotl32(b + a, 9);  \
  d ^= corvane_rotl32(c + b, 13); \
  a ^= corvane_rotl32(d + c, 18)
  for (int i = 0; i < 8; i += 2) {
    QUARTER(x0, x4, x8, x12);
    QUARTER(x5, x9, x13, x1);
    QUARTER(x10, x14, x2, x6);
    QUARTER(x15, x3, x7, x11);
    QUARTER(x0, x1, x2, x3);
    QUARTER(x5, x6, x7, x4);
    QUARTER(x10, x11, x8, x9);
    QUARTER(x15, x12, x13, x14);
  }
#undef QUARTER
  b[0] += x0, b[1] += x1, b[2] += x2, b[3] += x3, b[4] += x4, b[5] += x5, b[6] += x6, b[7] += x7;
  b[8] += x8, b[9] += x9, b[10] += x10, b[11] += x11, b[12] += x12, b[13] += x13, b[14] += x14,
      b[15] += x15;
}

// BlockMix over 2r 64-byte blocks of `in` (words): the even results go to
// the first half of `out`, the odd ones to the second.
void block_mix(uint32_t *__restrict out, const uint32_t *__restrict in, size_t r) {
  uint32_t x[16];
  memcpy(x, in + (2 * r - 1) * 16, sizeof x);
  for (size_t i = 0; i < 2 * r; i++) {
    for (int k = 0; k < 16; k++) x[k] ^= in[i * 16 + k];
    salsa20_8(x);
    memcpy(out + ((i & 1) * r + i / 2) * 16, x, sizeof x);
  }
}

// ROMix on one block of 128 r bytes, with the table v (N blocks) and two
// blocks of scratch. Its second loop reads the table at an index taken from
// the secret state: that memory access is scrypt's design (what makes it
// cost memory), so this loop alone is outside the constant-time rule.
void ro_mix(uint8_t *block, size_t r, uint64_t n, uint32_t *v, uint32_t *x, uint32_t *y) {
  const size_t words = 32 * r;
  for (size_t k = 0; k < words; k++) v[k] = corvane_load32_le(block + 4 * k);
  for (uint64_t i = 0; i + 1 < n; i++) block_mix(v + (i + 1) * words, v + i * words, r);
  block_mix(x, v + (n - 1) * words, r);
  for (uint64_t i = 0; i < n; i++) {
    const uint32_t *tail = x + (2 * r - 1) * 16;
    const uint32_t *row = v + ((uint64_t(tail[0]) | uint64_t(tail[1]) << 32) & (n - 1)) * words;
    for (size_t k = 0; k < words; k++) x[k] ^= row[k];
    block_mix(y, x, r);
    uint32_t *t = x;
    x = y;
    y = t;
  }
  for (size_t k = 0; k < words; k++) corvane_store32_le(block + 4 * k, x[k]);
}

}  // namespace

uint64_t corvane_scrypt_memory(const corvane_scrypt_params *params) {
  unsigned __int128 bytes =
      (unsigned __int128)128 * params->r * ((unsigned __int128)params->n + params->p);
  return bytes > UINT64_MAX ? UINT64_MAX : uint64_t(bytes);
}

corvane_kdf_status corvane_scrypt_check(const corvane_scrypt_params *params, uint64_t max_memory) {
  const uint64_t n = params->n, r = params->r, p = params->p;
  if (n < 2 || (n & (n - 1)) != 0 || r == 0 || p == 0 || r * p >= (uint64_t(1) << 30))
    return CORVANE_KDF_BAD_PARAMETERS;
  if (16 * r < 64 && n >= (uint64_t(1) << (16 * r))) return CORVANE_KDF_BAD_PARAMETERS;
  return corvane_scrypt_memory(params) > max_memory ? CORVANE_KDF_OVER_BOUND : CORVANE_KDF_OK;
}

corvane_kdf_status corvane_scrypt(const corvane_scrypt_params *params,
                                  std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                  std::span<uint8_t> key) {
  corvane_kdf_status status = corvane_scrypt_check(params, UINT64_MAX);
  if (status != CORVANE_KDF_OK) return status;
  if ((key.size() + 31) / 32 > 0xffffffffu) return CORVANE_KDF_BAD_PARAMETERS;
  const uint64_t n = params->n;
  const size_t r = params->r, p = params->p, block = 128 * r;
  // Table, two scratch blocks and B in one allocation, all counted in words.
  const uint64_t memory = corvane_scrypt_memory(params);
  if (memory > SIZE_MAX - 2 * block) return CORVANE_KDF_NO_MEMORY;
  const size_t total = size_t(memory) + 2 * block;
  uint32_t *work = static_cast<uint32_t *>(malloc(total));
  if (!work) return CORVANE_KDF_NO_MEMORY;
  uint32_t *v = work, *x = v + n * (block / 4), *y = x + block / 4;
  uint8_t *b = reinterpret_cast<uint8_t *>(y + block / 4);
  corvane_pbkdf2(&corvane_sha256, password, salt, 1, {b, p * block});
  for (size_t i = 0; i < p; i++) ro_mix(b + i * block, params->r, n, v, x, y);
  corvane_pbkdf2(&corvane_sha256, password, {b, p * block}, 1, key);
  corvane_wipe(work, total);
  free(work);
  // The Salsa20 and BlockMix temporaries in the frames below this one.
  corvane_wipe_stack();
  return CORVANE_KDF_OK;
}
