// SPDX-License-Identifier: MIT
// BLAKE3's compression over B3_LANES inputs at once, one input per vector
// lane: each of the sixteen state words is a vector holding that word of
// every input. Included once by each vector form, after it defines
//   B3_TARGET, B3_LANES and the vector type b3v,
//   b3_add, b3_xor, b3_set1, b3_rot16, b3_rot12, b3_rot8, b3_rot7,
//   b3_load_u32 (B3_LANES words into a vector),
//   b3_load_message (word i of block `offset` of every input into m[i]) and
//   b3_store_cvs (the eight words of each lane as 32 bytes per input).
// Everything here is static: each form's copy is compiled for its own
// instructions and never merged with another's.
#ifndef CORVANE_HASH_BLAKE3_LANES_H
#define CORVANE_HASH_BLAKE3_LANES_H

#include "corvane/hash/blake3_impl.h"

[[gnu::always_inline]] B3_TARGET static inline void b3_g(b3v &a, b3v &b, b3v &c, b3v &d, b3v x,
                                                         b3v y) {
  a = b3_add(b3_add(a, x), b);
  d = b3_rot16(b3_xor(d, a));
  c = b3_add(c, d);
  b = b3_rot12(b3_xor(b, c));
  a = b3_add(b3_add(a, y), b);
  d = b3_rot8(b3_xor(d, a));
  c = b3_add(c, d);
  b = b3_rot7(b3_xor(b, c));
}

[[gnu::always_inline]] B3_TARGET static inline void b3_round(b3v *v, const b3v *m, int r) {
  const uint8_t *s = blake3_schedule.word[r];
  b3_g(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  b3_g(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  b3_g(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  b3_g(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  b3_g(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  b3_g(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  b3_g(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  b3_g(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

// B3_LANES inputs from inputs[0]; see blake3_hash_many_func.
B3_TARGET static void b3_hash_lanes(const uint8_t *const *inputs, size_t blocks,
                                    const uint32_t key[8], uint64_t counter, bool increment,
                                    uint8_t flags, uint8_t flags_start, uint8_t flags_end,
                                    uint8_t *out) {
  uint32_t low[B3_LANES], high[B3_LANES];
  for (int i = 0; i < B3_LANES; i++) {
    uint64_t c = counter + (increment ? uint64_t(i) : 0);
    low[i] = uint32_t(c);
    high[i] = uint32_t(c >> 32);
  }
  const b3v counter_low = b3_load_u32(low), counter_high = b3_load_u32(high);
  const b3v length = b3_set1(64);
  b3v h[8];
  for (int i = 0; i < 8; i++) h[i] = b3_set1(key[i]);
  for (size_t b = 0; b < blocks; b++) {
    uint8_t f = flags | (b == 0 ? flags_start : 0) | (b + 1 == blocks ? flags_end : 0);
    b3v m[16], v[16];
    b3_load_message(inputs, b * 64, m);
    for (int i = 0; i < 8; i++) v[i] = h[i];
    for (int i = 0; i < 4; i++) v[8 + i] = b3_set1(blake3_iv[i]);
    v[12] = counter_low;
    v[13] = counter_high;
    v[14] = length;
    v[15] = b3_set1(f);
    b3_round(v, m, 0);
    b3_round(v, m, 1);
    b3_round(v, m, 2);
    b3_round(v, m, 3);
    b3_round(v, m, 4);
    b3_round(v, m, 5);
    b3_round(v, m, 6);
    for (int i = 0; i < 8; i++) h[i] = b3_xor(v[i], v[i + 8]);
  }
  b3_store_cvs(h, out);
}

// Groups of B3_LANES inputs, then the rest with the next narrower form.
#define B3_HASH_MANY(name, narrower)                                                              \
  void name(const uint8_t *const *inputs, size_t count, size_t blocks, const uint32_t key[8],     \
            uint64_t counter, bool increment, uint8_t flags, uint8_t flags_start,                 \
            uint8_t flags_end, uint8_t *out) {                                                    \
    for (; count >= B3_LANES; count -= B3_LANES, inputs += B3_LANES, out += 32 * B3_LANES) {      \
      b3_hash_lanes(inputs, blocks, key, counter, increment, flags, flags_start, flags_end, out); \
      if (increment) counter += B3_LANES;                                                         \
    }                                                                                             \
    if (count) {                                                                                  \
      narrower(inputs, count, blocks, key, counter, increment, flags, flags_start, flags_end,     \
               out);                                                                              \
    }                                                                                             \
  }

#endif
