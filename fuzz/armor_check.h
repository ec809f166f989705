// SPDX-License-Identifier: MIT
// Properties every armor must have, checked on arbitrary input.
#ifndef FUZZ_ARMOR_CHECK_H
#define FUZZ_ARMOR_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/armor/armor.h"

// The slow coder an armor is held against (fuzz/armor_reference.h).
struct armor_oracle {
  std::vector<uint8_t> (*encode)(const std::vector<uint8_t> &data);
  bool (*decode)(const std::vector<uint8_t> &text, std::vector<uint8_t> *data);
  const std::string *alphabet;
};

// Decoding the input as text, and a text near the coding of a payload the
// input chooses: the verdict and bytes are the reference's, and any split
// into updates, and decoding in place, give the same. Encoding the input as
// data: the text is the reference's, whatever the split. Every form the
// CPU has, the portable one included.
void check_armor(const corvane_armor *armor, const armor_oracle &oracle, const uint8_t *data,
                 size_t size);

#endif
