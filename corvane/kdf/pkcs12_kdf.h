// SPDX-License-Identifier: MIT
// The PKCS#12 key derivation (RFC 7292, appendix B.2), as the PKCS#12 PBE
// schemes of encrypted PKCS#8 use it: a key (id 1), an IV (id 2) or a MAC key
// (id 3) from a BMPString passphrase, a salt and an iteration count.
#ifndef CORVANE_KDF_PKCS12_KDF_H
#define CORVANE_KDF_PKCS12_KDF_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/hash/hash.h"
#include "corvane/kdf/kdf.h"

enum corvane_pkcs12_id : uint8_t {
  CORVANE_PKCS12_KEY = 1,
  CORVANE_PKCS12_IV = 2,
  CORVANE_PKCS12_MAC = 3,
};

// Converts a passphrase to its BMPString: big-endian UTF-16 and a two-byte
// zero terminator. Text that is not strict UTF-8 is taken a byte a
// character, as the files' usual writer takes it. `bmp` must have
// 2 * utf8.size() + 2 bytes (passphrases under 1 GiB); its length in use
// goes to *length. Constant time in the bytes (the length is all it tells).
corvane_kdf_status corvane_pkcs12_bmp_password(std::span<uint8_t> bmp, size_t *length,
                                               std::span<const uint8_t> utf8);

// The derivation with the password already a BMPString (terminator
// included; empty for no password), with the descriptor's digest and block
// sizes as u and v. Refuses 0 iterations.
corvane_kdf_status corvane_pkcs12_kdf(const corvane_hash *hash, corvane_pkcs12_id id,
                                      std::span<const uint8_t> bmp_password,
                                      std::span<const uint8_t> salt, uint32_t iterations,
                                      std::span<uint8_t> out);

// Both: the passphrase as UTF-8 bytes.
corvane_kdf_status corvane_pkcs12_kdf_utf8(const corvane_hash *hash, corvane_pkcs12_id id,
                                           std::span<const uint8_t> passphrase,
                                           std::span<const uint8_t> salt, uint32_t iterations,
                                           std::span<uint8_t> out);

#endif
