// SPDX-License-Identifier: MIT
#include "corvane/kdf/pem_kdf.h"

#include <cstring>

#include "corvane/hash/md5.h"
#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"

void corvane_pem_kdf(std::span<const uint8_t> passphrase, std::span<const uint8_t> salt,
                     std::span<uint8_t> key) {
  corvane_md5_ctx ctx;
  uint8_t d[CORVANE_MD5_DIGEST_SIZE];
  corvane_md5_init(&ctx);
  for (size_t done = 0; done < key.size(); done += sizeof d) {
    // The first pass has no previous digest to feed in. Each digest call resets ctx, so D_{i-1}
    // must be absorbed again explicitly.
    if (done > 0) corvane_md5_update(&ctx, sizeof d, d);
    corvane_md5_update(&ctx, passphrase.size(), passphrase.data());
    corvane_md5_update(&ctx, salt.size(), salt.data());
    corvane_md5_digest(&ctx, sizeof d, d);
    // The last digest is cut to fit: a 24-byte key takes 16 bytes of D_1 and 8 of D_2.
    memcpy(key.data() + done, d, key.size() - done < sizeof d ? key.size() - done : sizeof d);
  }
  corvane_wipe(d, sizeof d);
  corvane_wipe(&ctx, sizeof ctx);
  corvane_wipe_stack();  // MD5's own copies of the digests
}
