// SPDX-License-Identifier: MIT
// The curve code against the slow references of fuzz/curve_reference.h. The
// first byte's low three bits pick what runs on the rest, its top bit
// whether the rest is a secret or a point:
//   0-3  the Weierstrass curves (P-256, P-384, P-521, secp256k1): a scalar
//        passes the range check exactly when 1 <= d < n, and then d*G is
//        the reference's point byte for byte and (n-d)*G its negation; a
//        point decodes exactly when the reference decodes it, to the same
//        point, which decodes again to itself, and so does its compressed
//        form;
//   4    Ed25519: the public key of a seed is the reference's s*B; a public
//        key passes the check exactly when the reference decodes it;
//   5    X25519: the public value of a scalar is X25519(k, 9), both the
//        reference ladder's; a public value passes the check exactly when it
//        is canonical;
//   6    X25519 of two scalars a and b: X25519(a, X25519(b, 9)) =
//        X25519(b, X25519(a, 9));
//   7    X25519(k, u) for any k and u against the reference ladder.
#include <cstring>
#include <vector>

#include "corvane/hash/sha512.h"
#include "fuzz/curve_reference.h"
#include "fuzz/fuzz_support.h"
#include "ostrand/curve/ecc.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/curve/x25519.h"

namespace {

namespace ref = curve_reference;
using Bytes = std::vector<uint8_t>;

void weierstrass_secret(int id, const uint8_t *d, size_t size) {
  const corvane_ecc_curve *curve = corvane_ecc_curve_get(corvane_ecc_curve_id(id));
  const ref::Weierstrass &c = ref::weierstrass(id);
  // Scalars no longer than the order and a few leading zeros, so that one
  // run stays fast.
  if (size > c.bytes + 2) size = c.bytes + 2;
  const size_t point = 1 + 2 * c.bytes;
  ref::Num value = ref::from_be(d, size);
  const bool in_range = !ref::is_zero(value) && ref::cmp(value, c.n) < 0;
  if (corvane_ecc_scalar_check(curve, d, size) != in_range)
    fuzz_fail("ecc %d: the range check is wrong", id);
  uint8_t q[1 + 2 * 66];
  memset(q, 0xa5, sizeof q);
  if (corvane_ecc_public_from_private(curve, q, d, size) != in_range)
    fuzz_fail("ecc %d: d*G and the range disagree", id);
  if (!in_range) return;
  if (Bytes(q, q + point) != ref::multiply_base(c, value))
    fuzz_fail("ecc %d: d*G differs from the reference", id);
  // (n - d)*G is -(d*G): the same x, y negated.
  ref::Num negated;
  ref::sub(negated, c.n, value);
  Bytes nd = ref::to_be(negated, c.bytes);
  uint8_t minus[1 + 2 * 66];
  if (!corvane_ecc_public_from_private(curve, minus, nd.data(), nd.size()))
    fuzz_fail("ecc %d: n-d refused", id);
  ref::Num y = ref::from_be(q + 1 + c.bytes, c.bytes), minus_y;
  ref::sub(minus_y, c.p.m, y);
  Bytes expected(q, q + 1 + c.bytes);
  Bytes yb = ref::to_be(minus_y, c.bytes);
  expected.insert(expected.end(), yb.begin(), yb.end());
  if (Bytes(minus, minus + point) != expected) fuzz_fail("ecc %d: (n-d)*G is not -(d*G)", id);
}

void weierstrass_point(int id, const uint8_t *data, size_t size) {
  const corvane_ecc_curve *curve = corvane_ecc_curve_get(corvane_ecc_curve_id(id));
  const ref::Weierstrass &c = ref::weierstrass(id);
  const size_t bytes = c.bytes, point = 1 + 2 * bytes;
  uint8_t out[1 + 2 * 66], again[1 + 2 * 66], compressed[1 + 66];
  Bytes expected = ref::decode_point(c, data, size);
  int ok = corvane_ecc_point_decode(curve, out, data, size);
  if (ok != !expected.empty())
    fuzz_fail("ecc %d: a point %s the reference refuses", id, ok ? "accepted" : "refused, which");
  if (!ok) return;
  if (Bytes(out, out + point) != expected) fuzz_fail("ecc %d: a point decodes otherwise", id);
  if (!corvane_ecc_point_decode(curve, again, out, point) || memcmp(again, out, point) != 0)
    fuzz_fail("ecc %d: a decoded point does not decode to itself", id);
  compressed[0] = uint8_t(2 | (out[point - 1] & 1));
  memcpy(compressed + 1, out + 1, bytes);
  if (!corvane_ecc_point_decode(curve, again, compressed, 1 + bytes) ||
      memcmp(again, out, point) != 0)
    fuzz_fail("ecc %d: the compressed form decodes to another point", id);
}

void ed25519(const uint8_t *data, bool secret) {
  if (!secret) {
    if (corvane_ed25519_public_check(data) != ref::ed25519_decodes(data))
      fuzz_fail("ed25519: the public-key check differs from the reference");
    return;
  }
  uint8_t pub[32], h[64];
  corvane_ed25519_public_from_seed(pub, data);
  corvane_sha512_ctx ctx;
  corvane_sha512_init(&ctx);
  corvane_sha512_update(&ctx, 32, data);
  corvane_sha512_digest(&ctx, sizeof h, h);
  h[0] &= 248, h[31] &= 127, h[31] |= 64;
  if (Bytes(pub, pub + 32) != ref::ed25519_multiply_base(h))
    fuzz_fail("ed25519: the public key differs from the reference");
}

const uint8_t kNine[32] = {9};

void x25519(unsigned which, const uint8_t *data, size_t size, bool secret) {
  uint8_t out[32], other[32];
  if (which == 5 && !secret) {
    ref::Num u = ref::from_le(data, 32);
    bool canonical = !(data[31] & 0x80) && ref::cmp(u, ref::p25519().m) < 0;
    if (corvane_x25519_public_check(data) != canonical)
      fuzz_fail("x25519: the public-value check is wrong");
  } else if (which == 5) {
    corvane_x25519_public_from_private(out, data);
    corvane_x25519(other, data, kNine);
    if (memcmp(out, other, 32) != 0) fuzz_fail("x25519: the public value is not X25519(k, 9)");
    if (Bytes(out, out + 32) != ref::x25519(data, kNine))
      fuzz_fail("x25519: the public value differs from the reference");
  } else if (which == 6) {
    if (size < 64) return;
    uint8_t pa[32], pb[32];
    corvane_x25519(pa, data, kNine);
    corvane_x25519(pb, data + 32, kNine);
    corvane_x25519(out, data, pb);
    corvane_x25519(other, data + 32, pa);
    if (memcmp(out, other, 32) != 0) fuzz_fail("x25519: the shared values differ");
  } else {
    if (size < 64) return;
    corvane_x25519(out, data, data + 32);
    if (Bytes(out, out + 32) != ref::x25519(data, data + 32))
      fuzz_fail("x25519: X25519(k, u) differs from the reference");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  unsigned which = data[0] & 7;
  bool secret = data[0] & 0x80;
  data++, size--;
  if (which < 4) {
    if (secret) {
      weierstrass_secret(static_cast<int>(which), data, size);
    } else {
      weierstrass_point(static_cast<int>(which), data, size);
    }
  } else if (size >= 32) {
    if (which == 4) {
      ed25519(data, secret);
    } else {
      x25519(which, data, size, secret);
    }
  }
  return 0;
}
