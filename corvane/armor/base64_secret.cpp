// SPDX-License-Identifier: MIT
#include "corvane/armor/base64_secret.h"

#include "corvane/armor/base64_step.h"
#include "corvane/declassify.h"

namespace {

// 1 when a >= b, else 0, for values well inside int32_t.
inline uint32_t at_least(int32_t a, int32_t b) {
  return uint32_t((b - a - 1) >> 31) & 1;
}

inline uint32_t equal(int32_t a, int32_t b) {
  return uint32_t(((a ^ b) - 1) >> 31) & 1;
}

inline uint32_t in_range(int32_t c, int32_t low, int32_t high) {
  return at_least(c, low) & at_least(high, c);
}

inline uint32_t mask(uint32_t bit) {
  return 0 - bit;
}

enum character_class : uint32_t { DATA = 0, SPACE = 1, PAD = 2, BAD = 4 };

}  // namespace

// A character's value (0 to 63) and class, without a branch or a lookup.
struct classified {
  uint32_t value, kind;
};

inline classified classify(int32_t c) {
  uint32_t upper = in_range(c, 'A', 'Z'), lower = in_range(c, 'a', 'z'),
           digit = in_range(c, '0', '9'), plus = equal(c, '+'), slash = equal(c, '/');
  uint32_t value = (mask(upper) & uint32_t(c - 'A')) | (mask(lower) & uint32_t(c - 'a' + 26)) |
                   (mask(digit) & uint32_t(c - '0' + 52)) | (mask(plus) & 62) | (mask(slash) & 63);
  uint32_t space = equal(c, ' ') | equal(c, '\t') | equal(c, '\r') | equal(c, '\n');
  uint32_t pad = equal(c, '=');
  uint32_t data = upper | lower | digit | plus | slash;
  return {value, space * SPACE | pad * PAD | (1 ^ (data | space | pad)) * BAD};
}

int corvane_base64_decode_secret_update(corvane_base64_decode_ctx *ctx, size_t *produced,
                                        uint8_t *output, size_t length, const uint8_t *input) {
  size_t n = 0;
  int ok = 1;
  for (size_t i = 0; i < length; i++) {
    // Whole groups of data characters, sixteen characters at a time, on a
    // group boundary.
    while (ctx->count == 0 && ctx->padding == 0 && length - i >= 16) {
      // Byte lanes and masks only, which the compiler turns into vector
      // compares.
      uint8_t values[16], kinds = 0;
      for (size_t k = 0; k < 16; k++) {
        uint8_t c = input[i + k];
        uint8_t upper = uint8_t(0 - uint8_t(uint8_t(c - 'A') < 26)),
                lower = uint8_t(0 - uint8_t(uint8_t(c - 'a') < 26)),
                digit = uint8_t(0 - uint8_t(uint8_t(c - '0') < 10)),
                plus = uint8_t(0 - uint8_t(c == '+')), slash = uint8_t(0 - uint8_t(c == '/'));
        values[k] = uint8_t((upper & uint8_t(c - 'A')) | (lower & uint8_t(c - 'a' + 26)) |
                            (digit & uint8_t(c + 4)) | (plus & 62) | (slash & 63));
        kinds |= uint8_t(~(upper | lower | digit | plus | slash));
      }
      // Whether sixteen characters are all data is public, as where the
      // lines break is.
      if (corvane_declassify(kinds) != 0) break;
      for (size_t g = 0; g < 16; g += 4) {
        uint32_t w = uint32_t{values[g]} << 18 | uint32_t{values[g + 1]} << 12 |
                     uint32_t{values[g + 2]} << 6 | values[g + 3];
        output[n] = uint8_t(w >> 16);
        output[n + 1] = uint8_t(w >> 8);
        output[n + 2] = uint8_t(w);
        n += 3;
      }
      i += 16;
    }
    if (i == length) break;
    classified c = classify(input[i]);
    // Where the lines break, the padding stands and the text goes wrong is
    // public; the values of the data characters are not.
    uint32_t kind = corvane_declassify(c.kind);
    int step_kind = kind == SPACE ? corvane_base64_space
                    : kind == PAD ? corvane_base64_pad
                    : kind == BAD ? corvane_base64_bad
                                  : corvane_base64_data;
    if (!corvane_base64_step(ctx, output, &n, step_kind, c.value)) {
      ok = 0;
      break;
    }
  }
  *produced = n;
  return ok;
}
