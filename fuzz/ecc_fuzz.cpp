// SPDX-License-Identifier: MIT
// Curve points and keys from arbitrary bytes. The first byte's low bits
// pick the curve (0-3 the Weierstrass curves, 4 Ed25519, 5 X25519), its top
// bit whether the rest is a point or a secret. A point that decodes must decode again to itself,
// and its compressed form to the same point; a scalar that passes the range check must give a point
// that decodes.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "ostrand/curve/ecc.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/curve/x25519.h"

namespace {

void weierstrass(const corvane_ecc_curve *curve, const uint8_t *data, size_t size, bool secret) {
  size_t bytes = corvane_ecc_field_bytes(curve), point = corvane_ecc_point_bytes(curve);
  uint8_t out[1 + 2 * 66], again[1 + 2 * 66], compressed[1 + 66];
  if (secret) {
    int valid = corvane_ecc_scalar_check(curve, data, size);
    memset(out, 0xa5, sizeof out);
    if (corvane_ecc_public_from_private(curve, out, data, size) != valid)
      fuzz_fail("ecc: the range check and d*G disagree");
    if (valid && !corvane_ecc_point_decode(curve, again, out, point))
      fuzz_fail("ecc: d*G is not a point of the curve");
  } else if (corvane_ecc_point_decode(curve, out, data, size)) {
    if (data[0] == 4 && memcmp(out, data, point) != 0)
      fuzz_fail("ecc: an uncompressed point decodes to another");
    if (data[0] != 4 && memcmp(out + 1, data + 1, bytes) != 0)
      fuzz_fail("ecc: a compressed point decodes to another x");
    if (!corvane_ecc_point_decode(curve, again, out, point) || memcmp(again, out, point) != 0)
      fuzz_fail("ecc: a decoded point does not decode to itself");
    compressed[0] = uint8_t(2 | (out[point - 1] & 1));
    memcpy(compressed + 1, out + 1, bytes);
    if (!corvane_ecc_point_decode(curve, again, compressed, 1 + bytes) ||
        memcmp(again, out, point) != 0)
      fuzz_fail("ecc: the compressed form decodes to another point");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  unsigned which = data[0] & 7;
  bool secret = data[0] & 0x80;
  data++, size--;
  uint8_t pub[32];
  if (which < 4) {
    weierstrass(corvane_ecc_curve_get(corvane_ecc_curve_id(which)), data, size, secret);
  } else if (size < 32 || which > 5) {
    return 0;
  } else if (which == 4 && !secret) {
    corvane_ed25519_public_check(data);
  } else if (which == 4) {
    corvane_ed25519_public_from_seed(pub, data);
    if (!corvane_ed25519_public_check(pub)) fuzz_fail("ed25519: a derived key does not decode");
  } else if (!secret) {
    corvane_x25519_public_check(data);
  } else {
    corvane_x25519_public_from_private(pub, data);
    if (!corvane_x25519_public_check(pub)) fuzz_fail("x25519: a public value is not canonical");
  }
  return 0;
}
