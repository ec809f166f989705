// SPDX-License-Identifier: MIT
// scrypt (RFC 7914): PBKDF2-HMAC-SHA256 around ROMix, whose N blocks of
// 128 r bytes make the derivation cost memory as well as time.
#ifndef CORVANE_KDF_SCRYPT_H
#define CORVANE_KDF_SCRYPT_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/kdf/kdf.h"

struct corvane_scrypt_params {
  uint64_t n;  // CPU/memory cost: a power of two above 1
  uint32_t r;  // block size factor
  uint32_t p;  // parallelisation
};

// The bytes the derivation allocates for these parameters, 128 r N for the
// table and 128 r p for the blocks (plus 256 r of scratch); meaningful once
// corvane_scrypt_check has found them valid.
uint64_t corvane_scrypt_memory(const corvane_scrypt_params *params);

// CORVANE_KDF_OK when N is a power of two above 1, r and p are at least 1,
// r p < 2^30 and N < 2^(16 r) as the RFC requires, and the memory is at
// most `max_memory`; CORVANE_KDF_BAD_PARAMETERS or CORVANE_KDF_OVER_BOUND
// otherwise.
corvane_kdf_status corvane_scrypt_check(const corvane_scrypt_params *params, uint64_t max_memory);

// Fills `key`. Refuses parameters that corvane_scrypt_check refuses with no
// bound, and returns CORVANE_KDF_NO_MEMORY, deriving nothing, when the
// memory cannot be had.
corvane_kdf_status corvane_scrypt(const corvane_scrypt_params *params,
                                  std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                  std::span<uint8_t> key);

#endif
