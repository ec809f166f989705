// SPDX-License-Identifier: MIT
// X25519: the Montgomery ladder over u-coordinates of Curve25519
// (y^2 = x^3 + 486662 x^2 + x). Every step does the same work whatever the
// key bit; the bit only decides, through masks, which pair is swapped in.
#include "ostrand/curve/x25519.h"

#include <cstring>

#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"
#include "ostrand/curve/field25519.h"

using namespace f25519;

namespace {

// Not inlined, so that every temporary lies in frames below the caller's,
// where corvane_wipe_stack reaches them.
__attribute__((noinline)) void ladder(uint8_t out[32], const uint8_t k[32], const uint8_t u[32]) {
  uint8_t e[32];
  memcpy(e, k, 32);
  scalar_clamp(e);

  fe x1, x2, z2, x3, z3, a, aa, b, bb, c, d, da, cb, t;
  fe_from_bytes(&x1, u);  // drops the top bit of u
  fe_set(&x2, 1);
  fe_set(&z2, 0);
  x3 = x1;
  fe_set(&z3, 1);
  uint64_t swap = 0;
  for (int i = 254; i >= 0; i--) {
    uint64_t bit = (e[i >> 3] >> (i & 7)) & 1;
    swap ^= bit;
    fe_cswap(&x2, &x3, swap);
    fe_cswap(&z2, &z3, swap);
    swap = bit;
    fe_add(&a, &x2, &z2);
    fe_sqr(&aa, &a);
    fe_sub(&b, &x2, &z2);
    fe_sqr(&bb, &b);
    fe_sub(&t, &aa, &bb);  // E
    fe_add(&c, &x3, &z3);
    fe_sub(&d, &x3, &z3);
    fe_mul(&da, &d, &a);
    fe_mul(&cb, &c, &b);
    fe_add(&x3, &da, &cb);
    fe_sqr(&x3, &x3);
    fe_sub(&z3, &da, &cb);
    fe_sqr(&z3, &z3);
    fe_mul(&z3, &z3, &x1);
    fe_mul(&x2, &aa, &bb);
    fe_mul_small(&z2, &t, 121665);  // a24 = (486662 - 2) / 4
    fe_add(&z2, &z2, &aa);
    fe_mul(&z2, &z2, &t);
  }
  fe_cswap(&x2, &x3, swap);
  fe_cswap(&z2, &z3, swap);
  fe_invert(&z2, &z2);
  fe_mul(&x2, &x2, &z2);
  fe_to_bytes(out, &x2);

  corvane_wipe(e, sizeof e);
  fe *secrets[] = {&x2, &z2, &x3, &z3, &a, &aa, &b, &bb, &c, &d, &da, &cb, &t};
  for (fe *s : secrets) corvane_wipe(s, sizeof *s);
  corvane_wipe(&swap, sizeof swap);
}

}  // namespace

void corvane_x25519(uint8_t out[32], const uint8_t k[32], const uint8_t u[32]) {
  ladder(out, k, u);
  corvane_wipe_stack();
}

void corvane_x25519_public_from_private(uint8_t pub[32], const uint8_t k[32]) {
  static const uint8_t nine[32] = {9};
  corvane_x25519(pub, k, nine);
}

int corvane_x25519_public_check(const uint8_t pub[32]) {
  return int(((pub[31] >> 7) ^ 1) & bytes_below_p(pub));
}
