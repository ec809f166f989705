// SPDX-License-Identifier: MIT
// Shared by the armor tests: one-call decoding with both results kept.
#ifndef TESTS_UNIT_ARMOR_HELPERS_H
#define TESTS_UNIT_ARMOR_HELPERS_H

#include <cstddef>
#include <cstdint>
#include <string>

struct Decoded {
  int update_ok;
  int final_ok;  // 0 when update already failed
  std::string bytes;
};

// Decodes `text` with one update call into a separate buffer, then final.
template <class Ctx>
Decoded decode_text(void (*init)(Ctx *),
                    int (*update)(Ctx *, size_t *, uint8_t *, size_t, const uint8_t *),
                    int (*final)(Ctx *), const std::string &text) {
  Ctx ctx;
  init(&ctx);
  std::string out(text.size(), '?');
  size_t produced = 12345;  // must be overwritten
  Decoded d;
  d.update_ok = update(&ctx, &produced, reinterpret_cast<uint8_t *>(out.data()), text.size(),
                       reinterpret_cast<const uint8_t *>(text.data()));
  d.final_ok = d.update_ok && final(&ctx);
  d.bytes = out.substr(0, produced);
  return d;
}

#endif
