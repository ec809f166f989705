// SPDX-License-Identifier: MIT
// Inside the curve code: what the tests reach beyond crypto/ecc.h.
#ifndef CRYPTO_ECC_INTERNAL_H
#define CRYPTO_ECC_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "ostrand/curve/ecc.h"

// q = d * G by plain double-and-add in affine coordinates, branching on
// every bit of d: slow and not constant-time, a reference for the tests of
// corvane_ecc_public_from_private only. 1 on success, 0 when d fails
// corvane_ecc_scalar_check.
int corvane_ecc_reference_mul(const corvane_ecc_curve *curve, uint8_t *q, const uint8_t *d,
                              size_t d_length);

#endif
