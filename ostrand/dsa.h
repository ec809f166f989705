// SPDX-License-Identifier: MIT
// DSA key records, read from DER and written as S-expressions.
#ifndef OSTRAND_DSA_H
#define OSTRAND_DSA_H

#include <cstddef>
#include <cstdint>

#include "corvane/buffer.h"
#include "ostrand/asn1_der.h"
#include "ostrand/bignum.h"
#include "ostrand/sexp_writer.h"

// The domain parameters and the public value.
struct corvane_dsa_public_key {
  corvane_bignum p;
  corvane_bignum q;
  corvane_bignum g;
  corvane_bignum y;
};

struct corvane_dsa_private_key {
  corvane_bignum x;
};

void corvane_dsa_public_key_init(corvane_dsa_public_key *key);
void corvane_dsa_public_key_clear(corvane_dsa_public_key *key);
void corvane_dsa_private_key_init(corvane_dsa_private_key *key);
void corvane_dsa_private_key_clear(corvane_dsa_private_key *key);
using corvane_dsa_public_key_scoped =
    corvane_scoped<corvane_dsa_public_key, corvane_dsa_public_key_init,
                   corvane_dsa_public_key_clear>;

// Every reader below returns a corvane_key_status (OK, INVALID_KEY or
// NO_MEMORY); `limit` is the largest number of bits accepted in any of the
// key's integers, 0 for no limit.

// The contents of the parameters' SEQUENCE: exactly p, q and g.
int corvane_dsa_params_from_der(corvane_dsa_public_key *pub, unsigned limit,
                                corvane_der_cursor params);

// The bytes of exactly one INTEGER y, the public value.
int corvane_dsa_public_key_from_der(corvane_dsa_public_key *pub, unsigned limit,
                                    corvane_der_cursor bytes);

// The bytes of exactly one DSA private key in the OpenSSL layout, SEQUENCE
// { version 0, p, q, g, y, x }: x goes to `priv`, the rest to `pub`.
int corvane_dsa_openssl_private_key_from_der(corvane_dsa_public_key *pub,
                                             corvane_dsa_private_key *priv, unsigned limit,
                                             corvane_der_cursor bytes);

// The bytes of exactly one INTEGER x, the private value for the parameters
// already in `pub`, with 0 < x < q: x goes to `priv`, and the public value
// y = g^x mod p, which is not stored with it, is computed into `pub` (a key
// whose y comes out 0 is refused).
int corvane_dsa_private_value_from_der(corvane_dsa_public_key *pub, corvane_dsa_private_key *priv,
                                       unsigned limit, corvane_der_cursor bytes);

// The checks of a private key that need no power: 1 < g < p, q divides
// p - 1, and 0 < x < q. OK or INVALID_KEY; NO_MEMORY.
int corvane_dsa_private_check(const corvane_dsa_public_key *pub,
                              const corvane_dsa_private_key *priv);

// Whether y in `pub` is g^x mod p for the x in `priv`: OK when it is,
// MISMATCH when it is not, INVALID_KEY when x or the parameters are refused
// as by corvane_dsa_private_value_from_der, NO_MEMORY.
int corvane_dsa_keypair_check(const corvane_dsa_public_key *pub,
                              const corvane_dsa_private_key *priv);

// Appends the key in canonical syntax:
//   (public-key(<algorithm>(p P)(q Q)(g G)(y Y)))         `priv` null
//   (private-key(<algorithm>(p P)(q Q)(g G)(y Y)(x X)))
// `algorithm` null means "dsa". 1 on success, 0 when memory is exhausted.
int corvane_dsa_keypair_to_sexp(corvane_buffer *buffer, const char *algorithm,
                                const corvane_dsa_public_key *pub,
                                const corvane_dsa_private_key *priv);

#endif
