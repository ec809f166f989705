// SPDX-License-Identifier: MIT
// The SHA-2 compression function, shared by the 32-bit members (sha224,
// sha256) and the 64-bit members (sha384, sha512, sha512_224, sha512_256):
// they differ only in word size, round count, constants and rotation
// amounts, which a traits record supplies.
#ifndef CORVANE_HASH_SHA2_COMPRESS_H
#define CORVANE_HASH_SHA2_COMPRESS_H

#include <cstddef>
#include <cstdint>

#define SHA2_ADD_STATE \
  state[0] += a;       \
  state[1] += b;       \
  state[2] += c;       \
  state[3] += d;       \
  state[4] += e;       \
  state[5] += f;       \
  state[6] += g;       \
  state[7] += h
#define SHA2_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The message schedule kept as a ring of 16 words; i is a constant, so each
// word can live in a register.
#define SHA2_EXPAND(i) \
  (w[i] += T::s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + T::s0(w[((i) + 1) & 15]))
// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next
// round's b ^ c: `bc` carries it. The new e is d + h + W + K + Ch + S1(e);
// the new a is the new e less d plus S0(a) + Maj.
#define SHA2_ROUND(a, b, c, d, e, f, g, h, i)     \
  {                                               \
    W hk = (h) + T::k[j + (i)] + w[i];            \
    W ab = (a) ^ (b);                             \
    W x = T::S0(a) + ((ab & bc) ^ (b)) - (d);     \
    bc = ab;                                      \
    (d) = (d) + hk + SHA2_CH(e, f, g) + T::S1(e); \
    (h) = (d) + x;                                \
  }

// 16 rounds of R, the variables renamed rather than moved, with STEP()
// before every 4.
#define SHA2_ROUNDS8(R, STEP, i)      \
  STEP();                             \
  R(a, b, c, d, e, f, g, h, (i) + 0); \
  R(h, a, b, c, d, e, f, g, (i) + 1); \
  R(g, h, a, b, c, d, e, f, (i) + 2); \
  R(f, g, h, a, b, c, d, e, (i) + 3); \
  STEP();                             \
  R(e, f, g, h, a, b, c, d, (i) + 4); \
  R(d, e, f, g, h, a, b, c, (i) + 5); \
  R(c, d, e, f, g, h, a, b, (i) + 6); \
  R(b, c, d, e, f, g, h, a, (i) + 7)
#define SHA2_ROUNDS16(R, STEP) \
  SHA2_ROUNDS8(R, STEP, 0);    \
  SHA2_ROUNDS8(R, STEP, 8)
#define SHA2_NO_STEP()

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
      SHA2_ROUNDS16(SHA2_ROUND, SHA2_NO_STEP);
    }
    SHA2_ADD_STATE;
  }
}

// Keeps the compiler from reassociating a sum across it: the terms are added
// in the order written.
template <class W>
inline W corvane_sha2_keep(W x) {
  __asm__("" : "+r"(x));
  return x;
}

// A round for W + K computed ahead. Maj(a, b, c) = (a & (b ^ c)) + (b & c),
// the two terms having no bit in common; `bc` carries b ^ c as above. The
// terms that do not depend on this round's e and a are summed first; the new
// a is the new e less d plus Maj and S0(a).
#define SHA2_ROUND_WK(a, b, c, d, e, f, g, h, i)                        \
  {                                                                     \
    W hkd = (h) + wk[j + (i)] + (d);                                    \
    W y = ((b) & (c)) - (d);                                            \
    W t = corvane_sha2_keep(hkd + SHA2_CH(e, f, g));                    \
    (d) = t + T::S1(e);                                                 \
    W m = bc & (a);                                                     \
    bc = (a) ^ (b);                                                     \
    (h) = corvane_sha2_keep(corvane_sha2_keep((d) + y) + m) + T::S0(a); \
  }

// The rounds of one block whose W + K are already computed, for the vector
// forms that compute the message schedule apart from the rounds; `between`
// runs before every 4 rounds, where the caller computes the next block's
// schedule a piece at a time. Always inlined, so that the caller's target
// features (rorx) apply to it.
template <class T, class Between>
[[gnu::always_inline]] inline void corvane_sha2_rounds(typename T::word *state,
                                                       const typename T::word *wk,
                                                       Between between) {
  using W = typename T::word;
  W a = state[0], b = state[1], c = state[2], d = state[3];
  W e = state[4], f = state[5], g = state[6], h = state[7];
  W bc = b ^ c;
  for (int j = 0; j < T::rounds; j += 16) {
    SHA2_ROUNDS16(SHA2_ROUND_WK, between);
  }
  SHA2_ADD_STATE;
}

#undef SHA2_CH
#undef SHA2_EXPAND
#undef SHA2_ROUND
#undef SHA2_ROUNDS16
#undef SHA2_ROUNDS8
#undef SHA2_NO_STEP
#undef SHA2_ROUND_WK
#undef SHA2_ADD_STATE

#endif
