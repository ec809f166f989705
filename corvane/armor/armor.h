// SPDX-License-Identifier: MIT
// Armor descriptors: the encode and decode operations of a text coding
// (base16 or base64), so that callers can drive either through one record.
#ifndef CORVANE_ARMOR_ARMOR_H
#define CORVANE_ARMOR_ARMOR_H

#include <cstddef>
#include <cstdint>

struct corvane_base16_decode_ctx {
  uint8_t word;  // high nibble of a pending digit pair
  uint8_t bits;  // 0 or 4: nibble bits pending
};

struct corvane_base64_encode_ctx {
  uint16_t word;  // bits not yet written, low `bits` bits
  uint8_t bits;   // 0, 2 or 4
};

struct corvane_base64_decode_ctx {
  uint16_t word;    // bits not yet produced, low `bits` bits
  uint8_t bits;     // pending bits
  uint8_t padding;  // '=' characters seen
  uint8_t count;    // characters of the current 4-character group seen
};

// Storage for the encoding state of either armor.
union corvane_armor_encode_state {
  corvane_base64_encode_ctx base64;
};

// Storage for the decoding state of either armor.
union corvane_armor_decode_state {
  corvane_base16_decode_ctx base16;
  corvane_base64_decode_ctx base64;
};

typedef void corvane_armor_init_func(void *state);
// Writes the text for `length` input bytes to `output` and returns the
// number of text bytes written: at most 2 per input byte.
typedef size_t corvane_armor_encode_update_func(void *state, uint8_t *output, size_t length,
                                                const uint8_t *input);
// Writes the closing text (at most 3 bytes) and returns its length.
typedef size_t corvane_armor_encode_final_func(void *state, uint8_t *output);
// Decodes `length` text bytes into `output` (which may be `input` itself:
// output never overtakes input), storing the bytes produced in *produced.
// White space (space, tab, CR, LF) is skipped. Returns 0 on text outside the
// alphabet or broken padding.
typedef int corvane_armor_decode_update_func(void *state, size_t *produced, uint8_t *output,
                                             size_t length, const uint8_t *input);
// Returns 0 when the text stopped inside a unit.
typedef int corvane_armor_decode_final_func(void *state);

struct corvane_armor {
  const char *name;
  size_t encode_context_size;
  size_t decode_context_size;
  corvane_armor_init_func *encode_init;
  corvane_armor_encode_update_func *encode_update;
  corvane_armor_encode_final_func *encode_final;
  corvane_armor_init_func *decode_init;
  corvane_armor_decode_update_func *decode_update;
  corvane_armor_decode_final_func *decode_final;
};

// A descriptor's entry for a typed function whose first argument is its
// context: corvane_armor_thunk<corvane_base64_decode_init>::call.
template <auto F>
struct corvane_armor_thunk;
template <class Ctx, class R, class... Args, R (*F)(Ctx *, Args...)>
struct corvane_armor_thunk<F> {
  static R call(void *state, Args... args) { return F(static_cast<Ctx *>(state), args...); }
};

extern const corvane_armor corvane_base16;
extern const corvane_armor corvane_base64;

#endif
