// SPDX-License-Identifier: MIT
// The RSA numbers that a key can be given without: d mod (p - 1),
// d mod (q - 1) and q^-1 mod p, from n, d, p and q, in constant time.
#ifndef OSTRAND_RSA_DERIVE_H
#define OSTRAND_RSA_DERIVE_H

#include "ostrand/rsa.h"

// Computes a, b and c into `derived`, each in minimal form, for
// corvane_rsa_keypair_check to judge with the rest. A corvane_key_status:
// OK, INVALID_KEY for primes below 2 or an even n, NO_MEMORY.
int corvane_rsa_derive(corvane_rsa_private_key *derived, const corvane_rsa_public_key *pub,
                       const corvane_rsa_private_key *priv);

#endif
