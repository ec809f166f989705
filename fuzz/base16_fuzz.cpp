// SPDX-License-Identifier: MIT
// The base16 armor against the reference coder: input bytes decoded as text,
// a near coding of a payload they choose decoded, and the bytes encoded.
#include "corvane/armor/base16.h"
#include "fuzz/armor_check.h"
#include "fuzz/armor_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string digits = armor_reference::kHexLower + "ABCDEF";
  static const armor_oracle oracle = {armor_reference::base16_encode,
                                      armor_reference::base16_decode, &digits};
  check_armor(&corvane_base16, oracle, data, size);
  return 0;
}
