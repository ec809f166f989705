// SPDX-License-Identifier: MIT
// The base64 armor: input bytes decoded as text and encoded as data.
#include "corvane/armor/base64.h"
#include "fuzz/armor_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check_armor(&corvane_base64, data, size);
  return 0;
}
