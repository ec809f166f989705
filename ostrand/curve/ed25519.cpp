// SPDX-License-Identifier: MIT
// Ed25519 on the twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2 over
// 2^255 - 19, points in extended coordinates (X:Y:Z:T), x = X/Z, y = Y/Z,
// xy = T/Z. The addition law used is complete for this curve (d is not a
// square), so one formula serves for doubling and for the neutral point and
// nothing has to be told apart by branching.
#include "ostrand/curve/ed25519.h"

#include "corvane/hash/sha512.h"
#include "corvane/wipe.h"
#include "corvane/wipe_stack.h"
#include "ostrand/curve/field25519.h"

using namespace f25519;

namespace {

struct ge {
  fe X, Y, Z, T;
};

// A point prepared for adding: Y+X, Y-X, 2Z, 2dT.
struct ge_cached {
  fe ypx, ymx, z2, t2d;
};

struct constants {
  fe d, d2, sqrt_m1;
  ge base;
};

// 2^((p-1)/4) is a square root of -1, since 2 is not a square mod p.
void compute_sqrt_m1(fe *out) {
  fe two, t;
  fe_set(&two, 2);
  fe_pow22523(&t, &two);  // 2^(2^252 - 3)
  fe_sqr(&t, &t);
  fe_mul(out, &t, &two);  // 2^(2^253 - 5) = 2^((p-1)/4)
}

// x from y for the curve equation: x^2 = (y^2 - 1) / (d y^2 + 1). 1 with
// x set (its parity `sign`) when a root exists and x = 0 does not come with
// sign 1; 0 otherwise. Decoding handles public keys only, so it may
// branch on the outcome.
int recover_x(fe *x, const fe *y, uint64_t sign, const fe *d, const fe *sqrt_m1) {
  fe one, yy, u, v, v3, vxx, t;
  fe_set(&one, 1);
  fe_sqr(&yy, y);
  fe_sub(&u, &yy, &one);
  fe_mul(&v, d, &yy);
  fe_add(&v, &v, &one);
  // x = u v^3 (u v^7)^((p-5)/8)
  fe_sqr(&v3, &v);
  fe_mul(&v3, &v3, &v);
  fe_sqr(&t, &v3);
  fe_mul(&t, &t, &v);
  fe_mul(&t, &t, &u);
  fe_pow22523(&t, &t);
  fe_mul(&t, &t, &v3);
  fe_mul(x, &t, &u);
  fe_sqr(&vxx, x);
  fe_mul(&vxx, &vxx, &v);
  fe_sub(&t, &vxx, &u);
  if (!fe_is_zero(&t)) {
    fe_add(&t, &vxx, &u);
    if (!fe_is_zero(&t)) return 0;  // neither u nor -u: no square root
    fe_mul(x, x, sqrt_m1);
  }
  if (fe_is_zero(x) && sign) return 0;
  if (fe_is_odd(x) != sign) fe_neg(x, x);
  return 1;
}

const constants &curve() {
  static const constants c = [] {
    constants k;
    fe num, den;
    fe_set(&num, 121665);
    fe_neg(&num, &num);
    fe_set(&den, 121666);
    fe_invert(&den, &den);
    fe_mul(&k.d, &num, &den);
    fe_add(&k.d2, &k.d, &k.d);
    fe_carry(&k.d2);
    compute_sqrt_m1(&k.sqrt_m1);
    // The base point: y = 4/5, x even.
    fe_set(&num, 4);
    fe_set(&den, 5);
    fe_invert(&den, &den);
    fe_mul(&k.base.Y, &num, &den);
    recover_x(&k.base.X, &k.base.Y, 0, &k.d, &k.sqrt_m1);
    fe_set(&k.base.Z, 1);
    fe_mul(&k.base.T, &k.base.X, &k.base.Y);
    return k;
  }();
  return c;
}

void ge_identity(ge *p) {
  fe_set(&p->X, 0);
  fe_set(&p->Y, 1);
  fe_set(&p->Z, 1);
  fe_set(&p->T, 0);
}

void ge_to_cached(ge_cached *c, const ge *p, const fe *d2) {
  fe_add(&c->ypx, &p->Y, &p->X);
  fe_carry(&c->ypx);
  fe_sub(&c->ymx, &p->Y, &p->X);
  fe_add(&c->z2, &p->Z, &p->Z);
  fe_carry(&c->z2);
  fe_mul(&c->t2d, &p->T, d2);
}

// r = p + q: "add-2008-hwcd-3" for a = -1.
void ge_add(ge *r, const ge *p, const ge_cached *q) {
  fe a, b, c, d, e, f, g, h;
  fe_sub(&a, &p->Y, &p->X);
  fe_mul(&a, &a, &q->ymx);
  fe_add(&b, &p->Y, &p->X);
  fe_mul(&b, &b, &q->ypx);
  fe_mul(&c, &p->T, &q->t2d);
  fe_mul(&d, &p->Z, &q->z2);
  fe_sub(&e, &b, &a);
  fe_sub(&f, &d, &c);
  fe_add(&g, &d, &c);
  fe_add(&h, &b, &a);
  fe_mul(&r->X, &e, &f);
  fe_mul(&r->Y, &g, &h);
  fe_mul(&r->T, &e, &h);
  fe_mul(&r->Z, &f, &g);
}

// r = 2p: "dbl-2008-hwcd" for a = -1, cheaper than adding p to itself.
void ge_double(ge *r, const ge *p) {
  fe a, b, c, e, f, g, h;
  fe_sqr(&a, &p->X);
  fe_sqr(&b, &p->Y);
  fe_sqr(&c, &p->Z);
  fe_add(&c, &c, &c);
  fe_add(&h, &a, &b);
  fe_add(&e, &p->X, &p->Y);
  fe_sqr(&e, &e);
  fe_sub(&e, &h, &e);
  fe_sub(&g, &a, &b);
  fe_add(&f, &c, &g);
  fe_carry(&f);
  fe_mul(&r->X, &e, &f);
  fe_mul(&r->Y, &g, &h);
  fe_mul(&r->T, &e, &h);
  fe_mul(&r->Z, &f, &g);
}

// Multiples of the base point for a fixed 4-bit window: row i holds
// j * 16^i * B for j = 0 .. 15, so s * B is one table entry added per
// nibble of s and no doubling at all.
constexpr int ROWS = 64;
struct base_table {
  ge_cached row[ROWS][16];
};

void build_table(base_table *tab) {
  const constants &k = curve();
  ge p = k.base, acc;  // p = 16^i B for row i
  ge_cached step;
  for (int i = 0; i < ROWS; i++) {
    ge_to_cached(&step, &p, &k.d2);
    ge_identity(&acc);
    for (int j = 0; j < 16; j++) {
      ge_to_cached(&tab->row[i][j], &acc, &k.d2);
      ge_add(&acc, &acc, &step);
    }
    for (int n = 0; n < 4; n++) ge_double(&p, &p);
  }
}

const base_table &table() {
  static const base_table *t = [] {
    static base_table tab;
    build_table(&tab);
    return &tab;
  }();
  return *t;
}

// Every entry of the row is read; the one wanted is kept by a mask.
void table_select(ge_cached *out, const ge_cached row[16], uint64_t nibble) {
  *out = row[0];
  for (uint64_t j = 1; j < 16; j++) {
    uint64_t mask = opaque(0 - (((nibble ^ j) - 1) >> 63));
    fe_cmov(&out->ypx, &row[j].ypx, mask);
    fe_cmov(&out->ymx, &row[j].ymx, mask);
    fe_cmov(&out->z2, &row[j].z2, mask);
    fe_cmov(&out->t2d, &row[j].t2d, mask);
  }
}

void ge_encode(uint8_t out[32], const ge *p) {
  fe zi, x, y;
  fe_invert(&zi, &p->Z);
  fe_mul(&x, &p->X, &zi);
  fe_mul(&y, &p->Y, &zi);
  fe_to_bytes(out, &y);
  out[31] |= uint8_t(fe_is_odd(&x) << 7);
  corvane_wipe(&zi, sizeof zi);
  corvane_wipe(&x, sizeof x);
  corvane_wipe(&y, sizeof y);
}

// Not inlined, so that every temporary lies in frames below the caller's,
// where corvane_wipe_stack reaches them.
__attribute__((noinline)) void public_from_seed(uint8_t pub[32], const uint8_t seed[32]) {
  uint8_t h[64];
  corvane_sha512_ctx ctx;
  corvane_sha512_init(&ctx);
  corvane_sha512_update(&ctx, 32, seed);
  corvane_sha512_digest(&ctx, sizeof h, h);
  scalar_clamp(h);

  const base_table &tab = table();
  ge acc;
  ge_cached entry;
  ge_identity(&acc);
  for (int i = 0; i < ROWS; i++) {
    uint64_t nibble = (h[i / 2] >> (4 * (i & 1))) & 15;
    table_select(&entry, tab.row[i], nibble);
    ge_add(&acc, &acc, &entry);
  }
  ge_encode(pub, &acc);

  corvane_wipe(h, sizeof h);
  corvane_wipe(&ctx, sizeof ctx);
  corvane_wipe(&acc, sizeof acc);
  corvane_wipe(&entry, sizeof entry);
}

}  // namespace

void corvane_ed25519_public_from_seed(uint8_t pub[32], const uint8_t seed[32]) {
  public_from_seed(pub, seed);
  corvane_wipe_stack();
}

int corvane_ed25519_public_check(const uint8_t pub[32]) {
  // y is the 255 low bits and must be below p; the top bit is the sign of x.
  if (!bytes_below_p(pub)) return 0;
  fe y, x;
  fe_from_bytes(&y, pub);
  const constants &k = curve();
  return recover_x(&x, &y, pub[31] >> 7, &k.d, &k.sqrt_m1);
}
