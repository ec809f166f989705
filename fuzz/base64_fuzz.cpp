// SPDX-License-Identifier: MIT
// The base64 armor against the reference coder: input bytes decoded as text,
// a near coding of a payload they choose decoded, and the bytes encoded.
#include "corvane/armor/base64.h"
#include "fuzz/armor_check.h"
#include "fuzz/armor_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const armor_oracle oracle = {armor_reference::base64_encode,
                                      armor_reference::base64_decode, &armor_reference::kBase64};
  check_armor(&corvane_base64, oracle, data, size);
  return 0;
}
