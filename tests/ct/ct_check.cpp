// SPDX-License-Identifier: MIT
// Runs every operation on a secret with the secret's bytes marked undefined
// for Valgrind's memcheck: a branch or a memory index that depends on them
// is then reported as a use of an uninitialised value, and the run (with
// --error-exitcode) fails. Outputs are marked defined again before they are
// looked at. The ciphers and MACs run in each of their forms. `ct_check
// leaky` runs a function that does branch on its secret, to show that such a
// branch is caught. scrypt and bcrypt_pbkdf are not run here: their table
// reads at indexes taken from the secret state are what their design asks,
// not a fault to look for.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "corvane/cipher/aes.h"
#include "corvane/cipher/aes_modes.h"
#include "corvane/cipher/chacha20.h"
#include "corvane/cipher/chacha20_poly1305.h"
#include "corvane/cipher/des.h"
#include "corvane/cpu.h"
#include "corvane/cpu_override.h"
#include "corvane/hash/hash.h"
#include "corvane/kdf/pbkdf2.h"
#include "corvane/kdf/pem_kdf.h"
#include "corvane/kdf/pkcs12_kdf.h"
#include "corvane/mac/ghash.h"
#include "corvane/mac/hmac.h"
#include "corvane/mac/poly1305.h"
#include "ostrand/curve/ecc.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/curve/x25519.h"
#include "ostrand/encrypted_key.h"

namespace {

void secret(const void *p, size_t n) {
  VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
void public_(const void *p, size_t n) {
  VALGRIND_MAKE_MEM_DEFINED(p, n);
}

void fill(uint8_t *p, size_t n, unsigned seed) {
  for (size_t i = 0; i < n; i++) p[i] = uint8_t(seed * 131 + i * 29 + (i >> 2));
}

__attribute__((noinline)) int leaky_compare(const uint8_t *a, const uint8_t *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return 0;
  return 1;
}

// HMAC over every descriptor with a secret key and message (short keys are
// padded, long ones hashed first), and PBKDF2 with a secret password and
// salt.
int check_hmac_and_pbkdf2(unsigned round) {
  for (const corvane_hash *const *h = corvane_hashes; *h; h++) {
    uint8_t key[200], message[150], mac[CORVANE_HASH_MAX_DIGEST_SIZE];
    size_t key_length = round == 0 ? 16 : round == 1 ? (*h)->block_size : sizeof key;
    fill(key, key_length, round);
    fill(message, sizeof message, round + 5);
    secret(key, key_length);
    secret(message, sizeof message);
    corvane_hmac(*h, {key, key_length}, message, {mac, (*h)->digest_size});
    public_(mac, sizeof mac);

    uint8_t password[70], salt[16], derived[100];
    fill(password, sizeof password, round + 2);
    fill(salt, sizeof salt, round + 9);
    secret(password, sizeof password);
    secret(salt, sizeof salt);
    int ok = corvane_pbkdf2(*h, {password, 10 + 30 * round}, salt, 3, derived);
    public_(derived, sizeof derived);
    if (!ok) {
      fprintf(stderr, "pbkdf2 refused: %s\n", (*h)->name);
      return 0;
    }
  }
  return 1;
}

// The PKCS#12 derivation with its passphrase conversion (UTF-8 of one to
// four bytes, and bytes that are not UTF-8), and the MD5 derivation of PEM
// encryption.
int check_legacy_kdfs(unsigned round) {
  static const char *const passphrases[] = {"plain", "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x94\x91",
                                            "\xff not \xc3 UTF-8"};
  const char *text = passphrases[round % 3];
  uint8_t passphrase[40], salt[8], bmp[2 * sizeof passphrase + 2], derived[40];
  size_t n = strlen(text), length;
  memcpy(passphrase, text, n);
  fill(salt, sizeof salt, round + 4);
  secret(passphrase, n);
  secret(salt, sizeof salt);
  if (corvane_pkcs12_bmp_password(bmp, &length, {passphrase, n}) != CORVANE_KDF_OK) return 0;
  public_(&length, sizeof length);  // the length is all the conversion may tell
  if (corvane_pkcs12_kdf(&corvane_sha1, CORVANE_PKCS12_KEY, {bmp, length}, salt, 3, derived) !=
      CORVANE_KDF_OK)
    return 0;
  public_(derived, sizeof derived);
  corvane_pem_kdf({passphrase, n}, salt, derived);
  public_(derived, sizeof derived);
  return 1;
}

// The ciphers and MACs with key and data secret, in the form in force.
// Outputs are declassified before anything is compared; `ok` results of tag
// checks too, since the caller branches on them by design.
void ciphers(unsigned round) {
  uint8_t key[64], iv[16], data[300], out[300], tag[16];
  fill(iv, sizeof iv, round + 20);
  for (size_t key_size : {16, 24, 32}) {
    fill(key, key_size, round + unsigned(key_size));
    fill(data, sizeof data, round + 1);
    secret(key, key_size);
    secret(data, sizeof data);
    corvane_aes_ctx aes;
    corvane_aes_set_key(&aes, std::span<const uint8_t>(key, key_size));
    corvane_aes_encrypt_blocks(&aes, 9, out, data);
    corvane_aes_decrypt_blocks(&aes, 9, out, data);
    uint8_t v[16];
    memcpy(v, iv, 16);
    corvane_aes_cbc_encrypt(&aes, v, 160, out, data);
    memcpy(v, iv, 16);
    corvane_aes_cbc_decrypt(&aes, v, 160, out, data);
    memcpy(v, iv, 16);
    corvane_aes_ctr_crypt(&aes, v, 290, out, data);  // a batch of sixteen and more
    corvane_aes_gcm_encrypt(&aes, std::span<const uint8_t>(iv, 12),
                            std::span<const uint8_t>(data, 20), 157, out, data + 20, tag);
    public_(tag, sizeof tag);
    int ok = corvane_aes_gcm_decrypt(&aes, std::span<const uint8_t>(iv, 12),
                                     std::span<const uint8_t>(data, 20), 157, out, out, tag);
    public_(&ok, sizeof ok);
    if (!ok) fprintf(stderr, "gcm refused its own tag\n");
    // A 16-byte IV goes through GHASH too.
    corvane_aes_gcm_encrypt(&aes, std::span<const uint8_t>(iv, 16), {}, 33, out, data, tag);
    public_(out, sizeof out);
  }
  size_t pad = corvane_pkcs7_padding(data, 160, 16);
  public_(&pad, sizeof pad);

  fill(key, 32, round + 40);
  secret(key, 32);
  corvane_ghash_ctx ghash;
  corvane_ghash_set_key(&ghash, key);
  corvane_ghash_update(&ghash, 250, data);
  corvane_ghash_digest(&ghash, tag);

  corvane_des3_ctx des3;
  corvane_des3_set_key(&des3, key);
  uint8_t v8[8];
  memcpy(v8, iv, 8);
  corvane_des3_cbc_encrypt(&des3, v8, 64, out, data);
  memcpy(v8, iv, 8);
  corvane_des3_cbc_decrypt(&des3, v8, 64, out, data);

  corvane_chacha20_ctx chacha;
  corvane_chacha20_init(&chacha, key, iv, 1);
  corvane_chacha20_crypt(&chacha, 200, out, data);

  corvane_poly1305_ctx poly;
  corvane_poly1305_init(&poly, key);
  corvane_poly1305_update(&poly, 100, data);
  corvane_poly1305_update(&poly, 37, data + 100);
  corvane_poly1305_digest(&poly, tag);

  fill(key, 64, round + 50);
  secret(key, 64);
  corvane_chachapoly_openssh_encrypt(key, 0, 4, 150, out, data, tag);
  public_(tag, sizeof tag);
  int ok = corvane_chachapoly_openssh_decrypt(key, 0, 4, 150, out, out, tag);
  public_(&ok, sizeof ok);
  if (!ok) fprintf(stderr, "chacha20-poly1305 refused its own tag\n");
  public_(out, sizeof out);
}

// The secret work of reading an encrypted key: a secret passphrase's key
// and IV, every cipher's decryption of a key, the padding or tag verdict,
// through the key library's one entry for it. bcrypt and scrypt stay out,
// as above; PBKDF2 stands in for them before the ciphers that only OpenSSH
// files use. The PKCS#12 derivation's BMPString has a length that the
// passphrase's characters decide, which check_legacy_kdfs declares public
// between the conversion and the derivation.
void key_decryption(unsigned round) {
  uint8_t passphrase[20], salt[16], iv[16], tag[16], data[64], plain[64];
  fill(passphrase, sizeof passphrase, round + 21);
  fill(salt, sizeof salt, round + 22);
  fill(iv, sizeof iv, round + 23);
  fill(tag, sizeof tag, round + 24);
  fill(data, sizeof data, round + 25);
  struct {
    corvane_key_kdf kdf;
    int cipher;
  } cases[] = {
      {CORVANE_KEY_KDF_PEM_MD5, CORVANE_KEY_AES256_CBC},
      {CORVANE_KEY_KDF_PEM_MD5, CORVANE_KEY_DES3_CBC},
  };
  for (int c = CORVANE_KEY_AES128_CBC; c <= CORVANE_KEY_CHACHA20_POLY1305 + 2; c++) {
    corvane_key_encryption e = {};
    bool pbkdf2 = c <= CORVANE_KEY_CHACHA20_POLY1305;
    e.kdf = pbkdf2 ? CORVANE_KEY_KDF_PBKDF2 : cases[c - CORVANE_KEY_CHACHA20_POLY1305 - 1].kdf;
    e.cipher = static_cast<corvane_key_cipher>(
        pbkdf2 ? c : cases[c - CORVANE_KEY_CHACHA20_POLY1305 - 1].cipher);
    e.salt = {salt, 8};
    e.iv = {iv, e.cipher >= CORVANE_KEY_AES128_GCM ? 12u
                : e.cipher == CORVANE_KEY_DES3_CBC ? 8u
                                                   : 16u};
    if (e.cipher == CORVANE_KEY_CHACHA20_POLY1305) e.iv = {};
    e.iterations = 2;
    e.prf = round ? &corvane_sha256 : &corvane_sha1;
    bool cbc = e.cipher <= CORVANE_KEY_DES3_CBC;
    secret(passphrase, sizeof passphrase);
    size_t verdict = 0;
    int status = corvane_key_encryption_open(&e, {passphrase, sizeof passphrase}, sizeof data,
                                             plain, data, tag, cbc, &verdict);
    public_(&status, sizeof status);
    public_(&verdict, sizeof verdict);
    public_(plain, sizeof plain);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "leaky") == 0) {
    uint8_t key[32], other[32] = {0};
    fill(key, sizeof key, 1);
    secret(key, sizeof key);
    int r = leaky_compare(key, other, sizeof key);
    public_(&r, sizeof r);
    printf("leaky: %d\n", r);
    return 0;
  }

  // Every form of the ciphers the CPU has: the portable one, then the
  // hardware one (AES-NI, PCLMULQDQ) where present.
  for (corvane_aes_impl impl : {CORVANE_AES_PORTABLE, CORVANE_AES_AESNI, CORVANE_AES_VAES}) {
    if (impl == CORVANE_AES_PORTABLE ? !corvane_hash_set_path(CORVANE_HASH_PATH_PORTABLE)
                                     : !corvane_hash_set_aes_impl(impl))
      continue;
    static const char *const names[] = {"portable", "AES-NI", "VAES"};
    printf("ciphers: AES %s, GHASH %s\n", names[corvane_aes_impl_in_use()],
           corvane_mac_use_pclmul() ? "PCLMULQDQ" : "portable");
    for (unsigned round = 0; round < 2; round++) {
      ciphers(round);
      key_decryption(round);
    }
  }
  corvane_hash_set_path(CORVANE_HASH_PATH_AUTO);

  for (unsigned round = 0; round < 3; round++) {
    if (!check_hmac_and_pbkdf2(round) || !check_legacy_kdfs(round)) {
      fprintf(stderr, "a derivation refused its parameters\n");
      return 1;
    }
    uint8_t seed[32], pub[32], k[32], u[32];
    fill(seed, sizeof seed, round);
    secret(seed, sizeof seed);
    corvane_ed25519_public_from_seed(pub, seed);
    public_(pub, sizeof pub);

    fill(k, sizeof k, round + 7);
    fill(u, sizeof u, round + 11);
    secret(k, sizeof k);
    corvane_x25519_public_from_private(pub, k);
    public_(pub, sizeof pub);
    corvane_x25519(pub, k, u);
    public_(pub, sizeof pub);

    for (int id = CORVANE_ECC_P256; id <= CORVANE_ECC_SECP256K1; id++) {
      const corvane_ecc_curve *curve = corvane_ecc_curve_get(corvane_ecc_curve_id(id));
      uint8_t d[66], q[1 + 2 * 66];
      size_t n = corvane_ecc_field_bytes(curve);
      fill(d, n, round + 3 * id);
      d[0] = uint8_t(round & 1);  // below the order whatever the curve
      secret(d, n);
      int ok = corvane_ecc_scalar_check(curve, d, n);
      public_(&ok, sizeof ok);
      ok &= corvane_ecc_public_from_private(curve, q, d, n);
      public_(&ok, sizeof ok);
      public_(q, sizeof q);
      if (!ok) {
        fprintf(stderr, "scalar refused: %s\n", corvane_ecc_curve_name(curve));
        return 1;
      }
    }
  }
  puts("constant-time checks ran");
  return 0;
}
