// The SHA-2 compression function, shared by the 32-bit members (sha224,
// sha256) and the 64-bit members (sha384, sha512, sha512_224, sha512_256):
// they differ only in word size, round count, constants and rotation
// amounts, which a traits record supplies.
#ifndef CRYPTO_SHA2_COMPRESS_H
#define CRYPTO_SHA2_COMPRESS_H

#include <cstddef>
#include <cstdint>

#define SHA2_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The message schedule kept as a ring of 16 words; i is a constant, so each
// word can live in a register.
#define SHA2_EXPAND(i) \
  (w[i] += T::s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + T::s0(w[((i) + 1) & 15]))
// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next
// round's b ^ c: `bc` carries it. The new e is d + h + W + K + Ch + S1(e),
// summed in the order the terms become ready, so that it is four steps
// from the old e; the new a is the new e less d plus S0(a) + Maj.
#define SHA2_ROUND(a, b, c, d, e, f, g, h, i)     \
  {                                               \
    W hk = (h) + T::k[j + (i)] + w[i];            \
    W ab = (a) ^ (b);                             \
    W x = T::S0(a) + ((ab & bc) ^ (b)) - (d);     \
    bc = ab;                                      \
    (d) = (d) + hk + SHA2_CH(e, f, g) + T::S1(e); \
    (h) = (d) + x;                                \
  }

template <class T>
inline void corvane_sha2_compress(typename T::word *state, const uint8_t *blocks, size_t count) {
  using W = typename T::word;
  for (; count; count--, blocks += 16 * sizeof(W)) {
    W w[16];
    for (int i = 0; i < 16; i++) w[i] = T::load(blocks + sizeof(W) * i);
    W a = state[0], b = state[1], c = state[2], d = state[3];
    W e = state[4], f = state[5], g = state[6], h = state[7];
    W bc = b ^ c;
    for (int j = 0; j < T::rounds; j += 16) {
      if (j) {
        SHA2_EXPAND(0), SHA2_EXPAND(1), SHA2_EXPAND(2), SHA2_EXPAND(3);
        SHA2_EXPAND(4), SHA2_EXPAND(5), SHA2_EXPAND(6), SHA2_EXPAND(7);
        SHA2_EXPAND(8), SHA2_EXPAND(9), SHA2_EXPAND(10), SHA2_EXPAND(11);
        SHA2_EXPAND(12), SHA2_EXPAND(13), SHA2_EXPAND(14), SHA2_EXPAND(15);
      }
      SHA2_ROUND(a, b, c, d, e, f, g, h, 0);
      SHA2_ROUND(h, a, b, c, d, e, f, g, 1);
      SHA2_ROUND(g, h, a, b, c, d, e, f, 2);
      SHA2_ROUND(f, g, h, a, b, c, d, e, 3);
      SHA2_ROUND(e, f, g, h, a, b, c, d, 4);
      SHA2_ROUND(d, e, f, g, h, a, b, c, 5);
      SHA2_ROUND(c, d, e, f, g, h, a, b, 6);
      SHA2_ROUND(b, c, d, e, f, g, h, a, 7);
      SHA2_ROUND(a, b, c, d, e, f, g, h, 8);
      SHA2_ROUND(h, a, b, c, d, e, f, g, 9);
      SHA2_ROUND(g, h, a, b, c, d, e, f, 10);
      SHA2_ROUND(f, g, h, a, b, c, d, e, 11);
      SHA2_ROUND(e, f, g, h, a, b, c, d, 12);
      SHA2_ROUND(d, e, f, g, h, a, b, c, 13);
      SHA2_ROUND(c, d, e, f, g, h, a, b, 14);
      SHA2_ROUND(b, c, d, e, f, g, h, a, 15);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#undef SHA2_CH
#undef SHA2_EXPAND
#undef SHA2_ROUND

#endif
