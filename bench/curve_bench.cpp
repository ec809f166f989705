// SPDX-License-Identifier: MIT
// The curve operations keyport performs on secrets, one per iteration:
// Ed25519 public keys from seeds, X25519 on an arbitrary point and on the
// base point, d * G on each Weierstrass curve; and decoding a compressed
// point, the costliest check of public data.
#include <benchmark/benchmark.h>

#include <cstring>

#include "ostrand/curve/ecc.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/curve/x25519.h"

namespace {

// A different secret every iteration, so no step can be cached.
void next_secret(uint8_t *s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (++s[i] != 0) break;
}

void BM_Ed25519PublicFromSeed(benchmark::State &state) {
  uint8_t seed[32], pub[32];
  memset(seed, 0x5a, sizeof seed);
  for (auto _ : state) {
    next_secret(seed, sizeof seed);
    corvane_ed25519_public_from_seed(pub, seed);
    benchmark::DoNotOptimize(pub);
  }
}
BENCHMARK(BM_Ed25519PublicFromSeed);

void BM_X25519(benchmark::State &state) {
  uint8_t k[32], u[32], out[32];
  memset(k, 0x3c, sizeof k);
  corvane_x25519_public_from_private(u, k);
  for (auto _ : state) {
    next_secret(k, sizeof k);
    corvane_x25519(out, k, u);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_X25519);

void BM_EccPublicFromPrivate(benchmark::State &state) {
  const corvane_ecc_curve *curve = corvane_ecc_curve_get(corvane_ecc_curve_id(state.range(0)));
  size_t n = corvane_ecc_field_bytes(curve);
  uint8_t d[66], q[1 + 2 * 66];
  memset(d, 0x21, n);
  d[0] = 0;                                         // below the order on every curve
  corvane_ecc_public_from_private(curve, q, d, n);  // the table paged in before timing
  for (auto _ : state) {
    next_secret(d + 1, n - 1);
    if (!corvane_ecc_public_from_private(curve, q, d, n)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(q);
  }
  state.SetLabel(corvane_ecc_curve_name(curve));
}
BENCHMARK(BM_EccPublicFromPrivate)->DenseRange(CORVANE_ECC_P256, CORVANE_ECC_SECP256K1);

void BM_EccDecodeCompressed(benchmark::State &state) {
  const corvane_ecc_curve *curve = corvane_ecc_curve_get(corvane_ecc_curve_id(state.range(0)));
  size_t n = corvane_ecc_field_bytes(curve);
  uint8_t d[66], q[1 + 2 * 66], in[1 + 66];
  memset(d, 0x21, n);
  d[0] = 0;
  corvane_ecc_public_from_private(curve, q, d, n);
  in[0] = uint8_t(2 | (q[2 * n] & 1));
  memcpy(in + 1, q + 1, n);
  for (auto _ : state) {
    if (!corvane_ecc_point_decode(curve, q, in, 1 + n)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(q);
  }
  state.SetLabel(corvane_ecc_curve_name(curve));
}
BENCHMARK(BM_EccDecodeCompressed)->DenseRange(CORVANE_ECC_P256, CORVANE_ECC_SECP256K1);

}  // namespace
