// SPDX-License-Identifier: MIT
#include "ostrand/encrypted_key.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "corvane/cipher/aes.h"
#include "corvane/cipher/aes_modes.h"
#include "corvane/cipher/chacha20_poly1305.h"
#include "corvane/cipher/des.h"
#include "corvane/hash/hash.h"
#include "corvane/kdf/bcrypt_pbkdf.h"
#include "corvane/kdf/pbkdf2.h"
#include "corvane/kdf/pem_kdf.h"
#include "corvane/kdf/pkcs12_kdf.h"
#include "corvane/kdf/scrypt.h"
#include "corvane/wipe.h"
#include "ostrand/asn1_der.h"
#include "ostrand/pkcs8.h"

// Turns an encrypted private key from three containers (PKCS#8 EncryptedPrivateKeyInfo, PEM with a
// DEK-Info header, OpenSSH's private section) into plaintext. Each entry point checks the
// container's cipher and derivation parameters, describes them in one corvane_key_encryption and
// hands it to corvane_key_encryption_open, which derives key and IV, decrypts and reports a
// verdict. The PKCS#8 and OpenSSH paths ask for a passphrase after those checks, so unsupported or
// malformed input is reported first. All three share the `ciphers` table, whose row numbers double
// as corvane_key_cipher values. Buffers and derived keys are wiped before they are released.
corvane_secret_bytes::~corvane_secret_bytes() {
  if (data) corvane_wipe(data, length);
  free(data);
}

// Replaces the buffer and returns 0 when memory runs out. The old contents are wiped before they
// are freed, so a struct can be used again without leaving a key on the heap.
int corvane_secret_bytes_alloc(corvane_secret_bytes *s, size_t length) {
  if (s->data) corvane_wipe(s->data, s->length);
  free(s->data);
  // Set to 0 before the allocation, so a failure leaves a null pointer with length 0 and the
  // destructor has nothing to wipe.
  s->length = 0;
  // A request for 0 bytes still allocates one, because malloc(0) may return null and that would
  // look like exhausted memory.
  s->data = static_cast<uint8_t *>(malloc(length ? length : 1));
  if (!s->data) return 0;
  s->length = length;
  return 1;
}

namespace {

// Selects the branch in decrypt(). Key sizes are kept apart from it, so AES_CBC serves the 128,
// 192 and 256 bit rows alike.
enum cipher_kind : uint8_t { AES_CBC, AES_CTR, AES_GCM, DES3_CBC, CHACHAPOLY };

constexpr uint8_t aes128_cbc_oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02};
constexpr uint8_t aes192_cbc_oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x16};
constexpr uint8_t aes256_cbc_oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2a};
constexpr uint8_t des3_cbc_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x07};

// Every cipher of the three containers, by the name or identifier each gives it.
struct cipher_spec {
  std::string_view ssh_name;     // in OpenSSH files
  std::string_view pem_name;     // in DEK-Info headers; empty when not there
  std::span<const uint8_t> oid;  // in PBES2; empty when not there
  cipher_kind kind;
  // In bytes. The ciphertext must be a whole number of block_size units, even for the modes that
  // work as a stream. tag_size is 0 for a cipher without authentication, and iv_size is 0 where no
  // IV is derived or stored.
  uint8_t key_size, iv_size, block_size, tag_size;
};

// A row's position is its corvane_key_cipher value: code below indexes the table with that value
// and gets it back by subtracting pointers. A new row therefore needs an enumerator at the same
// position.
constexpr cipher_spec ciphers[] = {
    {"aes128-cbc", "AES-128-CBC", aes128_cbc_oid, AES_CBC, 16, 16, 16, 0},
    {"aes192-cbc", "AES-192-CBC", aes192_cbc_oid, AES_CBC, 24, 16, 16, 0},
    {"aes256-cbc", "AES-256-CBC", aes256_cbc_oid, AES_CBC, 32, 16, 16, 0},
    {"3des-cbc", "DES-EDE3-CBC", des3_cbc_oid, DES3_CBC, 24, 8, 8, 0},
    {"aes128-ctr", "", {}, AES_CTR, 16, 16, 16, 0},
    {"aes192-ctr", "", {}, AES_CTR, 24, 16, 16, 0},
    {"aes256-ctr", "", {}, AES_CTR, 32, 16, 16, 0},
    {"aes128-gcm@openssh.com", "", {}, AES_GCM, 16, 12, 16, 16},
    {"aes256-gcm@openssh.com", "", {}, AES_GCM, 32, 12, 16, 16},
    {"chacha20-poly1305@openssh.com", "", {}, CHACHAPOLY, 64, 0, 8, 16},
};
// Compares the row count and three sample rows with the enumeration. Two neighbouring rows swapped
// elsewhere would still compile, so the order needs care when editing.
static_assert(std::size(ciphers) == CORVANE_KEY_CHACHA20_POLY1305 + 1 &&
                  ciphers[CORVANE_KEY_DES3_CBC].kind == DES3_CBC &&
                  ciphers[CORVANE_KEY_AES256_CTR].key_size == 32 &&
                  ciphers[CORVANE_KEY_AES128_GCM].kind == AES_GCM,
              "the table in the order of corvane_key_cipher");
// The longest key (64, ChaCha20-Poly1305) plus the longest IV (16, AES in CBC and CTR). No single
// row needs both, so this is an upper bound for each of them; a larger key or IV in the table must
// raise it.
constexpr size_t kMaxKeyAndIv = 64 + 16;

// The sizes are compared first, so memcmp does not read past the shorter span. It may stop at the
// first difference, which is fine for the identifiers and names compared here but not for secrets.
bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size()) == 0;
}

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

std::span<const uint8_t> bytes_of(const corvane_der_cursor &c) {
  return {c.data, c.length};
}

// Decrypts `length` bytes (a whole number of blocks) with the key and IV
// at `key_iv`: false when an AEAD tag does not verify (dst is zeroed then).
bool decrypt(const cipher_spec *c, const uint8_t *key_iv, size_t length, uint8_t *dst,
             const uint8_t *src, const uint8_t *tag) {
  // derive() lays the IV directly behind the key, so its place depends on the row's key size:
  // offset 24 for 3DES, 32 for AES-256.
  const uint8_t *iv = key_iv + c->key_size;
  if (c->kind == DES3_CBC) {
    corvane_des3_ctx ctx;
    uint8_t chain[CORVANE_DES_BLOCK_SIZE];
    corvane_des3_set_key(&ctx, key_iv);
    // The mode gets its own copy of the IV to work on, because key_iv is read-only here.
    memcpy(chain, iv, sizeof chain);
    corvane_des3_cbc_decrypt(&ctx, chain, length, dst, src);
    corvane_wipe(chain, sizeof chain);
    return true;
  }
  // Handled before the AES setup, since its 64 bytes are no AES key. Its row has an IV of 0 bytes,
  // so `iv` is not read.
  if (c->kind == CHACHAPOLY)
    return corvane_chachapoly_openssh_decrypt(key_iv, 0, 0, length, dst, src, tag);
  corvane_aes_ctx ctx;
  corvane_aes_set_key(&ctx, {key_iv, c->key_size});
  uint8_t chain[CORVANE_AES_BLOCK_SIZE];
  // CBC and CTR cannot tell a wrong key from a right one and leave this true. Only GCM changes it,
  // so for the other two the caller has to judge the plaintext.
  bool ok = true;
  switch (c->kind) {
    case AES_CBC:
      memcpy(chain, iv, sizeof chain);
      corvane_aes_cbc_decrypt(&ctx, chain, length, dst, src);
      break;
    case AES_CTR:
      memcpy(chain, iv, sizeof chain);
      corvane_aes_ctr_crypt(&ctx, chain, length, dst, src);
      break;
    default:  // AES_GCM: no associated data in key files
      ok = corvane_aes_gcm_decrypt(&ctx, {iv, c->iv_size}, {}, length, dst, src, tag);
      break;
  }
  corvane_wipe(chain, sizeof chain);
  return ok;
}

// What a CBC decryption leaves must be padded (`pad` its padding's length,
// 0 when malformed) and, without the padding, one whole DER SEQUENCE:
// padding alone passes by chance once in 256 wrong passphrases. The new
// length goes to *length.
bool padded_sequence(const uint8_t *data, size_t *length, size_t pad) {
  if (pad == 0) return false;
  // The SEQUENCE must end exactly where the padding starts: with 48 bytes and a padding of 5 it
  // has to fill 43. A shorter one leaves bytes behind and fails corvane_der_end. `pad` must not
  // exceed *length, or the subtraction would wrap.
  corvane_der_cursor c = {data, *length - pad}, contents;
  if (!corvane_der_get(&c, CORVANE_ASN1_SEQUENCE, &contents) || !corvane_der_end(&c)) return false;
  *length -= pad;
  return true;
}

// Keeps the name for an error message. A name too long for the field is cut, with one byte
// reserved for the terminating zero.
void name_unsupported(corvane_decryption *d, std::span<const uint8_t> name) {
  size_t n = name.size() < sizeof d->unsupported - 1 ? name.size() : sizeof d->unsupported - 1;
  memcpy(d->unsupported, name.data(), n);
  d->unsupported[n] = 0;
}

// An identifier in dotted form, for messages.
void name_identifier(corvane_decryption *d, std::span<const uint8_t> oid) {
  char *out = d->unsupported;
  size_t room = sizeof d->unsupported, used = 0;
  uint64_t value = 0;
  bool first = true;
  for (size_t k = 0; k < oid.size(); k++) {
    // Tested before the shift: a value below 2^56 stays below 2^63 after 7 more bits, so nothing
    // is lost off the top.
    if (value >> 56) break;  // an arc beyond 64 bits: shown as far as it goes
    // Each byte carries 7 bits, and a set high bit means more follow. The bytes 2a 86 48 give 42,
    // then 6 * 128 + 72 = 840, printed as "1.2.840".
    value = value << 7 | (oid[k] & 0x7f);
    if (oid[k] & 0x80) continue;
    int n;
    if (first) {
      // The first number packs two arcs as 40 * top + second. 42 gives top 1 and second 2. Only
      // top 2 may have a second arc of 40 or more, so everything from 80 up belongs to it.
      unsigned top = value < 40 ? 0 : value < 80 ? 1 : 2;
      n = snprintf(out + used, room - used, "%u.%llu", top,
                   static_cast<unsigned long long>(value - 40 * top));
      first = false;
    } else {
      n = snprintf(out + used, room - used, ".%llu", static_cast<unsigned long long>(value));
    }
    // When the field is full the text stays cut but terminated, as snprintf leaves it. Going on
    // would make `room - used` wrap.
    if (n < 0 || static_cast<size_t>(n) >= room - used) return;
    used += n;
    value = 0;
  }
  // Reached with nothing written when the identifier is empty, its first number never ends, or
  // that number is too large.
  if (first) snprintf(out, room, "(an invalid identifier)");
}

// Keeps exhausted memory and excessive cost apart, so a caller can report them; any other failure
// counts as bad parameters.
int kdf_status(corvane_kdf_status s) {
  return s == CORVANE_KDF_OK           ? CORVANE_KEY_OK
         : s == CORVANE_KDF_NO_MEMORY  ? CORVANE_KEY_NO_MEMORY
         : s == CORVANE_KDF_OVER_BOUND ? CORVANE_KEY_TOO_COSTLY
                                       : CORVANE_KEY_INVALID_OBJECT;
}

// --- EncryptedPrivateKeyInfo -------------------------------------------------

constexpr uint8_t pbes2_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
constexpr uint8_t pbkdf2_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c};
constexpr uint8_t scrypt_oid[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0xda, 0x47, 0x04, 0x0b};
constexpr uint8_t pbe_sha1_3des_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7,
                                         0x0d, 0x01, 0x0c, 0x01, 0x03};
constexpr uint8_t hmac_sha1_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x07};
constexpr uint8_t hmac_sha224_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x08};
constexpr uint8_t hmac_sha256_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x09};
constexpr uint8_t hmac_sha384_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x0a};
constexpr uint8_t hmac_sha512_oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x0b};

struct prf_spec {
  std::span<const uint8_t> oid;
  const corvane_hash *hash;
};
// The hash behind each HMAC identifier accepted in PBKDF2 parameters. Supporting another takes one
// row here.
const prf_spec prfs[] = {
    {hmac_sha1_oid, &corvane_sha1},     {hmac_sha224_oid, &corvane_sha224},
    {hmac_sha256_oid, &corvane_sha256}, {hmac_sha384_oid, &corvane_sha384},
    {hmac_sha512_oid, &corvane_sha512},
};

using pbe_scheme = corvane_key_encryption;

// An INTEGER that counts work: 1 with *x set, 2 when it is positive but
// beyond 64 bits, 0 when it is no such INTEGER.
int get_count(corvane_der_cursor *c, uint64_t *x) {
  corvane_der_cursor n;
  // A set top bit in the first byte makes a DER INTEGER negative, which no count can be.
  if (!corvane_der_get_integer(c, &n) || (n.data[0] & 0x80)) return 0;
  // A leading zero byte only keeps the number positive and is not counted: 00 80 is 128. The
  // length test keeps the lone byte 00 as the value 0.
  size_t skip = n.data[0] == 0 && n.length > 1;
  // Measured without the leading zero, so 00 followed by eight ff bytes, nine in all, still fits.
  // *x is not written in this case.
  if (n.length - skip > 8) return 2;
  *x = 0;
  for (size_t k = skip; k < n.length; k++) *x = *x << 8 | n.data[k];
  return 1;
}

// PBKDF2-params: SEQUENCE { salt OCTET STRING, iterationCount INTEGER,
// keyLength INTEGER OPTIONAL, prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }.
int pbkdf2_parameters(pbe_scheme *s, corvane_decryption *d, corvane_der_cursor params,
                      uint32_t *key_length) {
  corvane_der_cursor p, salt, prf, oid, null;
  uint64_t iterations = 0;
  if (!corvane_der_get(&params, CORVANE_ASN1_SEQUENCE, &p) || !corvane_der_end(&params) ||
      !corvane_der_get(&p, CORVANE_ASN1_OCTETSTRING, &salt))
    return CORVANE_KEY_INVALID_OBJECT;
  int got = get_count(&p, &iterations);
  if (got == 0 || iterations == 0) return CORVANE_KEY_INVALID_OBJECT;
  if (got == 2 || iterations > CORVANE_PBKDF2_MAX_ITERATIONS) return CORVANE_KEY_TOO_COSTLY;
  // The field is optional, so the result is not tested here. The caller sets *key_length to 0
  // beforehand and takes 0 to mean that no length was given.
  corvane_der_get_uint32(&p, key_length);
  // The default of the format, which stands when the prf field is absent.
  s->prf = &corvane_sha1;
  if (corvane_der_get(&p, CORVANE_ASN1_SEQUENCE, &prf)) {
    if (!corvane_der_get(&prf, CORVANE_ASN1_IDENTIFIER, &oid)) return CORVANE_KEY_INVALID_OBJECT;
    // The parameters are NULL or absent.
    if (corvane_der_get(&prf, CORVANE_ASN1_NULL, &null) && !corvane_der_end(&null))
      return CORVANE_KEY_INVALID_OBJECT;
    if (!corvane_der_end(&prf)) return CORVANE_KEY_INVALID_OBJECT;
    // Clears the default, so that an identifier found in no row is refused instead of silently
    // becoming SHA-1.
    s->prf = nullptr;
    for (const prf_spec &f : prfs)
      if (same_bytes(bytes_of(oid), f.oid)) s->prf = f.hash;
    if (!s->prf) {
      name_identifier(d, bytes_of(oid));
      return CORVANE_KEY_UNSUPPORTED_ENCRYPTION;
    }
  }
  if (!corvane_der_end(&p)) return CORVANE_KEY_INVALID_OBJECT;
  s->kdf = CORVANE_KEY_KDF_PBKDF2;
  // A view into the DER input, not a copy: the input must stay in place until the key has been
  // derived.
  s->salt = bytes_of(salt);
  s->iterations = static_cast<uint32_t>(iterations);
  return CORVANE_KEY_OK;
}

// scrypt-params: SEQUENCE { salt OCTET STRING, costParameter INTEGER,
// blockSize INTEGER, parallelizationParameter INTEGER, keyLength INTEGER
// OPTIONAL }. Its table, 128 r N bytes, may take 1 GiB, and its work, p
// passes over the table, 16 times that.
int scrypt_parameters(pbe_scheme *s, corvane_der_cursor params, uint32_t *key_length) {
  corvane_der_cursor p, salt;
  uint64_t n = 0, r = 0, pp = 0;
  if (!corvane_der_get(&params, CORVANE_ASN1_SEQUENCE, &p) || !corvane_der_end(&params) ||
      !corvane_der_get(&p, CORVANE_ASN1_OCTETSTRING, &salt))
    return CORVANE_KEY_INVALID_OBJECT;
  // The three reads run from left to right, in the order of the fields, since each one moves the
  // same cursor.
  int got_n = get_count(&p, &n), got_r = get_count(&p, &r), got_p = get_count(&p, &pp);
  if (!got_n || !got_r || !got_p) return CORVANE_KEY_INVALID_OBJECT;
  corvane_der_get_uint32(&p, key_length);
  if (!corvane_der_end(&p)) return CORVANE_KEY_INVALID_OBJECT;
  // r and p must fit 32 bits before the casts below, or a huge value would be cut down to a small,
  // acceptable one.
  if (got_n == 2 || got_r == 2 || got_p == 2 || r > UINT32_MAX || pp > UINT32_MAX)
    return CORVANE_KEY_TOO_COSTLY;
  s->scrypt = {n, static_cast<uint32_t>(r), static_cast<uint32_t>(pp)};
  if (corvane_scrypt_check(&s->scrypt, UINT64_MAX) != CORVANE_KDF_OK) return CORVANE_KEY_TOO_COSTLY;
  // With r below 2^32 and N below 2^64 the product stays below 2^103, so 128 bits hold it. N =
  // 16384 and r = 8 give 16 MiB; N = 2^20 and r = 8 give exactly 1 GiB, which is still allowed,
  // with p up to 16.
  unsigned __int128 table = static_cast<unsigned __int128>(128) * r * n;
  if (table > CORVANE_SCRYPT_MAX_TABLE || table * pp > 16 * CORVANE_SCRYPT_MAX_TABLE)
    return CORVANE_KEY_TOO_COSTLY;
  s->kdf = CORVANE_KEY_KDF_SCRYPT;
  s->salt = bytes_of(salt);
  return CORVANE_KEY_OK;
}

// PBES2-params: SEQUENCE { keyDerivationFunc AlgorithmIdentifier,
// encryptionScheme AlgorithmIdentifier }.
int pbes2_parameters(pbe_scheme *s, corvane_decryption *d, corvane_der_cursor params) {
  corvane_der_cursor p, kdf, kdf_oid, enc, enc_oid, iv;
  if (!corvane_der_get(&params, CORVANE_ASN1_SEQUENCE, &p) || !corvane_der_end(&params) ||
      !corvane_der_get(&p, CORVANE_ASN1_SEQUENCE, &kdf) ||
      !corvane_der_get(&kdf, CORVANE_ASN1_IDENTIFIER, &kdf_oid) ||
      !corvane_der_get(&p, CORVANE_ASN1_SEQUENCE, &enc) || !corvane_der_end(&p) ||
      !corvane_der_get(&enc, CORVANE_ASN1_IDENTIFIER, &enc_oid))
    return CORVANE_KEY_INVALID_OBJECT;
  const cipher_spec *cipher = nullptr;
  // Rows without an identifier are skipped, so an empty one in the input cannot match them. That
  // leaves the CBC rows, the only ones with an identifier.
  for (const cipher_spec &c : ciphers)
    if (!c.oid.empty() && same_bytes(bytes_of(enc_oid), c.oid)) cipher = &c;
  if (!cipher) {
    name_identifier(d, bytes_of(enc_oid));
    return CORVANE_KEY_UNSUPPORTED_ENCRYPTION;
  }
  // The IV is the whole of the cipher's parameters here. Its size must be exact because derive()
  // copies iv_size bytes from it without another check.
  if (!corvane_der_get(&enc, CORVANE_ASN1_OCTETSTRING, &iv) || !corvane_der_end(&enc) ||
      iv.length != cipher->iv_size)
    return CORVANE_KEY_INVALID_OBJECT;
  s->iv = bytes_of(iv);
  s->cipher = static_cast<corvane_key_cipher>(cipher - ciphers);
  uint32_t key_length = 0;
  int status;
  // Reading the identifier moved `kdf` past it, so what remains in the cursor is the parameters
  // that the two functions parse.
  if (same_bytes(bytes_of(kdf_oid), pbkdf2_oid)) {
    status = pbkdf2_parameters(s, d, kdf, &key_length);
  } else if (same_bytes(bytes_of(kdf_oid), scrypt_oid)) {
    status = scrypt_parameters(s, kdf, &key_length);
  } else {
    name_identifier(d, bytes_of(kdf_oid));
    return CORVANE_KEY_UNSUPPORTED_ENCRYPTION;
  }
  if (status != CORVANE_KEY_OK) return status;
  // An optional key length must be the cipher's.
  return key_length == 0 || key_length == cipher->key_size ? CORVANE_KEY_OK
                                                           : CORVANE_KEY_INVALID_OBJECT;
}

// PBEParameter: SEQUENCE { salt OCTET STRING, iterations INTEGER }.
int pkcs12_parameters(pbe_scheme *s, corvane_der_cursor params) {
  // This scheme names its cipher in its own identifier, so the parameters carry no cipher and no
  // IV; derive() computes the IV from the passphrase.
  corvane_der_cursor p, salt;
  uint64_t iterations = 0;
  if (!corvane_der_get(&params, CORVANE_ASN1_SEQUENCE, &p) || !corvane_der_end(&params) ||
      !corvane_der_get(&p, CORVANE_ASN1_OCTETSTRING, &salt))
    return CORVANE_KEY_INVALID_OBJECT;
  int got = get_count(&p, &iterations);
  if (got == 0 || iterations == 0 || !corvane_der_end(&p)) return CORVANE_KEY_INVALID_OBJECT;
  if (got == 2 || iterations > CORVANE_PBKDF2_MAX_ITERATIONS) return CORVANE_KEY_TOO_COSTLY;
  s->kdf = CORVANE_KEY_KDF_PKCS12;
  s->cipher = CORVANE_KEY_DES3_CBC;
  s->salt = bytes_of(salt);
  s->iterations = static_cast<uint32_t>(iterations);
  return CORVANE_KEY_OK;
}

// The key and IV of the scheme into key_iv.
int derive(const pbe_scheme *s, std::span<const uint8_t> passphrase, uint8_t *key_iv) {
  const cipher_spec *c = &ciphers[s->cipher];
  // Two adjacent views of the caller's buffer, which must hold key_size + iv_size bytes. decrypt()
  // expects this layout.
  std::span<uint8_t> key = {key_iv, c->key_size}, iv = {key_iv + c->key_size, c->iv_size};
  int status = CORVANE_KEY_OK;
  switch (s->kdf) {
    case CORVANE_KEY_KDF_PBKDF2:
      if (!corvane_pbkdf2(s->prf, passphrase, s->salt, s->iterations, key))
        status = CORVANE_KEY_INVALID_OBJECT;
      break;
    case CORVANE_KEY_KDF_SCRYPT:
      status = kdf_status(corvane_scrypt(&s->scrypt, passphrase, s->salt, key));
      break;
    case CORVANE_KEY_KDF_PKCS12:
      // Key and IV come from two runs that differ only in the purpose given. The early return
      // skips the copy at the end, which would read from s->iv, unset for this scheme.
      status = kdf_status(corvane_pkcs12_kdf_utf8(&corvane_sha1, CORVANE_PKCS12_KEY, passphrase,
                                                  s->salt, s->iterations, key));
      if (status == CORVANE_KEY_OK)
        status = kdf_status(corvane_pkcs12_kdf_utf8(&corvane_sha1, CORVANE_PKCS12_IV, passphrase,
                                                    s->salt, s->iterations, iv));
      return status;
    case CORVANE_KEY_KDF_PEM_MD5:
      // The first 8 bytes of the IV serve as the salt as well. Each cipher with a PEM name has an
      // IV of at least 8 bytes, so first(8) stays in range.
      corvane_pem_kdf(passphrase, s->iv.first(8), key);
      break;
    case CORVANE_KEY_KDF_BCRYPT:
      // Key and IV together, as one output.
      return corvane_bcrypt_pbkdf(passphrase, s->salt, s->iterations,
                                  {key_iv, key.size() + iv.size()})
                 ? CORVANE_KEY_OK
                 : CORVANE_KEY_INVALID_OBJECT;
  }
  // For the derivations that produce only the key, the IV is the one the container stores.
  if (status == CORVANE_KEY_OK) memcpy(iv.data(), s->iv.data(), iv.size());
  return status;
}

}  // namespace

// The return value tells only whether the derivation worked; whether the result looks right goes
// to *verdict. That is the padding's length when `pkcs7` is set (0 when malformed), otherwise 1 or
// 0 from decrypt(). When the derivation fails, *verdict and dst are left alone.
int corvane_key_encryption_open(const corvane_key_encryption *e,
                                std::span<const uint8_t> passphrase, size_t length, uint8_t *dst,
                                const uint8_t *src, const uint8_t *tag, bool pkcs7,
                                size_t *verdict) {
  const cipher_spec *c = &ciphers[e->cipher];
  uint8_t key_iv[kMaxKeyAndIv];
  int status = derive(e, passphrase, key_iv);
  if (status == CORVANE_KEY_OK) {
    *verdict = decrypt(c, key_iv, length, dst, src, tag);
    if (pkcs7) *verdict = corvane_pkcs7_padding(dst, length, c->block_size);
  }
  // Runs on success and on failure alike, as a failed derivation may have filled part of the
  // buffer.
  corvane_wipe(key_iv, sizeof key_iv);
  return status;
}

int corvane_encrypted_private_key_info_from_der(corvane_key *key, corvane_decryption *d,
                                                size_t length, const uint8_t *data) {
  // SEQUENCE { encryptionAlgorithm AlgorithmIdentifier, encryptedData
  // OCTET STRING }, and no bytes after it.
  corvane_der_cursor input = {data, length}, epki, algorithm, oid, encrypted;
  if (!corvane_der_get(&input, CORVANE_ASN1_SEQUENCE, &epki) || !corvane_der_end(&input) ||
      !corvane_der_get(&epki, CORVANE_ASN1_SEQUENCE, &algorithm) ||
      !corvane_der_get(&algorithm, CORVANE_ASN1_IDENTIFIER, &oid) ||
      !corvane_der_get(&epki, CORVANE_ASN1_OCTETSTRING, &encrypted) || !corvane_der_end(&epki))
    return CORVANE_KEY_INVALID_OBJECT;
  pbe_scheme scheme = {};
  int status;
  // As with the PBES2 fields, `algorithm` now stands behind its identifier and is passed on as the
  // parameters.
  if (same_bytes(bytes_of(oid), pbes2_oid)) {
    status = pbes2_parameters(&scheme, d, algorithm);
  } else if (same_bytes(bytes_of(oid), pbe_sha1_3des_oid)) {
    status = pkcs12_parameters(&scheme, algorithm);
  } else {
    name_identifier(d, bytes_of(oid));
    return CORVANE_KEY_UNSUPPORTED_ENCRYPTION;
  }
  if (status != CORVANE_KEY_OK) return status;
  // Padding adds at least one byte, so even an empty plaintext fills a block: zero length is as
  // malformed as a partial block.
  if (encrypted.length == 0 || encrypted.length % ciphers[scheme.cipher].block_size != 0)
    return CORVANE_KEY_INVALID_OBJECT;
  // Comes after all the checks on the container, so a passphrase is asked for only when the scheme
  // is one that can be opened.
  if (!d->has_passphrase) return CORVANE_KEY_ENCRYPTED;

  // Its destructor wipes and frees the plaintext on each return below.
  corvane_secret_bytes plain;
  size_t pad = 0;
  if (!corvane_secret_bytes_alloc(&plain, encrypted.length)) return CORVANE_KEY_NO_MEMORY;
  status = corvane_key_encryption_open(&scheme, d->passphrase, encrypted.length, plain.data,
                                       encrypted.data, nullptr, true, &pad);
  if (status == CORVANE_KEY_OK) {
    // A separate variable takes the shortened length. Passing plain.length would make the
    // destructor skip the padding bytes at the end when it wipes.
    size_t der_length = plain.length;
    if (!padded_sequence(plain.data, &der_length, pad)) {
      status = CORVANE_KEY_WRONG_PASSPHRASE;
    } else {
      status = corvane_private_key_info_from_der(key, der_length, plain.data);
      // A whole SEQUENCE that is still no PrivateKeyInfo: damage, or a
      // wrong passphrase's rare luck.
      if (status == CORVANE_KEY_INVALID_OBJECT) status = CORVANE_KEY_WRONG_PASSPHRASE;
    }
  }
  return status;
}

// --- Legacy PEM encryption ----------------------------------------------------

namespace {

// Returns the digit's value in either case of letter, or -1, which the caller tests before
// combining two digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int corvane_dek_info_parse(corvane_dek_info *info, corvane_decryption *d, size_t length,
                           const char *value) {
  std::string_view text(value, length);
  size_t comma = text.find(',');
  // Without a comma this is the whole text, so an unknown cipher is still reported by name before
  // the missing IV is noticed.
  std::string_view name = text.substr(0, comma);
  info->cipher = -1;
  // Rows with no PEM name are skipped, or a value starting with a comma would match one of them.
  for (size_t k = 0; k < std::size(ciphers); k++)
    if (!ciphers[k].pem_name.empty() && ciphers[k].pem_name == name)
      info->cipher = static_cast<int>(k);
  if (info->cipher < 0) {
    name_unsupported(d, bytes_of(name));
    return CORVANE_KEY_UNSUPPORTED_ENCRYPTION;
  }
  const cipher_spec *c = &ciphers[info->cipher];
  if (comma == std::string_view::npos) return CORVANE_KEY_INVALID_OBJECT;
  std::string_view hex = text.substr(comma + 1);
  // Exactly two digits for each byte, 32 for AES and 16 for 3DES. A trailing space or carriage
  // return makes the value invalid, so the caller must pass it trimmed.
  if (hex.size() != 2u * c->iv_size) return CORVANE_KEY_INVALID_OBJECT;
  for (size_t k = 0; k < c->iv_size; k++) {
    int high = hex_digit(hex[2 * k]), low = hex_digit(hex[2 * k + 1]);
    if (high < 0 || low < 0) return CORVANE_KEY_INVALID_OBJECT;
    // The first digit is the upper half: "1F" gives 1 * 16 + 15 = 31.
    info->iv[k] = static_cast<uint8_t>(high << 4 | low);
  }
  info->iv_length = c->iv_size;
  return CORVANE_KEY_OK;
}

// Works in place, so after a wrong passphrase `data` holds garbage and another try needs a fresh
// copy of the ciphertext. `info` must come from a successful parse, since its cipher indexes the
// table, and the caller must have made sure there is a passphrase, which is not tested here.
int corvane_dek_info_decrypt(const corvane_dek_info *info, const corvane_decryption *d,
                             uint8_t *data, size_t *length) {
  const cipher_spec *c = &ciphers[info->cipher];
  if (*length == 0 || *length % c->block_size != 0) return CORVANE_KEY_WRONG_PASSPHRASE;
  corvane_key_encryption e = {};
  e.kdf = CORVANE_KEY_KDF_PEM_MD5;
  e.cipher = static_cast<corvane_key_cipher>(info->cipher);
  e.iv = {info->iv, c->iv_size};
  size_t pad = 0;
  // The status can be ignored: this derivation has no failing path in derive(), and `pad` starts
  // at 0, which padded_sequence refuses.
  corvane_key_encryption_open(&e, d->passphrase, *length, data, data, nullptr, true, &pad);
  return padded_sequence(data, length, pad) ? CORVANE_KEY_OK : CORVANE_KEY_WRONG_PASSPHRASE;
}

// --- OpenSSH's private section ------------------------------------------------

int corvane_openssh_decrypt_section(corvane_secret_bytes *plain, corvane_decryption *d,
                                    std::span<const uint8_t> cipher, std::span<const uint8_t> kdf,
                                    std::span<const uint8_t> kdf_options,
                                    std::span<const uint8_t> section, std::span<const uint8_t> tail,
                                    size_t *tag_length) {
  const cipher_spec *c = nullptr;
  for (const cipher_spec &k : ciphers)
    if (same_bytes(cipher, bytes_of(k.ssh_name))) c = &k;
  if (!c) {
    name_unsupported(d, cipher);
    return CORVANE_KEY_UNSUPPORTED_ENCRYPTION;
  }
  if (!same_bytes(kdf, bytes_of("bcrypt"))) {
    name_unsupported(d, kdf);
    return CORVANE_KEY_UNSUPPORTED_ENCRYPTION;
  }
  // The options: string salt, uint32 rounds.
  const uint8_t *o = kdf_options.data();
  // Two 32-bit fields take 8 bytes even with an empty salt. This must precede the reads and keeps
  // `size() - 8` from wrapping.
  if (kdf_options.size() < 8) return CORVANE_KEY_INVALID_OBJECT;
  uint32_t salt_length = uint32_t{o[0]} << 24 | uint32_t{o[1]} << 16 | uint32_t{o[2]} << 8 | o[3];
  // The salt must fill exactly what the two fields leave, which also keeps the read of the rounds
  // in bounds. Options of 24 bytes need a salt of 16, and the rounds then start at offset 20.
  if (salt_length != kdf_options.size() - 8) return CORVANE_KEY_INVALID_OBJECT;
  const uint8_t *r = o + 4 + salt_length;
  uint32_t rounds = uint32_t{r[0]} << 24 | uint32_t{r[1]} << 16 | uint32_t{r[2]} << 8 | r[3];
  if (rounds == 0 || salt_length == 0) return CORVANE_KEY_INVALID_OBJECT;
  if (rounds > CORVANE_BCRYPT_MAX_ROUNDS) return CORVANE_KEY_TOO_COSTLY;
  *tag_length = c->tag_size;
  // For a cipher without a tag this requires an empty tail. The tag length is handed out just
  // before, so the caller has it even when this check fails.
  if (tail.size() != c->tag_size || section.empty() || section.size() % c->block_size != 0)
    return CORVANE_KEY_INVALID_OBJECT;
  if (!d->has_passphrase) return CORVANE_KEY_ENCRYPTED;

  // The caller owns `plain`, and it stays allocated when the passphrase turns out to be wrong.
  if (!corvane_secret_bytes_alloc(plain, section.size())) return CORVANE_KEY_NO_MEMORY;
  corvane_key_encryption e = {};
  e.kdf = CORVANE_KEY_KDF_BCRYPT;
  e.cipher = static_cast<corvane_key_cipher>(c - ciphers);
  e.salt = {o + 4, salt_length};
  e.iterations = rounds;
  size_t verdict = 0;
  // The tag is checked before a byte of the section is looked at.
  int status = corvane_key_encryption_open(&e, d->passphrase, section.size(), plain->data,
                                           section.data(), tail.data(), false, &verdict);
  // Only GCM and ChaCha20-Poly1305 can fail here. With CBC and CTR the verdict is 1 whatever the
  // passphrase, so OK does not prove it right, and the caller must check the decrypted section
  // itself.
  if (status == CORVANE_KEY_OK && !verdict) status = CORVANE_KEY_WRONG_PASSPHRASE;
  return status;
}
