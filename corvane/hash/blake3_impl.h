// SPDX-License-Identifier: MIT
// What BLAKE3's portable and vector forms share: the constants, the flags
// and the signature of the many-input compression each form provides.
#ifndef CORVANE_HASH_BLAKE3_IMPL_H
#define CORVANE_HASH_BLAKE3_IMPL_H

#include <cstddef>
#include <cstdint>

enum blake3_flag : uint8_t {
  BLAKE3_CHUNK_START = 1,
  BLAKE3_CHUNK_END = 2,
  BLAKE3_PARENT = 4,
  BLAKE3_ROOT = 8,
};

inline constexpr uint32_t blake3_iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

struct blake3_schedule_table {
  uint8_t word[7][16];
};

// Round r reads message word word[r][i] where round 0 reads word i: each
// round permutes the order of the one before.
constexpr blake3_schedule_table blake3_make_schedule() {
  constexpr uint8_t permutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  blake3_schedule_table t{};
  for (int i = 0; i < 16; i++) t.word[0][i] = uint8_t(i);
  for (int r = 1; r < 7; r++) {
    for (int i = 0; i < 16; i++) t.word[r][i] = t.word[r - 1][permutation[i]];
  }
  return t;
}
inline constexpr blake3_schedule_table blake3_schedule = blake3_make_schedule();

// Compresses each of `count` inputs of `blocks` whole 64-byte blocks from
// `key` and writes its chaining value, 32 bytes, to out + 32 i. Input i has
// counter + i when `increment`, else `counter`; every block has `flags`,
// the first `flags_start` too, the last `flags_end` too. `out` must not
// overlap the inputs.
typedef void blake3_hash_many_func(const uint8_t *const *inputs, size_t count, size_t blocks,
                                   const uint32_t key[8], uint64_t counter, bool increment,
                                   uint8_t flags, uint8_t flags_start, uint8_t flags_end,
                                   uint8_t *out);

blake3_hash_many_func corvane_blake3_hash_many_portable;
#if defined(__x86_64__) || defined(__i386__)
blake3_hash_many_func corvane_blake3_hash_many_sse41;   // 4 inputs at a time
blake3_hash_many_func corvane_blake3_hash_many_avx2;    // 8
blake3_hash_many_func corvane_blake3_hash_many_avx512;  // 16
#endif

#endif
