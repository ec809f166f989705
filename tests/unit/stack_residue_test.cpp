// SPDX-License-Identifier: MIT
// What the secret computations leave behind on the stack: after each call
// returns, the stack below the caller, where the callee's frames were, must
// hold no run of the secret's bytes. Reads memory no variable owns, on
// purpose, through a volatile array.
#include <gtest/gtest.h>

#include <cstring>

#include "corvane/hash/sha512.h"
#include "corvane/kdf/bcrypt_pbkdf.h"
#include "corvane/kdf/pbkdf2.h"
#include "corvane/kdf/pem_kdf.h"
#include "corvane/kdf/pkcs12_kdf.h"
#include "corvane/kdf/scrypt.h"
#include "corvane/mac/hmac.h"
#include "corvane/wipe_stack.h"
#include "ostrand/curve/ecc.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/curve/x25519.h"

namespace {

// Occurrences of the 8 bytes at needle in the 32 KiB below this frame.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((noinline)) int residue(const uint8_t *needle) {
  volatile uint8_t region[32768];  // left as the earlier calls left it
  int hits = 0;
  for (size_t i = 0; i + 8 <= sizeof region; i++) {
    size_t j = 0;
    while (j < 8 && region[i + j] == needle[j]) j++;
    hits += j == 8;
  }
  return hits;
}
#pragma GCC diagnostic pop

// Each call runs from a frame of its own that has returned before the scan.
__attribute__((noinline)) void ed25519(uint8_t *pub, const uint8_t *seed) {
  corvane_ed25519_public_from_seed(pub, seed);
}
__attribute__((noinline)) void x25519(uint8_t *pub, const uint8_t *k) {
  corvane_x25519_public_from_private(pub, k);
}
__attribute__((noinline)) void ecc(const corvane_ecc_curve *curve, uint8_t *q, const uint8_t *d,
                                   size_t n) {
  corvane_ecc_public_from_private(curve, q, d, n);
}

void pattern(uint8_t *p, size_t n, unsigned seed) {
  for (size_t i = 0; i < n; i++) p[i] = uint8_t(seed + 77 * i + (i >> 1));
}

TEST(StackResidue, Ed25519) {
  uint8_t seed[32], pub[32], h[64];
  pattern(seed, sizeof seed, 1);
  // The hash of the seed, its own traces wiped before the call under test.
  corvane_sha512_ctx ctx;
  corvane_sha512_init(&ctx);
  corvane_sha512_update(&ctx, 32, seed);
  corvane_sha512_digest(&ctx, sizeof h, h);
  corvane_wipe_stack();
  ed25519(pub, seed);
  // The secret scalar (inside the clamped half) and the other half.
  EXPECT_EQ(residue(h + 8), 0);
  EXPECT_EQ(residue(h + 40), 0);
}

TEST(StackResidue, X25519) {
  uint8_t k[32], pub[32];
  pattern(k, sizeof k, 2);
  x25519(pub, k);
  EXPECT_EQ(residue(k + 8), 0);
}

TEST(StackResidue, Weierstrass) {
  for (int id = CORVANE_ECC_P256; id <= CORVANE_ECC_SECP256K1; id++) {
    const corvane_ecc_curve *curve = corvane_ecc_curve_get(corvane_ecc_curve_id(id));
    uint8_t d[66], q[1 + 2 * 66];
    size_t n = corvane_ecc_field_bytes(curve);
    pattern(d, n, 3 + id);
    d[0] = 0;
    ecc(curve, q, d, n);
    EXPECT_EQ(residue(d + 8), 0) << corvane_ecc_curve_name(curve);
  }
}

// The key derivations: neither the passphrase nor the derived key may stay
// below the caller (the caller's own buffers are above the scan).
__attribute__((noinline)) void derive(int which, std::span<const uint8_t> passphrase,
                                      std::span<uint8_t> key) {
  static const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  corvane_scrypt_params params = {16, 2, 1};
  switch (which) {
    case 0:
      corvane_hmac(&corvane_sha256, passphrase, salt, key.first(32));
      break;
    case 1:
      corvane_pbkdf2(&corvane_sha1, passphrase, salt, 3, key);
      break;
    case 2:
      corvane_pkcs12_kdf_utf8(&corvane_sha1, CORVANE_PKCS12_KEY, passphrase, salt, 3, key);
      break;
    case 3:
      corvane_pem_kdf(passphrase, salt, key);
      break;
    case 4:
      corvane_scrypt(&params, passphrase, salt, key);
      break;
    case 5:
      corvane_bcrypt_pbkdf(passphrase, salt, 2, key);
      break;
  }
}

TEST(StackResidue, KeyDerivations) {
  const char *names[] = {"hmac", "pbkdf2", "pkcs12", "pem", "scrypt", "bcrypt_pbkdf"};
  for (int which = 0; which < 6; which++) {
    uint8_t passphrase[40], key[48];
    pattern(passphrase, sizeof passphrase, 5 + which);
    derive(which, passphrase, key);
    for (size_t at = 0; at + 8 <= sizeof key; at += 8)
      EXPECT_EQ(residue(key + at), 0) << names[which] << " key at " << at;
    EXPECT_EQ(residue(passphrase + 8), 0) << names[which] << " passphrase";
  }
}

}  // namespace
