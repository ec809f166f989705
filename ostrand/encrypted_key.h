// SPDX-License-Identifier: MIT
// Passphrase-protected keys: PKCS#8 EncryptedPrivateKeyInfo (PBES2 with
// PBKDF2 or scrypt, and the PKCS#12 triple-DES scheme), the legacy PEM
// encryption that DEK-Info headers describe, and the encrypted private
// section of OpenSSH's key files. Every reader first checks the whole of
// the scheme and its work parameters, so that an unsupported or too costly
// key is refused before the passphrase is asked for or any work is done.
#ifndef OSTRAND_ENCRYPTED_KEY_H
#define OSTRAND_ENCRYPTED_KEY_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "corvane/hash/hash.h"
#include "corvane/kdf/scrypt.h"
#include "ostrand/key.h"

// The work a key may ask for; more is refused with CORVANE_KEY_TOO_COSTLY.
#define CORVANE_PBKDF2_MAX_ITERATIONS 10000000u
#define CORVANE_BCRYPT_MAX_ROUNDS 100000u
// scrypt's table, 128 r N bytes.
#define CORVANE_SCRYPT_MAX_TABLE (uint64_t{1} << 30)

// One decryption: the passphrase, when the caller has it, and what a
// refusal names. Without a passphrase the readers check the scheme alone
// and return CORVANE_KEY_ENCRYPTED when everything in it is supported.
struct corvane_decryption {
  std::span<const uint8_t> passphrase;
  bool has_passphrase = false;
  // For CORVANE_KEY_UNSUPPORTED_ENCRYPTION: the scheme, cipher or KDF, by
  // its name or its OID in dotted form.
  char unsupported[96] = {0};
};

// Bytes that held secrets, wiped when released.
struct corvane_secret_bytes {
  uint8_t *data = nullptr;
  size_t length = 0;
  corvane_secret_bytes() = default;
  corvane_secret_bytes(const corvane_secret_bytes &) = delete;
  corvane_secret_bytes &operator=(const corvane_secret_bytes &) = delete;
  ~corvane_secret_bytes();
};
// Room for `length` bytes (old contents wiped and dropped): 0 when memory is exhausted.
int corvane_secret_bytes_alloc(corvane_secret_bytes *s, size_t length);

// How a container's key and IV come from the passphrase, and its cipher:
// what the readers below find in a file, public values all.
enum corvane_key_kdf : uint8_t {
  CORVANE_KEY_KDF_PBKDF2,
  CORVANE_KEY_KDF_SCRYPT,
  CORVANE_KEY_KDF_PKCS12,   // the key and the IV derived, SHA-1
  CORVANE_KEY_KDF_PEM_MD5,  // the salt the IV's first 8 bytes
  CORVANE_KEY_KDF_BCRYPT,   // the key and the IV derived
};
enum corvane_key_cipher : uint8_t {
  CORVANE_KEY_AES128_CBC,
  CORVANE_KEY_AES192_CBC,
  CORVANE_KEY_AES256_CBC,
  CORVANE_KEY_DES3_CBC,
  CORVANE_KEY_AES128_CTR,
  CORVANE_KEY_AES192_CTR,
  CORVANE_KEY_AES256_CTR,
  CORVANE_KEY_AES128_GCM,
  CORVANE_KEY_AES256_GCM,
  CORVANE_KEY_CHACHA20_POLY1305,
};
struct corvane_key_encryption {
  corvane_key_kdf kdf;
  corvane_key_cipher cipher;
  std::span<const uint8_t> salt, iv;  // iv: when the file gives it
  uint32_t iterations;                // PBKDF2's and PKCS#12's; bcrypt's rounds
  const corvane_hash *prf;            // PBKDF2's
  corvane_scrypt_params scrypt;
};

// The secret work of every reader, without a branch or an index on the
// passphrase or the data: derives the key and IV, decrypts `length` bytes
// (whole blocks) from src into dst, and sets *verdict to the PKCS#7
// padding's length when `pkcs7` (0 when it is malformed), else to the AEAD
// tag's verification (1 or 0), or to 1. A corvane_key_status: OK, or
// NO_MEMORY / INVALID_OBJECT from the derivation.
int corvane_key_encryption_open(const corvane_key_encryption *e,
                                std::span<const uint8_t> passphrase, size_t length, uint8_t *dst,
                                const uint8_t *src, const uint8_t *tag, bool pkcs7,
                                size_t *verdict);

// An EncryptedPrivateKeyInfo, exactly the `length` bytes at `data`, into a
// key initialised by the caller: the PrivateKeyInfo inside is read as
// corvane_private_key_info_from_der reads it. A corvane_key_status;
// WRONG_PASSPHRASE when the padding or the DER decrypted is not whole.
int corvane_encrypted_private_key_info_from_der(corvane_key *key, corvane_decryption *d,
                                                size_t length, const uint8_t *data);

// A DEK-Info header's value, "CIPHER,IVHEX".
struct corvane_dek_info {
  int cipher;  // an index in the library's table
  uint8_t iv[16];
  size_t iv_length;
};
// A corvane_key_status: OK, UNSUPPORTED_ENCRYPTION (d->unsupported names
// the cipher) or INVALID_OBJECT for an IV of the wrong form.
int corvane_dek_info_parse(corvane_dek_info *info, corvane_decryption *d, size_t length,
                           const char *value);
// Decrypts the `*length` bytes at `data` in place with the passphrase in
// `d` and drops the padding from *length: OK, or WRONG_PASSPHRASE when the
// padding is wrong or what is left is not one whole DER SEQUENCE.
int corvane_dek_info_decrypt(const corvane_dek_info *info, const corvane_decryption *d,
                             uint8_t *data, size_t *length);

// The private section of an OpenSSH key file under `cipher` and `kdf` with
// `kdf_options`, into `plain`. `tag` is what follows the section in the
// file: the AEAD ciphers' tag, which is checked before anything is parsed,
// and nothing for the others; *tag_length is set to the bytes it takes.
// A corvane_key_status; WRONG_PASSPHRASE for a tag that does not verify
// (the check numbers decide for the others, in the caller).
int corvane_openssh_decrypt_section(corvane_secret_bytes *plain, corvane_decryption *d,
                                    std::span<const uint8_t> cipher, std::span<const uint8_t> kdf,
                                    std::span<const uint8_t> kdf_options,
                                    std::span<const uint8_t> section, std::span<const uint8_t> tail,
                                    size_t *tag_length);

#endif
