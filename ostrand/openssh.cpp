// SPDX-License-Identifier: MIT
#include "ostrand/openssh.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "corvane/declassify.h"
#include "corvane/wipe.h"
#include "ostrand/bignum_ct.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/ec_key.h"
#include "ostrand/encrypted_key.h"

namespace {

// A cursor over the wire encoding: every read is bounds-checked and gives
// 1 or 0; after a failed read the cursor is spent.
struct reader {
  const uint8_t *data;
  size_t length;  // bytes left
};

bool read_uint32(reader *r, uint32_t *x) {
  if (r->length < 4) return false;
  *x = uint32_t{r->data[0]} << 24 | uint32_t{r->data[1]} << 16 | uint32_t{r->data[2]} << 8 |
       r->data[3];
  r->data += 4;
  r->length -= 4;
  return true;
}

// string: a uint32 length and that many bytes.
bool read_string(reader *r, reader *s) {
  uint32_t n;
  if (!read_uint32(r, &n) || n > r->length) return false;
  *s = {r->data, n};
  r->data += n;
  r->length -= n;
  return true;
}

bool equals(const reader *s, std::string_view text) {
  return s->length == text.size() && memcmp(s->data, text.data(), text.size()) == 0;
}

// mpint: a string holding a two's-complement number; key numbers are
// positive and minimal. A corvane_key_status.
int read_mpint(reader *r, corvane_bignum *x) {
  reader s;
  if (!read_string(r, &s)) return CORVANE_KEY_INVALID_KEY;
  return corvane_bignum_set(x, s.length, s.data);
}

int read_mpints(reader *r, corvane_bignum *const *xs, size_t count) {
  for (size_t k = 0; k < count; k++) {
    int status = read_mpint(r, xs[k]);
    if (status != CORVANE_KEY_OK) return status;
  }
  return CORVANE_KEY_OK;
}

corvane_key_type type_of(const reader *type, const corvane_ecc_curve **curve) {
  if (equals(type, "ssh-rsa")) return CORVANE_KEY_RSA;
  if (equals(type, "ssh-dss")) return CORVANE_KEY_DSA;
  if (equals(type, "ssh-ed25519")) return CORVANE_KEY_ED25519;
  constexpr std::string_view ecdsa = "ecdsa-sha2-";
  if (type->length > ecdsa.size() && memcmp(type->data, ecdsa.data(), ecdsa.size()) == 0) {
    *curve = corvane_ecc_curve_by_ssh_name(
        reinterpret_cast<const char *>(type->data) + ecdsa.size(), type->length - ecdsa.size());
    if (*curve) return CORVANE_KEY_EC;
  }
  return CORVANE_KEY_NONE;
}

// An ECDSA key names its curve again after the type: "nistp256" and so on.
bool same_curve(const reader *name, const corvane_ecc_curve *curve) {
  return corvane_ecc_curve_by_ssh_name(reinterpret_cast<const char *>(name->data), name->length) ==
         curve;
}

// The key's type from its type string, for EC with its curve.
int read_type(reader *r, corvane_key *key, reader *type) {
  if (!read_string(r, type)) return CORVANE_KEY_INVALID_OBJECT;
  key->type = type_of(type, &key->ecc.curve);
  return key->type == CORVANE_KEY_NONE ? CORVANE_KEY_UNSUPPORTED_ALGORITHM : CORVANE_KEY_OK;
}

// The public fields after the type string.
int read_public(reader *r, corvane_key *key) {
  reader s;
  switch (key->type) {
    case CORVANE_KEY_RSA: {
      corvane_bignum *const numbers[] = {&key->rsa.e, &key->rsa.n};
      return read_mpints(r, numbers, 2);
    }
    case CORVANE_KEY_DSA: {
      corvane_bignum *const numbers[] = {&key->dsa.p, &key->dsa.q, &key->dsa.g, &key->dsa.y};
      return read_mpints(r, numbers, 4);
    }
    case CORVANE_KEY_EC: {
      reader name;
      if (!read_string(r, &name) || !same_curve(&name, key->ecc.curve) || !read_string(r, &s))
        return CORVANE_KEY_INVALID_KEY;
      return corvane_ecc_key_set_public(key, s.length, s.data);
    }
    case CORVANE_KEY_ED25519:
      if (!read_string(r, &s)) return CORVANE_KEY_INVALID_KEY;
      return corvane_ecc_key_set_public(key, s.length, s.data);
    default:
      return CORVANE_KEY_INVALID_KEY;
  }
}

// The private fields after the type string, with the checks that tie the
// public half to the private one.
int read_private(reader *r, corvane_key *key) {
  key->has_private = 1;
  reader s, t;
  switch (key->type) {
    case CORVANE_KEY_RSA: {
      corvane_rsa_private_key *priv = &key->rsa_private;
      corvane_bignum *const numbers[] = {&key->rsa.n, &key->rsa.e, &priv->d,
                                         &priv->c,    &priv->p,    &priv->q};
      int status = read_mpints(r, numbers, 6);
      if (status != CORVANE_KEY_OK) return status;
      // The file leaves out d mod (p - 1) and d mod (q - 1). The primes were
      // read as positive numbers, so only memory can fail p - 1 and q - 1;
      // a prime of 1 leaves no modulus at all.
      // All in constant time: d and the primes are secret.
      if (!corvane_bignum_ct_sub_one(&priv->a, &priv->p) ||
          !corvane_bignum_ct_sub_one(&priv->b, &priv->q))
        return CORVANE_KEY_NO_MEMORY;
      // Whether the key is valid is public.
      if (corvane_declassify(corvane_bignum_ct_is_zero(&priv->a) |
                             corvane_bignum_ct_is_zero(&priv->b)))
        return CORVANE_KEY_INVALID_KEY;
      if (!corvane_bignum_ct_mod(&priv->a, &priv->d, &priv->a) ||
          !corvane_bignum_ct_mod(&priv->b, &priv->d, &priv->b) ||
          !corvane_bignum_ct_minimal(&priv->a) || !corvane_bignum_ct_minimal(&priv->b))
        return CORVANE_KEY_NO_MEMORY;
      return corvane_rsa_keypair_check(&key->rsa, priv);
    }
    case CORVANE_KEY_DSA: {
      corvane_bignum *const numbers[] = {&key->dsa.p, &key->dsa.q, &key->dsa.g, &key->dsa.y,
                                         &key->dsa_private.x};
      int status = read_mpints(r, numbers, 5);
      if (status != CORVANE_KEY_OK) return status;
      // y = g^x mod p, with 0 < x < q.
      return corvane_dsa_keypair_check(&key->dsa, &key->dsa_private);
    }
    case CORVANE_KEY_EC: {
      reader name;
      if (!read_string(r, &name) || !same_curve(&name, key->ecc.curve) || !read_string(r, &s) ||
          !read_string(r, &t))
        return CORVANE_KEY_INVALID_KEY;
      // d is an mpint: a zero byte before a set top bit.
      corvane_bignum_scoped d;
      int status = corvane_bignum_set(&d, t.length, t.data);
      if (status != CORVANE_KEY_OK)
        return status == CORVANE_KEY_NO_MEMORY ? status : CORVANE_KEY_INVALID_SCALAR;
      size_t skip = d.data[0] == 0;
      return corvane_ecc_key_set_private(key, d.length - skip, d.data + skip, s.length, s.data);
    }
    case CORVANE_KEY_ED25519:
      // The public key, then the seed followed by the public key again.
      if (!read_string(r, &s) || !read_string(r, &t) || t.length != 64 ||
          s.length != CORVANE_ED25519_KEY_SIZE)
        return CORVANE_KEY_INVALID_KEY;
      if (memcmp(t.data + 32, s.data, 32) != 0) return CORVANE_KEY_MISMATCH;
      return corvane_ecc_key_set_private(key, 32, t.data, s.length, s.data);
    default:
      return CORVANE_KEY_INVALID_KEY;
  }
}

constexpr uint8_t kMagic[] = "openssh-key-v1";  // with its terminating zero
// The private section of an unencrypted file is padded to this block size.
constexpr size_t kBlockSize = 8;

}  // namespace

int corvane_openssh_public_key_from_blob(corvane_key *key, size_t length, const uint8_t *data,
                                         const uint8_t **type, size_t *type_length) {
  reader r = {data, length}, t = {nullptr, 0};
  int status = read_type(&r, key, &t);
  // The type string was read unless the blob ended before it.
  if (status != CORVANE_KEY_INVALID_OBJECT) {
    *type = t.data;
    *type_length = t.length;
  }
  if (status != CORVANE_KEY_OK) return status;
  status = read_public(&r, key);
  if (status != CORVANE_KEY_OK) return status;
  return r.length == 0 ? CORVANE_KEY_OK : CORVANE_KEY_INVALID_KEY;
}

void corvane_openssh_keys_free(corvane_key *keys, uint32_t count) {
  for (uint32_t k = 0; k < count; k++) corvane_key_clear(&keys[k]);
  free(keys);
}

int corvane_openssh_private_keys_from_bytes(corvane_key **keys, uint32_t *count,
                                            corvane_key *failed, size_t length,
                                            const uint8_t *data) {
  corvane_decryption none;
  return corvane_openssh_private_keys_decrypt(keys, count, failed, &none, length, data);
}

int corvane_openssh_private_keys_decrypt(corvane_key **keys, uint32_t *count, corvane_key *failed,
                                         corvane_decryption *d, size_t length,
                                         const uint8_t *data) {
  reader r = {data, length}, cipher, kdf, options, section;
  uint32_t n;
  if (length < sizeof kMagic || memcmp(data, kMagic, sizeof kMagic) != 0)
    return CORVANE_KEY_INVALID_OBJECT;
  r.data += sizeof kMagic;
  r.length -= sizeof kMagic;
  if (!read_string(&r, &cipher) || !read_string(&r, &kdf) || !read_string(&r, &options))
    return CORVANE_KEY_INVALID_OBJECT;
  bool encrypted = !equals(&cipher, "none");
  if ((!encrypted && (!equals(&kdf, "none") || options.length != 0)) || !read_uint32(&r, &n) ||
      n == 0 || n > r.length / 4)
    return CORVANE_KEY_INVALID_OBJECT;
  reader blobs = r;
  for (uint32_t k = 0; k < n; k++)
    if (!read_string(&r, &section)) return CORVANE_KEY_INVALID_OBJECT;
  if (!read_string(&r, &section)) return CORVANE_KEY_INVALID_OBJECT;
  // An encrypted section is read from its decryption, which an AEAD
  // cipher's tag after it must first verify.
  corvane_secret_bytes plain;
  if (encrypted) {
    size_t tag_length = 0;
    int status = corvane_openssh_decrypt_section(
        &plain, d, {cipher.data, cipher.length}, {kdf.data, kdf.length},
        {options.data, options.length}, {section.data, section.length}, {r.data, r.length},
        &tag_length);
    if (status != CORVANE_KEY_OK) return status;
    r.length -= tag_length;
    section = {plain.data, plain.length};
  }
  if (r.length != 0 || section.length % kBlockSize != 0) return CORVANE_KEY_INVALID_OBJECT;
  uint32_t check1, check2;
  if (!read_uint32(&section, &check1) || !read_uint32(&section, &check2))
    return CORVANE_KEY_INVALID_OBJECT;
  // Under a cipher the check numbers are what tells a wrong passphrase.
  if (check1 != check2) return encrypted ? CORVANE_KEY_WRONG_PASSPHRASE : CORVANE_KEY_BAD_CHECK;

  // The records grow with the keys read, so that a count the file cannot
  // back costs nothing.
  corvane_key *list = nullptr;
  uint32_t done = 0, capacity = 0;
  int status = CORVANE_KEY_OK;
  for (; done < n; done++) {
    if (done == capacity) {
      // A key record holds no pointer into itself, so it may move; what it
      // leaves behind (an elliptic-curve secret) is wiped.
      capacity = capacity ? 2 * capacity : 4;
      corvane_key *grown = static_cast<corvane_key *>(malloc(size_t{capacity} * sizeof *grown));
      if (!grown) {
        corvane_openssh_keys_free(list, done);
        return CORVANE_KEY_NO_MEMORY;
      }
      if (done) memcpy(grown, list, done * sizeof *list);
      corvane_wipe(list, done * sizeof *list);
      free(list);
      list = grown;
    }
    corvane_key *key = &list[done];
    corvane_key_init(key);
    // The blobs were counted above, so this read cannot fail.
    reader type, comment, blob{};
    read_string(&blobs, &blob);
    status = read_type(&section, key, &type);
    if (status == CORVANE_KEY_OK) status = read_private(&section, key);
    if (status == CORVANE_KEY_OK && !read_string(&section, &comment))
      status = CORVANE_KEY_INVALID_OBJECT;
    if (status != CORVANE_KEY_OK) break;
    // The file's public key must be this key's.
    corvane_key_scoped stored;
    const uint8_t *stored_type;
    size_t stored_type_length;
    status = corvane_openssh_public_key_from_blob(&stored, blob.length, blob.data, &stored_type,
                                                  &stored_type_length);
    if (status == CORVANE_KEY_OK && !corvane_key_same_public(&stored, key))
      status = CORVANE_KEY_MISMATCH;
    if (status != CORVANE_KEY_OK) break;
  }
  // Padding: 1, 2, 3, ... up to the block's end (a whole block of it where
  // the keys end on one, as some writers do).
  for (size_t k = 0; status == CORVANE_KEY_OK && k < section.length; k++)
    if (section.data[k] != static_cast<uint8_t>(k + 1)) status = CORVANE_KEY_BAD_PADDING;
  if (status != CORVANE_KEY_OK) {
    // The failing key, for the message; the others are released.
    uint32_t last = done < n ? done : n - 1;
    failed->type = list[last].type;
    corvane_openssh_keys_free(list, last + 1);
    return status;
  }
  *keys = list;
  *count = n;
  return CORVANE_KEY_OK;
}
