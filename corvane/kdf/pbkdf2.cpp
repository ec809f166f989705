// SPDX-License-Identifier: MIT
// PBKDF2: block i of the key is U_1 ^ ... ^ U_c, with U_1 = PRF(P, S || i)
// and U_j = PRF(P, U_{j-1}). The password is absorbed into the HMAC states
// once; each iteration then copies them.
#include "corvane/kdf/pbkdf2.h"

#include <algorithm>

#include "corvane/endian.h"
#include "corvane/mac/hmac.h"
#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"

int corvane_pbkdf2(const corvane_hash *hash, std::span<const uint8_t> password,
                   std::span<const uint8_t> salt, uint32_t iterations, std::span<uint8_t> key) {
  const size_t h = hash->digest_size;
  if (iterations == 0 || (key.size() + h - 1) / h > 0xffffffffu) return 0;
  corvane_hmac_ctx prf;
  corvane_hmac_set_key(&prf, hash, password);
  uint8_t u[CORVANE_HASH_MAX_DIGEST_SIZE], t[CORVANE_HASH_MAX_DIGEST_SIZE];
  for (size_t done = 0, block = 1; done < key.size(); done += h, block++) {
    uint8_t counter[4];
    corvane_store32_be(counter, uint32_t(block));
    corvane_hmac_update(&prf, salt);
    corvane_hmac_update(&prf, counter);
    corvane_hmac_digest(&prf, {u, h});
    std::copy_n(u, h, t);
    for (uint32_t j = 1; j < iterations; j++) {
      corvane_hmac_update(&prf, {u, h});
      corvane_hmac_digest(&prf, {u, h});
      for (size_t k = 0; k < h; k++) t[k] ^= u[k];
    }
    std::copy_n(t, std::min(h, key.size() - done), key.data() + done);
  }
  corvane_wipe(u, sizeof u);
  corvane_wipe(t, sizeof t);
  corvane_wipe_stack();
  return 1;
}
