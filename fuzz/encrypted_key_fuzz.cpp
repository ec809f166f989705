// SPDX-License-Identifier: MIT
// The encrypted containers of the key library. The bytes choose a
// container and its cipher and derivation (at the lowest work), a
// passphrase, salt and IV, an Ed25519 seed, and a change; the harness
// writes the key, encrypts it with the byte-level library's ciphers, and
// reads it back. Oracles:
// - under its passphrase the container gives exactly the seed's key;
// - under another passphrase it never gives a key (wrong passphrase only);
// - with a bit of its encrypted bytes changed it never fails other than as
//   a wrong passphrase or damage, and under an AEAD cipher it never gives a key.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
#include "fuzz/fuzz_support.h"
#include "ostrand/curve/ed25519.h"
#include "ostrand/encrypted_key.h"
#include "ostrand/openssh.h"
#include "ostrand/pkcs8.h"

namespace {

// A cursor over the fuzz input that never runs dry: once the bytes are used up, take() gives
// zeros, so a short input still fills every field. It is passed to build() by pointer so that the
// choices made afterwards go on from where build() stopped.
struct Bytes {
  const uint8_t *data;
  size_t size;
  uint8_t take() {
    if (!size) return 0;
    size--;
    return *data++;
  }
  std::string take(size_t n) {
    std::string s;
    for (size_t k = 0; k < n; k++) s += static_cast<char>(take());
    return s;
  }
};

// One DER element: tag, length, contents. A length below 0x80 is one byte, below 0x100 it follows
// 0x81, and otherwise two bytes follow 0x82: 200 bytes give 81 c8, 300 give 82 01 2c. Contents
// must stay under 65536 bytes, as no longer form is written.
std::string tlv(uint8_t tag, const std::string &contents) {
  std::string out(1, static_cast<char>(tag));
  size_t n = contents.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    out += n < 0x100 ? "\x81" : "\x82";
    if (n >= 0x100) out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  }
  return out + contents;
}
std::string seq(const std::string &s) {
  return tlv(0x30, s);
}
// The hex digits are the identifier's contents already in DER form, two to a byte, so "2b6570"
// becomes 06 03 2b 65 70. The count of digits must be even.
std::string oid(const char *hex) {
  std::string b;
  for (size_t k = 0; hex[k]; k += 2)
    b += static_cast<char>(strtol(std::string(hex + k, 2).c_str(), nullptr, 16));
  return tlv(0x06, b);
}
std::string be32(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}
// An SSH string: a 32-bit big-endian length, then the bytes. "ssh-ed25519" is preceded by 00 00 00
// 0b.
std::string sstring(const std::string &s) {
  return be32(static_cast<uint32_t>(s.size())) + s;
}
// This pointer, and the view span() makes from it, borrows the string's storage, so the string
// must outlive the use and not be resized meanwhile.
const uint8_t *u8(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}
std::span<const uint8_t> span(const std::string &s) {
  return {u8(s), s.size()};
}

struct CipherChoice {
  const char *oid_hex, *pem_name, *ssh_name;
  int kind;  // 0 AES-CBC, 1 3DES-CBC, 2 AES-CTR, 3 AES-GCM, 4 ChaCha20-Poly1305
  // Sizes in bytes. build() tests tag only for being nonzero; encrypt() appends a fixed 16-byte
  // tag for kinds 3 and 4.
  size_t key, iv, block, tag;
};
// The order matters. The first four rows have an object identifier and a PEM name, so the DER and
// PEM containers pick with % 4, and the PKCS#12 one takes row 3 by index. Only the OpenSSH
// container may draw from the whole table.
constexpr CipherChoice kCiphers[] = {
    {"608648016503040102", "AES-128-CBC", "aes128-cbc", 0, 16, 16, 16, 0},
    {"608648016503040116", "AES-192-CBC", "aes192-cbc", 0, 24, 16, 16, 0},
    {"60864801650304012a", "AES-256-CBC", "aes256-cbc", 0, 32, 16, 16, 0},
    {"2a864886f70d0307", "DES-EDE3-CBC", "3des-cbc", 1, 24, 8, 8, 0},
    {nullptr, nullptr, "aes128-ctr", 2, 16, 16, 16, 0},
    {nullptr, nullptr, "aes256-ctr", 2, 32, 16, 16, 0},
    {nullptr, nullptr, "aes128-gcm@openssh.com", 3, 16, 12, 16, 16},
    {nullptr, nullptr, "aes256-gcm@openssh.com", 3, 32, 12, 16, 16},
    {nullptr, nullptr, "chacha20-poly1305@openssh.com", 4, 64, 0, 8, 16},
};

// Encrypts `plain` (a whole number of blocks) under key || iv; the tag, if
// any, comes after the ciphertext.
std::string encrypt(const CipherChoice &c, const std::string &key_iv, std::string plain) {
  const uint8_t *key = u8(key_iv);
  // A copy of the IV, since the ciphers get a writable pointer to it; key_iv itself stays as
  // derived.
  std::string iv = key_iv.substr(c.key, c.iv), tag(16, '\0');
  uint8_t *p = reinterpret_cast<uint8_t *>(plain.data());
  uint8_t *v = reinterpret_cast<uint8_t *>(iv.data()), *t = reinterpret_cast<uint8_t *>(tag.data());
  if (c.kind == 1) {
    corvane_des3_ctx ctx;
    corvane_des3_set_key(&ctx, key);
    corvane_des3_cbc_encrypt(&ctx, v, plain.size(), p, p);
    return plain;
  }
  if (c.kind == 4) {
    // The two zeros are the sequence number and the length of the additional data. There is no IV,
    // which is why the table gives this cipher an IV size of 0.
    corvane_chachapoly_openssh_encrypt(key, 0, 0, plain.size(), p, p, t);
    return plain + tag;
  }
  corvane_aes_ctx ctx;
  corvane_aes_set_key(&ctx, {key, c.key});
  if (c.kind == 0) corvane_aes_cbc_encrypt(&ctx, v, plain.size(), p, p);
  if (c.kind == 2) corvane_aes_ctr_crypt(&ctx, v, plain.size(), p, p);
  if (c.kind == 3) {
    corvane_aes_gcm_encrypt(&ctx, {v, c.iv}, {}, plain.size(), p, p, t);
    return plain + tag;
  }
  return plain;
}

// PKCS#7 padding: n bytes of value n, with n from 1 to block. Input that already fills its last
// block gets a whole block more, so the padding can always be told from the data.
std::string pad(std::string s, size_t block) {
  size_t n = block - s.size() % block;
  return s + std::string(n, static_cast<char>(n));
}

struct Built {
  // The bytes are the whole container; dek_info is filled for container 3 and stays empty for the
  // others.
  std::string bytes, dek_info;
  size_t secret_from;  // where the encrypted bytes start
  bool aead;
};

// Containers: 0 is PBES2 with PBKDF2, 1 is PBES2 with scrypt, 2 uses the PKCS#12 derivation with
// 3DES, 3 is PEM encryption described by a DEK-Info value, 4 is OpenSSH. Salt and IV are drawn
// first for all of them, though 2 derives its IV and 3 takes its salt from the IV.
Built build(Bytes *in, int container, const std::string &pass, const std::string &seed) {
  const std::string salt = in->take(8), iv = in->take(16);
  // With a 32-byte seed this is always 48 bytes: 3 for the version, 7 for the algorithm, 36 for
  // the nested octet strings and 2 for the outer header.
  std::string pkcs8 =
      seq(tlv(0x02, std::string(1, '\0')) + seq(oid("2b6570")) + tlv(0x04, tlv(0x04, seed)));
  Built b = {"", "", 0, false};
  if (container <= 2) {
    const CipherChoice &c = kCiphers[container == 2 ? 3 : in->take() % 4];
    std::string key_iv(c.key + c.iv, '\0');
    // A view of the key part of key_iv, which the derivations below fill in place. The IV part
    // behind it is filled separately, so key_iv must not be resized in between.
    std::span<uint8_t> key = {reinterpret_cast<uint8_t *>(key_iv.data()), c.key};
    std::string algorithm;
    if (container == 0) {
      constexpr const corvane_hash *prfs[] = {&corvane_sha1, &corvane_sha224, &corvane_sha256,
                                              &corvane_sha384, &corvane_sha512};
      constexpr const char *prf_oids[] = {"2a864886f70d0207", "2a864886f70d0208",
                                          "2a864886f70d0209", "2a864886f70d020a",
                                          "2a864886f70d020b"};
      int prf = in->take() % 6;  // 5: the default, left out
      uint8_t iterations = in->take() % 3 + 1;
      // The default is HMAC with SHA-1, so choice 5 derives with SHA-1 while the parameters name
      // no function. This tests that the reader supplies the default itself.
      corvane_pbkdf2(prf == 5 ? &corvane_sha1 : prfs[prf], span(pass), span(salt), iterations, key);
      std::string params = tlv(0x04, salt) + tlv(0x02, std::string(1, char(iterations)));
      if (prf < 5) params += seq(oid(prf_oids[prf]) + tlv(0x05, ""));
      algorithm = seq(oid("2a864886f70d01050c") + seq(params));
    } else if (container == 1) {
      // The numbers here and the three integers written below must stay equal, or the reader would
      // derive another key.
      corvane_scrypt_params sp = {2, 1, 1};
      corvane_scrypt(&sp, span(pass), span(salt), key);
      algorithm = seq(oid("2b06010401da47040b") + seq(tlv(0x04, salt) + tlv(0x02, "\x02") +
                                                      tlv(0x02, "\x01") + tlv(0x02, "\x01")));
    }
    if (container == 2) {
      corvane_pkcs12_kdf_utf8(&corvane_sha1, CORVANE_PKCS12_KEY, span(pass), span(salt), 1, key);
      corvane_pkcs12_kdf_utf8(&corvane_sha1, CORVANE_PKCS12_IV, span(pass), span(salt), 1,
                              {reinterpret_cast<uint8_t *>(key_iv.data()) + c.key, c.iv});
      std::string head =
          seq(oid("2a864886f70d010c0103") + seq(tlv(0x04, salt) + tlv(0x02, "\x01")));
      std::string data = encrypt(c, key_iv, pad(pkcs8, c.block));
      b.bytes = seq(head + tlv(0x04, data));
    } else {
      memcpy(key_iv.data() + c.key, iv.data(), c.iv);
      std::string head = seq(oid("2a864886f70d01050d") +
                             seq(algorithm + seq(oid(c.oid_hex) + tlv(0x04, iv.substr(0, c.iv)))));
      std::string data = encrypt(c, key_iv, pad(pkcs8, c.block));
      b.bytes = seq(head + tlv(0x04, data));
    }
    // The ciphertext is the last element, so its start is counted back from the end. The 48 bytes
    // padded to 16-byte blocks are (48 / 16 + 1) * 16 = 64, and to 8-byte blocks 56.
    b.secret_from = b.bytes.size() - (pkcs8.size() / c.block + 1) * c.block;
    return b;
  }
  if (container == 3) {
    const CipherChoice &c = kCiphers[in->take() % 4];
    std::string key_iv(c.key + c.iv, '\0');
    // The first 8 IV bytes serve as the salt, so DEK-Info needs to carry nothing but the cipher
    // name and the IV. The temporary substring lives until the call returns.
    corvane_pem_kdf(span(pass), span(iv.substr(0, 8)),
                    {reinterpret_cast<uint8_t *>(key_iv.data()), c.key});
    memcpy(key_iv.data() + c.key, iv.data(), c.iv);
    static const char digits[] = "0123456789ABCDEF";
    b.dek_info = std::string(c.pem_name) + ",";
    for (size_t k = 0; k < c.iv; k++) {
      b.dek_info += digits[uint8_t(iv[k]) >> 4];
      b.dek_info += digits[uint8_t(iv[k]) & 15];
    }
    // The ciphertext is the entire body, so secret_from stays 0.
    b.bytes = encrypt(c, key_iv, pad(pkcs8, c.block));
    return b;
  }
  // OpenSSH, one Ed25519 key.
  const CipherChoice &c = kCiphers[in->take() % std::size(kCiphers)];
  uint8_t pub[32];
  corvane_ed25519_public_from_seed(pub, u8(seed));
  std::string pubs(reinterpret_cast<char *>(pub), 32), check = in->take(4);
  std::string blob = sstring("ssh-ed25519") + sstring(pubs);
  // The check value is written twice because a reader compares the two copies to recognize a wrong
  // passphrase. The private part is the seed followed by the public key, 64 bytes, and the last
  // string is an empty comment.
  std::string section =
      check + check + sstring("ssh-ed25519") + sstring(pubs) + sstring(seed + pubs) + sstring("");
  // OpenSSH padding counts 1, 2, 3 and so on, and adds nothing to a full block. The section is 131
  // bytes here, so 16-byte blocks take 13 more and 8-byte blocks 5.
  for (char k = 1; section.size() % c.block; k++) section += k;
  std::string key_iv(c.key + c.iv, '\0');
  // Unlike in the PEM and PBES2 containers, the derivation yields the IV together with the key.
  corvane_bcrypt_pbkdf(span(pass), span(salt), 1,
                       {reinterpret_cast<uint8_t *>(key_iv.data()), key_iv.size()});
  std::string data = encrypt(c, key_iv, section);
  // The length 15 takes in the zero byte that ends the magic. The first be32(1) is the bcrypt
  // rounds and must match the call above; the second is the number of keys. An AEAD tag follows
  // the encrypted string and is not counted in its length.
  b.bytes = std::string("openssh-key-v1", 15) + sstring(c.ssh_name) + sstring("bcrypt") +
            sstring(sstring(salt) + be32(1)) + be32(1) + sstring(blob) +
            sstring(data.substr(0, section.size())) + data.substr(section.size());
  // Counting the whole of data puts the tag within reach of the changed bit too.
  b.secret_from = b.bytes.size() - data.size();
  b.aead = c.tag != 0;
  return b;
}

// The status of reading the container, and its key's S-expression.
int read(int container, const Built &b, const std::string &pass, std::string *sexp) {
  corvane_decryption d;
  d.passphrase = span(pass);
  d.has_passphrase = true;
  // Decryption may write over its input, so each read works on a copy and the same Built can be
  // read again.
  std::string copy = b.bytes;
  uint8_t *data = reinterpret_cast<uint8_t *>(copy.data());
  corvane_key_scoped key;
  int status;
  if (container <= 2) {
    status = corvane_encrypted_private_key_info_from_der(&key, &d, copy.size(), data);
  } else if (container == 3) {
    corvane_dek_info info;
    status = corvane_dek_info_parse(&info, &d, b.dek_info.size(), b.dek_info.data());
    if (status != CORVANE_KEY_OK) fuzz_fail("encrypted: own DEK-Info refused");
    size_t length = copy.size();
    status = corvane_dek_info_decrypt(&info, &d, data, &length);
    if (status == CORVANE_KEY_OK) {
      status = corvane_private_key_info_from_der(&key, length, data);
      // CBC has no tag, so a wrong key can by chance leave valid padding and get this far with
      // garbage. A parse failure at this point therefore counts as a wrong passphrase.
      if (status == CORVANE_KEY_INVALID_OBJECT) status = CORVANE_KEY_WRONG_PASSPHRASE;
    }
  } else {
    corvane_key *keys;
    uint32_t count;
    corvane_key_scoped failed;
    status = corvane_openssh_private_keys_decrypt(&keys, &count, &failed, &d, copy.size(), data);
    if (status == CORVANE_KEY_OK) {
      corvane_buffer out;
      corvane_buffer_init(&out);
      corvane_key_to_sexp(&out, &keys[0]);
      sexp->assign(reinterpret_cast<char *>(out.contents), out.size);
      corvane_buffer_clear(&out);
      corvane_openssh_keys_free(keys, count);
    }
    return status;
  }
  if (status == CORVANE_KEY_OK) {
    corvane_buffer out;
    corvane_buffer_init(&out);
    corvane_key_to_sexp(&out, &key);
    sexp->assign(reinterpret_cast<char *>(out.contents), out.size);
    corvane_buffer_clear(&out);
  }
  return status;
}

}  // namespace

// No input is too short. An empty one selects container 0 with an empty passphrase and a seed of
// zeros, and its wrong passphrase is then the single byte 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes in = {data, size};
  int container = in.take() % 5;
  uint8_t change = in.take();
  std::string pass = in.take(in.take() % 24), seed = in.take(32);
  Built b = build(&in, container, pass, seed);
  std::string sexp;
  int status = read(container, b, pass, &sexp);
  if (status != CORVANE_KEY_OK)
    fuzz_fail("encrypted: container %d refused (%d) under its passphrase", container, status);
  // The S-expression holds the seed as raw bytes, so a plain search for all 32 of them shows that
  // the key came back.
  if (sexp.find(seed) == std::string::npos)
    fuzz_fail("encrypted: container %d gave another key", container);
  // Another passphrase: one byte more, or one bit changed. HMAC pads its key
  // with zeros, so a zero byte more would be the same passphrase to PBKDF2.
  std::string wrong = pass;
  // An empty passphrase has no bit to flip, so it must take the longer form. Otherwise change
  // picks both byte and bit: 10 with a 4-byte passphrase flips bit 2 of byte 2.
  if (wrong.empty() || (change & 0x80))
    wrong += static_cast<char>(change | 1);
  else
    wrong[change % wrong.size()] ^= static_cast<char>(1 << (change & 7));
  status = read(container, b, wrong, &sexp);
  if (status != CORVANE_KEY_WRONG_PASSPHRASE)
    fuzz_fail("encrypted: container %d under a wrong passphrase gave %d", container, status);
  // A changed bit among the encrypted bytes.
  Built damaged = b;
  // The offset is reduced to the encrypted part, which is never empty, so the headers and
  // derivation parameters stay intact.
  size_t at =
      b.secret_from + (size_t{in.take()} << 8 | in.take()) % (b.bytes.size() - b.secret_from);
  damaged.bytes[at] ^= static_cast<char>(1 << (change & 7));
  status = read(container, damaged, pass, &sexp);
  // Since those headers are intact, a complaint about cost, cipher or a needed passphrase cannot
  // be right. Without a tag, a flipped bit may still decode to some key, so success is ruled out
  // only for the AEAD ciphers.
  if (status == CORVANE_KEY_NO_MEMORY || status == CORVANE_KEY_TOO_COSTLY ||
      status == CORVANE_KEY_UNSUPPORTED_ENCRYPTION || status == CORVANE_KEY_ENCRYPTED)
    fuzz_fail("encrypted: container %d damaged gave %d", container, status);
  if (b.aead && status == CORVANE_KEY_OK) fuzz_fail("encrypted: a changed AEAD message passed");
  return 0;
}
