// SPDX-License-Identifier: MIT
// Properties every armor must have, checked on arbitrary input.
#ifndef FUZZ_ARMOR_CHECK_H
#define FUZZ_ARMOR_CHECK_H

#include <cstddef>
#include <cstdint>

#include "corvane/armor/armor.h"

// Decoding the input as text: any split into updates, and decoding in place,
// give the same verdict and bytes as decoding it whole. Encoding the input as
// data: any split gives the same text, which decodes back to the input.
void check_armor(const corvane_armor *armor, const uint8_t *data, size_t size);

#endif
