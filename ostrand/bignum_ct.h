// SPDX-License-Identifier: MIT
// Constant-time arithmetic on key integers that hold or derive from a
// secret (a private exponent, a prime, DSA's x). Every function reads its
// numbers at their stored lengths, which are public, and neither branches
// on nor indexes memory by their bytes; results come at lengths fixed by
// the inputs' lengths, leading zero bytes kept. Outcomes come back as
// secret 0 or 1: a caller that must branch on one (whether a key is valid)
// passes it through corvane_declassify with its reason. No division
// instruction runs here (the `ct_objdump` test checks the built library).
// Values are read as in bignum.h: unsigned big-endian, leading zeros allowed.
#ifndef OSTRAND_BIGNUM_CT_H
#define OSTRAND_BIGNUM_CT_H

#include "ostrand/bignum.h"

// r = a * b, at a's length plus b's. 0 when memory is exhausted; r keeps its
// previous value then. r may be a or b.
int corvane_bignum_ct_mul(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *b);

// r = a mod m, at m's length, bit by bit under masks. m must not be zero
// (the caller checks that first); r may be a or m. 0 when m has no bytes or
// memory is exhausted; r keeps its previous value then.
int corvane_bignum_ct_mod(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *m);

// r = a - b at a's length, modulo 256 to that length (the caller knows
// b <= a, or discards the result otherwise). 0 when memory is exhausted.
// r may be a or b.
int corvane_bignum_ct_sub(corvane_bignum *r, const corvane_bignum *a, const corvane_bignum *b);

// Whether m divides y, as a secret 0 or 1 in *result, for an m that is not
// zero: y shifted past m's factors of two is divided exactly by m's odd
// part limb by limb (as a Montgomery reduction does), and the quotient
// times m compared with y. Far cheaper than a reduction bit by bit. 0 when
// memory is exhausted.
int corvane_bignum_ct_divides(int *result, const corvane_bignum *m, const corvane_bignum *y);

// r = a - 1 at a's length, for an a that is not zero. 0 when memory is
// exhausted. r may be a.
int corvane_bignum_ct_sub_one(corvane_bignum *r, const corvane_bignum *a);

// Secret 0 or 1: a < b, a = b, a = 0, a = 1.
int corvane_bignum_ct_less(const corvane_bignum *a, const corvane_bignum *b);
int corvane_bignum_ct_equal(const corvane_bignum *a, const corvane_bignum *b);
int corvane_bignum_ct_is_zero(const corvane_bignum *a);
int corvane_bignum_ct_is_one(const corvane_bignum *a);

// Secret: a's significant bits.
size_t corvane_bignum_ct_bits(const corvane_bignum *a);

// Writes the `length` bytes at `data` to `out` (room for length + 1) in
// minimal two's-complement form, without a branch on their values; returns
// the written length, which is public (the output shows it).
size_t corvane_ct_minimal_bytes(uint8_t *out, const uint8_t *data, size_t length);

// x in its minimal two's-complement form (as bignum.h keeps numbers), the
// new length being public: a key's writer shows it. 0 when memory is
// exhausted; x keeps its value then.
int corvane_bignum_ct_minimal(corvane_bignum *x);

// r = base^exponent mod modulus in minimal form (zero as the single byte
// 00), by fixed windows over the exponent's stored length (their width set
// by that length), each window's power read from a table scanned whole
// under masks, in Montgomery arithmetic at the modulus's significant length.
// The modulus must be odd, and is public (DSA's p, RSA's n): R^2 mod it
// comes from bignum.h's variable-time reduction. The base and the exponent
// may be secret. 0 when the modulus is even or zero, or memory is
// exhausted; r keeps its previous value then. r may be one of the others.
int corvane_bignum_ct_powm(corvane_bignum *r, const corvane_bignum *base,
                           const corvane_bignum *exponent, const corvane_bignum *modulus);

#endif
