// SPDX-License-Identifier: MIT
// RSA key records, read from PKCS#1 DER and written as S-expressions.
#ifndef OSTRAND_RSA_H
#define OSTRAND_RSA_H

#include <cstddef>
#include <cstdint>

#include "corvane/buffer.h"
#include "ostrand/asn1_der.h"
#include "ostrand/bignum.h"
#include "ostrand/sexp_writer.h"

struct corvane_rsa_public_key {
  corvane_bignum n;  // modulus
  corvane_bignum e;  // public exponent
};

struct corvane_rsa_private_key {
  corvane_bignum d;  // private exponent
  corvane_bignum p;  // first prime
  corvane_bignum q;  // second prime
  corvane_bignum a;  // d mod (p - 1)
  corvane_bignum b;  // d mod (q - 1)
  corvane_bignum c;  // q^-1 mod p
};

void corvane_rsa_public_key_init(corvane_rsa_public_key *key);
void corvane_rsa_public_key_clear(corvane_rsa_public_key *key);
void corvane_rsa_private_key_init(corvane_rsa_private_key *key);
void corvane_rsa_private_key_clear(corvane_rsa_private_key *key);
using corvane_rsa_public_key_scoped =
    corvane_scoped<corvane_rsa_public_key, corvane_rsa_public_key_init,
                   corvane_rsa_public_key_clear>;

// Both readers take the bytes of exactly one PKCS#1 object, with `limit`
// the largest number of bits accepted in any of its integers (0: no limit),
// and return a corvane_key_status: OK, INVALID_KEY or NO_MEMORY.

// An RSAPublicKey, SEQUENCE { n, e }.
int corvane_rsa_public_key_from_der(corvane_rsa_public_key *pub, unsigned limit,
                                    corvane_der_cursor bytes);

// An RSAPrivateKey of version 0 (two primes), SEQUENCE { version, n, e, d,
// p, q, exponent1, exponent2, coefficient }: n and e go to `pub`, the rest
// to `priv`.
int corvane_rsa_private_key_from_der(corvane_rsa_public_key *pub, corvane_rsa_private_key *priv,
                                     unsigned limit, corvane_der_cursor bytes);

// Whether the two records make one key: p, q > 1; e odd and > 1; n = p q
// and e d = 1 modulo p - 1 and q - 1 (else MISMATCH: the halves belong to
// different keys); a = d mod (p - 1), b = d mod (q - 1) and c = q^-1 mod p
// (else INVALID_KEY). A corvane_key_status; NO_MEMORY too.
int corvane_rsa_keypair_check(const corvane_rsa_public_key *pub,
                              const corvane_rsa_private_key *priv);

// Appends the key in canonical syntax:
//   (public-key(<algorithm>(n N)(e E)))                           `priv` null
//   (private-key(<algorithm>(n N)(e E)(d D)(p P)(q Q)(a A)(b B)(c C)))
// `algorithm` null means "rsa-pkcs1". 1 on success, 0 when memory is exhausted.
int corvane_rsa_keypair_to_sexp(corvane_buffer *buffer, const char *algorithm,
                                const corvane_rsa_public_key *pub,
                                const corvane_rsa_private_key *priv);

#endif
