// SPDX-License-Identifier: MIT
// What the secret computations leave behind on the stack: after each call
// returns, the stack below the caller, where the callee's frames were, must
// hold no run of the secret's bytes. Reads memory no variable owns, on
// purpose, through a volatile array.
#include <gtest/gtest.h>

#include <cstring>

#include "ostrand/curve/ecc.h"
#include "ostrand/curve/ed25519.h"
#include "corvane/hash/sha512.h"
#include "corvane/wipe_stack.h"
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

}  // namespace
