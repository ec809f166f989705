// SPDX-License-Identifier: MIT
// Key integers. Keys are only moved between formats, so an integer is kept
// exactly as DER stores it: its minimal big-endian two's-complement bytes,
// with a leading zero byte when the top bit is set. The only arithmetic is
// what a key format that leaves out a number needs to recompute it.
#ifndef OSTRAND_BIGNUM_H
#define OSTRAND_BIGNUM_H

#include <cstddef>
#include <cstdint>

#include "corvane/scoped.h"
#include "ostrand/asn1_der.h"
#include "ostrand/key_status.h"

struct corvane_bignum {
  uint8_t *data;  // owned; null when empty
  size_t length;
};

void corvane_bignum_init(corvane_bignum *x);
void corvane_bignum_clear(corvane_bignum *x);
using corvane_bignum_scoped =
    corvane_scoped<corvane_bignum, corvane_bignum_init, corvane_bignum_clear>;

// Significant bits of a non-negative value.
size_t corvane_bignum_bits(const corvane_bignum *x);

// In the arithmetic below every value is read as non-negative: its bytes as
// an unsigned big-endian number, leading zero bytes allowed.

// -1, 0 or 1 as a is less than, equal to or greater than b.
int corvane_bignum_cmp(const corvane_bignum *a, const corvane_bignum *b);

// Sets r to base^exponent mod modulus, in the minimal form above (zero is
// the single byte 00). r may be one of the others. 0 when the modulus is
// zero, or when memory is exhausted; r keeps its previous value then. Not
// constant-time: for converting keys, not for computing with secrets.
int corvane_bignum_powm(corvane_bignum *r, const corvane_bignum *base,
                        const corvane_bignum *exponent, const corvane_bignum *modulus);

// r = a mod m. 0 when m is zero, or when memory is exhausted; r keeps its
// previous value then. r may be a or m.
int corvane_bignum_mod(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *m);

// r = a * b. 0 when memory is exhausted; r keeps its previous value then.
// r may be a or b.
int corvane_bignum_mul(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *b);

bool corvane_bignum_is_one(const corvane_bignum *x);
bool corvane_bignum_is_odd(const corvane_bignum *x);

// r = a - 1 for a positive a, in the minimal form above. 0 when a is zero,
// or when memory is exhausted. r may be a.
int corvane_bignum_sub_one(corvane_bignum *r, const corvane_bignum *a);

// The readers below return a corvane_key_status: OK, INVALID_KEY for bytes
// that are no key integer, or NO_MEMORY; on any but OK the numbers keep
// their previous values.

// Copies `length` bytes holding a positive number in minimal two's-complement
// form (a leading zero byte only before a set top bit).
int corvane_bignum_set(corvane_bignum *x, size_t length, const uint8_t *data);

// Takes the cursor's next element, which must be a positive INTEGER of at
// most `limit` bits (0: any size).
int corvane_bignum_from_der(corvane_bignum *x, unsigned limit, corvane_der_cursor *c);

// Takes `count` such INTEGERs, one after the other.
int corvane_bignums_from_der(corvane_bignum *const *xs, size_t count, unsigned limit,
                             corvane_der_cursor *c);

// The bytes must be exactly one SEQUENCE holding exactly `count` such
// INTEGERs, after an INTEGER version that must be 0 when `versioned`.
int corvane_bignum_sequence_from_der(corvane_bignum *const *xs, size_t count, unsigned limit,
                                     int versioned, corvane_der_cursor bytes);

#endif
