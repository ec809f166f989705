// SPDX-License-Identifier: MIT
// DSA key records, read from DER and written as S-expressions.
#ifndef CRYPTO_DSA_H
#define CRYPTO_DSA_H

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

// `limit` in every call below: the largest number of bits accepted in any
// of the key's integers; 0 for no limit.

// The iterator's current element and the two after it must be p, q and g,
// and the last at their level. Nonzero on success, with p, q, g filled.
int corvane_dsa_params_from_der_iterator(corvane_dsa_public_key *pub, unsigned limit,
                                         corvane_asn1_der_iterator *i);

// The iterator's current element must be the INTEGER y, the last at its
// level. Nonzero on success, with y filled.
int corvane_dsa_public_key_from_der_iterator(corvane_dsa_public_key *pub, unsigned limit,
                                             corvane_asn1_der_iterator *i);

// The `length` bytes at `data` must be exactly one DSA private key in the
// OpenSSL layout, SEQUENCE { version 0, p, q, g, y, x }: x goes to `priv`,
// the rest to `pub`. Nonzero on success.
int corvane_openssl_provate_key_from_der(corvane_dsa_public_key *pub, corvane_dsa_private_key *priv,
                                         unsigned limit, size_t length, const uint8_t *data);

// The `length` bytes at `data` must be exactly one INTEGER x, the private
// value for the parameters already in `pub`, with 0 < x < q: x goes to
// `priv`, and the public value y = g^x mod p, which is not stored with it,
// is computed into `pub` (a key whose y comes out 0 is refused). Nonzero on
// success.
int corvane_dsa_private_value_from_der(corvane_dsa_public_key *pub, corvane_dsa_private_key *priv,
                                       unsigned limit, size_t length, const uint8_t *data);

// Whether y in `pub` is g^x mod p for the x in `priv`: 1 when it is, 0 when
// it is not, -1 when x or the parameters are refused as for
// corvane_dsa_private_value_from_der.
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
