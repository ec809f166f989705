// SPDX-License-Identifier: MIT
// The base16 armor: input bytes decoded as text and encoded as data.
#include <cctype>
#include <vector>

#include "corvane/armor/base16.h"
#include "fuzz/armor_check.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check_armor(&corvane_base16, data, size);

  // Accepted text is the lower-case encoding of what it decodes to, once
  // the white space is gone.
  std::vector<uint8_t> out(size);
  corvane_base16_decode_ctx ctx;
  corvane_base16_decode_init(&ctx);
  size_t produced = 0;
  if (corvane_base16_decode_update(&ctx, &produced, out.data(), size, data) &&
      corvane_base16_decode_final(&ctx)) {
    std::vector<uint8_t> digits;
    for (size_t i = 0; i < size; i++) {
      if (!isspace(data[i])) digits.push_back(static_cast<uint8_t>(tolower(data[i])));
    }
    std::vector<uint8_t> text(2 * produced);
    corvane_base16_encode_update(text.data(), produced, out.data());
    if (text != digits) fuzz_fail("base16: accepted text is not the encoding of its bytes");
  }
  return 0;
}
