// SPDX-License-Identifier: MIT
#include "corvane/knuth_lfib.h"

#include <bit>
#include <cstring>

namespace {

constexpr unsigned KK = CORVANE_KNUTH_LFIB_KK;
constexpr unsigned LL = CORVANE_KNUTH_LFIB_LL;
constexpr uint32_t MM = uint32_t{1} << 30;
// Rounds of squaring and multiplying by z in seeding, and the length of the
// warm-up fills that follow it.
constexpr unsigned TT = 70;
constexpr unsigned kWarmupLength = KK + KK - 1;
constexpr unsigned kWarmupFills = 10;

// Big-endian stores as single moves. The byte-at-a-time forms of endian.h
// lead the vectorizer to much slower code in the loop below.
inline void store64_be(uint8_t *p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  memcpy(p, &v, sizeof v);
}
inline void store32_be(uint8_t *p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  memcpy(p, &v, sizeof v);
}

inline uint32_t mod_diff(uint32_t x, uint32_t y) {
  return (x - y) & (MM - 1);
}

// Advances the state by KK numbers: x holds X[j-KK] .. X[j-1] and becomes
// X[j] .. X[j+KK-1]. The first LL new values use old ones only, the rest
// use the new values LL places back.
void advance(uint32_t *x) {
  for (unsigned i = 0; i < LL; i++) x[i] = mod_diff(x[i], x[i + KK - LL]);
  for (unsigned i = LL; i < KK; i++) x[i] = mod_diff(x[i], x[i - LL]);
}

// Writes the next n >= KK numbers of the sequence whose next KK numbers
// are in state to a, and leaves the KK numbers after them in state.
void fill(uint32_t *state, uint32_t *a, unsigned n) {
  unsigned j;
  for (j = 0; j < KK; j++) a[j] = state[j];
  for (; j < n; j++) a[j] = mod_diff(a[j - KK], a[j - LL]);
  unsigned i;
  for (i = 0; i < LL; i++, j++) state[i] = mod_diff(a[j - KK], a[j - LL]);
  for (; i < KK; i++, j++) state[i] = mod_diff(a[j - KK], state[i - LL]);
}

}  // namespace

// The seed fixes a polynomial over GF(2) that is raised, by repeated
// squaring and multiplication by z, to a power depending on the seed's bits;
// the result, reduced modulo z^KK + z^LL + 1, gives the starting numbers.
// Only the low 30 bits of the seed take part.
void corvane_knuth_lfib_init(corvane_knuth_lfib_ctx *ctx, uint32_t seed) {
  uint32_t x[KK + KK - 1];
  uint32_t ss = (seed + 2) & (MM - 2);
  for (unsigned j = 0; j < KK; j++) {
    x[j] = ss;  // bootstrap the buffer with even values
    ss <<= 1;   // cyclic shift of 29 bits
    if (ss >= MM) ss -= MM - 2;
  }
  x[1]++;  // make x[1] (and only x[1]) odd
  ss = seed & (MM - 1);
  for (unsigned t = TT - 1; t;) {
    // "Square": spread the coefficients out, then reduce.
    for (unsigned j = KK - 1; j > 0; j--) {
      x[j + j] = x[j];
      x[j + j - 1] = 0;
    }
    for (unsigned j = KK + KK - 2; j >= KK; j--) {
      x[j - (KK - LL)] = mod_diff(x[j - (KK - LL)], x[j]);
      x[j - KK] = mod_diff(x[j - KK], x[j]);
    }
    if (ss & 1) {
      // "Multiply by z": shift up one place and reduce.
      for (unsigned j = KK; j > 0; j--) x[j] = x[j - 1];
      x[0] = x[KK];
      x[LL] = mod_diff(x[LL], x[KK]);
    }
    if (ss) {
      ss >>= 1;
    } else {
      t--;
    }
  }
  for (unsigned j = 0; j < LL; j++) ctx->x[j + KK - LL] = x[j];
  for (unsigned j = LL; j < KK; j++) ctx->x[j - LL] = x[j];
  for (unsigned j = 0; j < kWarmupFills; j++) fill(ctx->x, x, kWarmupLength);
  ctx->index = 0;
}

// ctx->x holds the next KK numbers of the sequence; ctx->index of them have
// been handed out.
uint32_t corvane_knuth_lfib_get(corvane_knuth_lfib_ctx *ctx) {
  if (ctx->index == KK) {
    advance(ctx->x);
    ctx->index = 0;
  }
  return ctx->x[ctx->index++];
}

void corvane_knuth_lfib_get_array(corvane_knuth_lfib_ctx *ctx, size_t n, uint32_t *a) {
  while (n) {
    if (ctx->index == KK) {
      advance(ctx->x);
      ctx->index = 0;
    }
    size_t take = KK - ctx->index;
    if (take > n) take = n;
    memcpy(a, ctx->x + ctx->index, take * sizeof *a);
    ctx->index += static_cast<unsigned>(take);
    a += take;
    n -= take;
  }
}

// Each number gives its top 24 of 30 bits, most significant byte first.
// The numbers are taken straight from the state, as many at a time as it
// holds, with the index kept in a local: the byte stores could alias the
// context and would otherwise force it back to memory after each one.
void corvane_knuth_lfib_random(corvane_knuth_lfib_ctx *ctx, size_t length, uint8_t *output) {
  unsigned index = ctx->index;
  while (length >= 3) {
    if (index == KK) {
      advance(ctx->x);
      index = 0;
    }
    size_t n = KK - index;
    if (n > length / 3) n = length / 3;
    const uint32_t *x = ctx->x + index;
    index += static_cast<unsigned>(n);
    length -= 3 * n;
    // Four numbers make 12 bytes: one 8-byte and one 4-byte store.
    for (; n >= 4; n -= 4, x += 4, output += 12) {
      uint64_t v0 = x[0] >> 6, v1 = x[1] >> 6, v2 = x[2] >> 6, v3 = x[3] >> 6;
      store64_be(output, v0 << 40 | v1 << 16 | v2 >> 8);
      store32_be(output + 8, static_cast<uint32_t>(v2 << 24 | v3));
    }
    for (; n; n--, x++, output += 3) {
      uint32_t v = x[0] >> 6;
      output[0] = static_cast<uint8_t>(v >> 16);
      output[1] = static_cast<uint8_t>(v >> 8);
      output[2] = static_cast<uint8_t>(v);
    }
  }
  ctx->index = index;
  if (length) {
    uint32_t v = corvane_knuth_lfib_get(ctx) >> 6;
    output[0] = static_cast<uint8_t>(v >> 16);
    if (length == 2) output[1] = static_cast<uint8_t>(v >> 8);
  }
}
