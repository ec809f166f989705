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
//
// `ct_check keys DIR` reads key files of every container that holds a
// private key, from the fixtures in DIR, through the key library's own
// readers: each file is read once in the clear to learn where its secret
// numbers lie, then again with just those bytes undefined (and, for PEM
// text, its base64 body decoded with the characters of the secret undefined
// too), and the key's S-expression written.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/armor/base64_secret.h"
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
#include "ostrand/der_writer.h"
#include "ostrand/ec_key.h"
#include "ostrand/encrypted_key.h"
#include "ostrand/key.h"
#include "ostrand/openssh.h"
#include "ostrand/openssh_writer.h"
#include "ostrand/pkcs8.h"
#include "ostrand/rsa_derive.h"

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

using buffer_scoped = corvane_scoped<corvane_buffer, corvane_buffer_init, corvane_buffer_clear>;

// The containers of a private key and a fixture of each.
enum container { PKCS1, OPENSSL_DSA, SEC1, PKCS8, OPENSSH };
struct key_file {
  const char *name;
  container kind;
};
constexpr key_file key_files[] = {
    {"rsa2048.der", PKCS1},
    {"dsa2048.der", OPENSSL_DSA},
    {"rsa2048-pkcs8.der", PKCS8},
    {"dsa2048-pkcs8.der", PKCS8},
    {"dsa3072-pkcs8.der", PKCS8},
    {"curves/ec-p256-pkcs8.der", PKCS8},
    {"curves/ec-p521-pkcs8v1.der", PKCS8},
    {"curves/ed25519-py-pkcs8.der", PKCS8},
    {"curves/x25519-py-pkcs8v1.der", PKCS8},
    {"curves/ec-p384-sec1.der", SEC1},
    {"curves/ec-secp256k1-sec1.der", SEC1},
    {"curves/rsa-openssh.pem", OPENSSH},
    {"curves/dsa-openssh.pem", OPENSSH},
    {"curves/ec-p256-openssh.pem", OPENSSH},
    {"curves/ed25519-py-openssh.pem", OPENSSH},
};

bool read_file(const std::string &path, std::vector<uint8_t> *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  fclose(f);
  return true;
}

// A PEM file's body decoded: the text between the BEGIN and END lines.
bool pem_body(const std::vector<uint8_t> &text, size_t *begin, size_t *end) {
  std::string t(text.begin(), text.end());
  size_t b = t.find("-----\n"), e = t.find("-----END");
  if (b == std::string::npos || e == std::string::npos) return false;
  *begin = b + 6;
  *end = e;
  return true;
}

bool decode_base64(std::vector<uint8_t> *out, const uint8_t *text, size_t length) {
  corvane_base64_decode_ctx ctx;
  corvane_base64_decode_init(&ctx);
  out->resize(length);
  size_t produced;
  int ok = corvane_base64_decode_secret_update(&ctx, &produced, out->data(), length, text) &&
           corvane_base64_decode_final(&ctx);
  out->resize(produced);
  return ok;
}

// The container's reader; the key is initialised by the caller.
int read_key(corvane_key *key, container kind, const std::vector<uint8_t> &bytes) {
  switch (kind) {
    case PKCS1:
      return corvane_pkcs1_private_key_from_der(key, bytes.size(), bytes.data());
    case OPENSSL_DSA:
      return corvane_openssl_dsa_key_from_der(key, bytes.size(), bytes.data());
    case SEC1:
      key->type = CORVANE_KEY_EC;
      return corvane_ec_private_key_from_der(key, nullptr, bytes.size(), bytes.data());
    case PKCS8:
      return corvane_private_key_info_from_der(key, bytes.size(), bytes.data());
    case OPENSSH: {
      corvane_key *keys, failed;
      uint32_t count;
      corvane_key_init(&failed);
      int status = corvane_openssh_private_keys_from_bytes(&keys, &count, &failed, bytes.size(),
                                                           bytes.data());
      corvane_key_clear(&failed);
      if (status != CORVANE_KEY_OK) return status;
      // The one key moves into the caller's record.
      corvane_key_clear(key);
      *key = keys[0];
      corvane_key_init(&keys[0]);
      corvane_openssh_keys_free(keys, count);
      return count == 1 ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
    }
  }
  return CORVANE_KEY_INVALID_KEY;
}

// The secret parts of a key read in the clear, as the bytes they are stored as.
// OpenSSH's files leave out a and b, which the reader computes.
std::vector<std::string> secrets_of(const corvane_key *key, container kind) {
  std::vector<std::string> out;
  auto add = [&](const uint8_t *p, size_t n) {
    if (n) out.emplace_back(reinterpret_cast<const char *>(p), n);
  };
  const corvane_rsa_private_key *r = &key->rsa_private;
  switch (key->type) {
    case CORVANE_KEY_RSA:
      for (const corvane_bignum *x : {&r->d, &r->p, &r->q, &r->a, &r->b, &r->c})
        if (kind != OPENSSH || (x != &r->a && x != &r->b)) add(x->data, x->length);
      break;
    case CORVANE_KEY_DSA:
      add(key->dsa_private.x.data, key->dsa_private.x.length);
      break;
    default: {
      // An EC scalar may be stored without its leading zero bytes.
      size_t k = 0;
      while (key->type == CORVANE_KEY_EC && k + 1 < key->ecc.d_length && key->ecc.d[k] == 0) k++;
      add(key->ecc.d + k, key->ecc.d_length - k);
    }
  }
  return out;
}

// Marks every place of each secret in the bytes, and in `where` when given;
// the count of places. The places are all found before any is marked.
size_t mark_secrets(uint8_t *bytes, size_t length, const std::vector<std::string> &secrets,
                    std::vector<bool> *where = nullptr) {
  std::vector<std::pair<size_t, size_t>> places;
  for (const std::string &x : secrets)
    for (size_t at = 0; at + x.size() <= length; at++)
      if (memcmp(bytes + at, x.data(), x.size()) == 0) {
        places.emplace_back(at, x.size());
        at += x.size() - 1;
      }
  for (auto [at, n] : places) {
    if (where) std::fill(where->begin() + at, where->begin() + at + n, true);
    secret(bytes + at, n);
  }
  return places.size();
}

// One fixture through its reader and the writer, with its secrets undefined.
bool check_key_file(const std::string &dir, const key_file &f) {
  std::vector<uint8_t> raw, bytes;
  if (!read_file(dir + "/" + f.name, &raw)) {
    fprintf(stderr, "%s: cannot read\n", f.name);
    return false;
  }
  size_t begin = 0, end = 0;
  bool pem = f.kind == OPENSSH;
  if (pem &&
      (!pem_body(raw, &begin, &end) || !decode_base64(&bytes, raw.data() + begin, end - begin))) {
    fprintf(stderr, "%s: no PEM body\n", f.name);
    return false;
  }
  if (!pem) bytes = raw;
  corvane_key_scoped clear_key;
  buffer_scoped clear_text;
  if (read_key(&clear_key, f.kind, bytes) != CORVANE_KEY_OK ||
      !corvane_key_to_sexp(&clear_text, &clear_key)) {
    fprintf(stderr, "%s: refused in the clear\n", f.name);
    return false;
  }
  std::vector<std::string> secrets = secrets_of(&clear_key, f.kind);
  if (pem) {
    // The base64 characters that carry a secret's bits: those whose
    // decoded bytes overlap one.
    std::vector<uint8_t> marked = bytes;
    std::vector<bool> where(bytes.size());
    mark_secrets(marked.data(), marked.size(), secrets, &where);
    size_t chars = 0;
    for (size_t k = begin; k < end; k++) {
      if (raw[k] == '\n') continue;
      size_t byte = chars * 6 / 8;  // the first decoded byte this character feeds
      chars++;
      if (byte < where.size() && (where[byte] || (byte + 1 < where.size() && where[byte + 1])))
        secret(&raw[k], 1);
    }
    public_(marked.data(), marked.size());
    if (!decode_base64(&bytes, raw.data() + begin, end - begin)) return false;
    public_(raw.data(), raw.size());
  }
  // The secrets alone undefined in the decoded bytes too.
  public_(bytes.data(), bytes.size());
  if (mark_secrets(bytes.data(), bytes.size(), secrets) < secrets.size()) {
    fprintf(stderr, "%s: a secret not found in the file\n", f.name);
    return false;
  }
  corvane_key_scoped key;
  buffer_scoped text;
  int status = read_key(&key, f.kind, bytes);
  public_(&status, sizeof status);
  int written = status == CORVANE_KEY_OK && corvane_key_to_sexp(&text, &key);
  public_(text.contents, text.size);
  if (!written || text.size != clear_text.size ||
      memcmp(text.contents, clear_text.contents, text.size) != 0) {
    fprintf(stderr, "%s: not read as in the clear (status %d)\n", f.name, status);
    return false;
  }
  if (key.type == CORVANE_KEY_RSA) {
    // a, b and c derived again from the secret d, p and q, as for a key
    // given without them.
    corvane_rsa_private_key derived;
    corvane_rsa_private_key_init(&derived);
    int ok = corvane_rsa_derive(&derived, &key.rsa_private) == CORVANE_KEY_OK;
    public_(&ok, sizeof ok);
    for (corvane_bignum *x : {&derived.a, &derived.b, &derived.c}) public_(x->data, x->length);
    ok = ok && corvane_bignum_cmp(&derived.a, &clear_key.rsa_private.a) == 0 &&
         corvane_bignum_cmp(&derived.b, &clear_key.rsa_private.b) == 0 &&
         corvane_bignum_cmp(&derived.c, &clear_key.rsa_private.c) == 0;
    corvane_rsa_private_key_clear(&derived);
    if (!ok) {
      fprintf(stderr, "%s: a, b, c not derived again\n", f.name);
      return false;
    }
  }
  printf("key: %s\n", f.name);
  return true;
}

// The containers written from a key whose private numbers are secret: the
// writers copy them at their public lengths. An EC scalar's first byte is
// public, as the length of its minimal form that the OpenSSH file shows.
int check_writers(unsigned round) {
  uint8_t bytes[3][64];
  for (int k = 0; k < 3; k++) {
    fill(bytes[k], sizeof bytes[k], round * 5 + k);
    bytes[k][0] = uint8_t(0x40 + k);  // positive and minimal
  }
  corvane_key keys[4];
  for (corvane_key &key : keys) corvane_key_init(&key);
  keys[0].type = CORVANE_KEY_RSA;
  corvane_rsa_private_key *rsa = &keys[0].rsa_private;
  corvane_bignum *const rsa_numbers[] = {&keys[0].rsa.n, &keys[0].rsa.e, &rsa->d, &rsa->p,
                                         &rsa->q,        &rsa->a,        &rsa->b, &rsa->c};
  keys[1].type = CORVANE_KEY_DSA;
  corvane_bignum *const dsa_numbers[] = {&keys[1].dsa.p, &keys[1].dsa.q, &keys[1].dsa.g,
                                         &keys[1].dsa.y, &keys[1].dsa_private.x};
  int ok = 1;
  for (corvane_bignum *x : rsa_numbers)
    ok &= corvane_bignum_set(x, sizeof bytes[0], bytes[x == &rsa->d]) == CORVANE_KEY_OK;
  for (corvane_bignum *x : dsa_numbers)
    ok &= corvane_bignum_set(x, sizeof bytes[0], bytes[2]) == CORVANE_KEY_OK;
  for (size_t k = 2; k < 8; k++) secret(rsa_numbers[k]->data, rsa_numbers[k]->length);
  secret(keys[1].dsa_private.x.data, keys[1].dsa_private.x.length);
  keys[2].type = CORVANE_KEY_ED25519;
  fill(keys[2].ecc.d, 32, round + 1);
  keys[2].ecc.d_length = keys[2].ecc.q_length = 32;
  secret(keys[2].ecc.d, 32);
  corvane_ed25519_public_from_seed(keys[2].ecc.q, keys[2].ecc.d);
  public_(keys[2].ecc.q, 32);
  keys[3].type = CORVANE_KEY_EC;
  keys[3].ecc.curve = corvane_ecc_curve_get(CORVANE_ECC_P256);
  fill(keys[3].ecc.d, 32, round + 2);
  keys[3].ecc.d[0] = uint8_t(round ? 0x7f : 0x80 >> round);
  keys[3].ecc.d_length = 32;
  secret(keys[3].ecc.d + 1, 31);
  ok &= corvane_ecc_public_from_private(keys[3].ecc.curve, keys[3].ecc.q, keys[3].ecc.d, 32);
  public_(&ok, sizeof ok);
  keys[3].ecc.q_length = 65;
  public_(keys[3].ecc.q, 65);
  corvane_buffer out;
  corvane_buffer_init(&out);
  for (corvane_key &key : keys) {
    key.has_private = 1;
    ok &= corvane_private_key_info_to_der(&out, &key);
    if (key.type == CORVANE_KEY_RSA) ok &= corvane_pkcs1_private_key_to_der(&out, &key);
    if (key.type == CORVANE_KEY_DSA) ok &= corvane_openssl_dsa_key_to_der(&out, &key);
    if (key.type == CORVANE_KEY_EC) ok &= corvane_ec_private_key_to_der(&out, &key);
    ok &= corvane_openssh_private_file(&out, &key, 1, 0, nullptr, nullptr);
    public_(out.contents, out.size);
    corvane_buffer_reset(&out);
  }
  corvane_buffer_clear(&out);
  for (corvane_key &key : keys) corvane_key_clear(&key);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 && strcmp(argv[1], "keys") == 0) {
    for (const key_file &f : key_files)
      if (!check_key_file(argv[2], f)) return 1;
    puts("constant-time key checks ran");
    return 0;
  }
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
    if (!check_writers(round)) {
      fprintf(stderr, "a key writer failed\n");
      return 1;
    }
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
