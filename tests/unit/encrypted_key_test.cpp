// SPDX-License-Identifier: MIT
// The encrypted containers driven through the key library: their schemes'
// refusals and work bounds, which come before any work, and many wrong
// passphrases against fixtures of every container, none of which may pass.
#include "ostrand/encrypted_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "corvane/armor/base64.h"
#include "corvane/cipher/aes_modes.h"
#include "corvane/kdf/pbkdf2.h"
#include "ostrand/openssh.h"
#include "tests/harness.h"
#include "tests/unit/der_bytes.h"

using namespace std::string_literals;

namespace {

// Builds encrypted key containers piece by piece, and reads others from fixtures, to see which
// status the key library returns for each. In the first half `check` and `check_openssh` give no
// passphrase, so CORVANE_KEY_ENCRYPTED is the good outcome there: the scheme was accepted and only
// the passphrase is lacking. In the second half `pem_file` decodes a fixture, `decrypt` picks the
// entry point for its kind, and `expect_no_false_success` repeats that with wrong passphrases on
// several threads. The last test encrypts its own plaintext with the same DER helpers. The strings
// below are OID contents in hexadecimal, as `der_oid` takes them.
const std::string kPbes2 = "2a864886f70d01050d", kPbkdf2 = "2a864886f70d01050c",
                  kScrypt = "2b06010401da47040b", kAes256 = "608648016503040102a",
                  kAes128Cbc = "6086480165030401 02", kSha256 = "2a864886f70d0209";

// Serves as salt, IV and ciphertext alike. WholeSequenceThatIsNoKey derives its key and IV from
// the same filler byte 11, so the two have to change together.
std::string octets(size_t n) {
  return tlv(0x04, std::string(n, '\x11'));
}

// Encodes a non-negative DER INTEGER in its shortest form, collecting the bytes from the lowest up
// and inserting each in front.
std::string integer(uint64_t x) {
  std::string b;
  for (; x; x >>= 8) b.insert(b.begin(), static_cast<char>(x & 0xff));
  // Zero needs one content byte, and a set top bit would make the number negative, so both get a
  // leading 00. For example 10000000 is 98 96 80 and becomes 00 98 96 80.
  if (b.empty() || (b[0] & 0x80)) b.insert(b.begin(), '\0');
  return tlv(0x02, b);
}

// An EncryptedPrivateKeyInfo of the scheme, over 32 bytes of ciphertext.
std::string epki(const std::string &algorithm) {
  return der_seq({algorithm, octets(32)});
}

// The key derivation and the cipher sit side by side in the parameters, each with its own
// algorithm identifier. The default IV length is one AES block; a test passes 8 to get one that
// does not fit.
std::string pbes2(const std::string &kdf, const std::string &cipher_oid = kAes128Cbc,
                  size_t iv = 16) {
  return der_seq({der_oid(kPbes2), der_seq({kdf, der_seq({der_oid(cipher_oid), octets(iv)})})});
}

// `more` goes after the iteration count, where the optional key length and PRF belong. Left empty
// it adds no bytes, which selects the default PRF, HMAC with SHA-1.
std::string pbkdf2(uint64_t iterations, const std::string &more = "") {
  return der_seq({der_oid(kPbkdf2), der_seq({octets(8), integer(iterations), more})});
}

// The parameters are in the order of the scrypt structure: salt, N, r, p. The optional key length
// is left out.
std::string scrypt(uint64_t n, uint64_t r, uint64_t p) {
  return der_seq({der_oid(kScrypt), der_seq({octets(8), integer(n), integer(r), integer(p)})});
}

// Holds its own copy of the scheme's name, as the decryption state it comes from ends with the
// helper that filled it.
struct Checked {
  int status;
  std::string unsupported;
};

// Reads the bytes without a passphrase: only the scheme is looked at.
Checked check(const std::string &der) {
  corvane_key_scoped key;
  corvane_decryption d;
  int status = corvane_encrypted_private_key_info_from_der(&key, &d, der.size(), bytes_of(der));
  return {status, d.unsupported};
}

}  // namespace

TEST(EncryptedKey, Pkcs8SchemesAndBounds) {
  // Limits are tested in pairs, the last value allowed and the first one refused. The scrypt table
  // takes 128 * N * r bytes, so N = 2^20 with r = 8 is 2^30 and doubling N is too much; the work
  // bound shows in p, where 16 passes and 17 does not.
  const struct {
    const char *what;
    std::string der;
    int status;
    // The dotted form of the OID that was not recognised, whether scheme, key derivation, PRF or
    // cipher; empty for the other statuses.
    std::string unsupported;
  } cases[] = {
      {"pbkdf2 at the bound", epki(pbes2(pbkdf2(10000000))), CORVANE_KEY_ENCRYPTED, ""},
      {"pbkdf2 over it", epki(pbes2(pbkdf2(10000001))), CORVANE_KEY_TOO_COSTLY, ""},
      {"pbkdf2 beyond 64 bits", epki(pbes2(pbkdf2(0, ""))), CORVANE_KEY_INVALID_OBJECT, ""},
      {"sha256 prf", epki(pbes2(pbkdf2(1, der_seq({der_oid(kSha256), der_null()})))),
       CORVANE_KEY_ENCRYPTED, ""},
      {"unknown prf", epki(pbes2(pbkdf2(1, der_seq({der_oid("2a864886f70d020c")})))),
       CORVANE_KEY_UNSUPPORTED_ENCRYPTION, "1.2.840.113549.2.12"},
      {"key length of the cipher", epki(pbes2(pbkdf2(1, integer(16)))), CORVANE_KEY_ENCRYPTED, ""},
      {"another key length", epki(pbes2(pbkdf2(1, integer(32)))), CORVANE_KEY_INVALID_OBJECT, ""},
      {"short iv", epki(pbes2(pbkdf2(1), kAes128Cbc, 8)), CORVANE_KEY_INVALID_OBJECT, ""},
      {"unknown cipher", epki(pbes2(pbkdf2(1), "2a864886f70d0302")),
       CORVANE_KEY_UNSUPPORTED_ENCRYPTION, "1.2.840.113549.3.2"},
      {"unknown kdf", epki(pbes2(der_seq({der_oid("2a864886f70d01050e")}))),
       CORVANE_KEY_UNSUPPORTED_ENCRYPTION, "1.2.840.113549.1.5.14"},
      {"unknown scheme", epki(der_seq({der_oid("2a864886f70d010c0106")})),
       CORVANE_KEY_UNSUPPORTED_ENCRYPTION, "1.2.840.113549.1.12.1.6"},
      // scrypt: the RFC's largest case fills the 1 GiB table exactly.
      {"scrypt at the bound", epki(pbes2(scrypt(1 << 20, 8, 1))), CORVANE_KEY_ENCRYPTED, ""},
      {"scrypt table over it", epki(pbes2(scrypt(1 << 21, 8, 1))), CORVANE_KEY_TOO_COSTLY, ""},
      {"scrypt work at the bound", epki(pbes2(scrypt(1 << 20, 8, 16))), CORVANE_KEY_ENCRYPTED, ""},
      {"scrypt work over it", epki(pbes2(scrypt(1 << 20, 8, 17))), CORVANE_KEY_TOO_COSTLY, ""},
      {"scrypt N not a power of two", epki(pbes2(scrypt(1000, 8, 1))), CORVANE_KEY_TOO_COSTLY, ""},
      {"scrypt r 0", epki(pbes2(scrypt(1024, 0, 1))), CORVANE_KEY_TOO_COSTLY, ""},
      {"scrypt N beyond 64 bits",
       epki(pbes2(
           der_seq({der_oid(kScrypt), der_seq({octets(8), tlv(0x02, "\x01" + std::string(9, '\0')),
                                               integer(8), integer(1)})}))),
       CORVANE_KEY_TOO_COSTLY, ""},
      {"pbes1 at the bound",
       epki(der_seq({der_oid("2a864886f70d010c0103"), der_seq({octets(8), integer(10000000)})})),
       CORVANE_KEY_ENCRYPTED, ""},
      {"pbes1 over it",
       epki(der_seq({der_oid("2a864886f70d010c0103"), der_seq({octets(8), integer(10000001)})})),
       CORVANE_KEY_TOO_COSTLY, ""},
  };
  for (const auto &c : cases) {
    Checked got = check(c.der);
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.unsupported, c.unsupported) << c.what;
  }
}

namespace {

// The SSH wire form: a four-byte big-endian length, then the bytes. "blob" becomes 00 00 00 04
// followed by its four letters.
std::string ssh_string(const std::string &s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         s;
}

// Borrows the length prefix of a string of n bytes, so 100000 gives 00 01 86 a0 and 0 gives four
// zero bytes. It allocates n bytes on the way, which suits only small numbers.
std::string be32(uint32_t n) {
  return ssh_string(std::string(n, 'x')).substr(0, 4);
}

// An encrypted OpenSSH file's bytes, its section of 32 bytes, with a tag
// room of 16 after it when `tag`.
std::string openssh(const std::string &cipher, const std::string &kdf, uint32_t rounds,
                    bool tag = false) {
  // The `s` suffix keeps the NUL that ends the magic; a plain literal would lose it. Next come the
  // cipher, the KDF, its options as a nested string of salt and rounds, the key count, the public
  // blob and the encrypted section. The tag lies outside the section's length.
  return "openssh-key-v1\0"s + ssh_string(cipher) + ssh_string(kdf) +
         ssh_string(ssh_string("saltsaltsaltsalt") + be32(rounds)) + be32(1) + ssh_string("blob") +
         ssh_string(std::string(32, 'z')) + std::string(tag ? 16 : 0, 't');
}

Checked check_openssh(const std::string &bytes) {
  // `keys` and `count` start without values and are read only after CORVANE_KEY_OK.
  corvane_key *keys;
  uint32_t count;
  corvane_key_scoped failed;
  corvane_decryption d;
  int status = corvane_openssh_private_keys_decrypt(&keys, &count, &failed, &d, bytes.size(),
                                                    bytes_of(bytes));
  if (status == CORVANE_KEY_OK) corvane_openssh_keys_free(keys, count);
  return {status, d.unsupported};
}

}  // namespace

TEST(EncryptedKey, OpenSshSchemesAndBounds) {
  // Zero rounds are malformed, while too many are merely too costly. The tag is checked both ways:
  // an AEAD cipher without one is refused, and so is aes256-ctr with 16 bytes left over at the
  // end.
  const struct {
    std::string bytes;
    int status;
    std::string unsupported;
  } cases[] = {
      {openssh("aes256-ctr", "bcrypt", 100000), CORVANE_KEY_ENCRYPTED, ""},
      {openssh("aes256-ctr", "bcrypt", 100001), CORVANE_KEY_TOO_COSTLY, ""},
      {openssh("aes256-ctr", "bcrypt", 0), CORVANE_KEY_INVALID_OBJECT, ""},
      {openssh("aes256-gcm@openssh.com", "bcrypt", 16, true), CORVANE_KEY_ENCRYPTED, ""},
      // An AEAD cipher's tag must follow the section.
      {openssh("aes256-gcm@openssh.com", "bcrypt", 16), CORVANE_KEY_INVALID_OBJECT, ""},
      {openssh("chacha20-poly1305@openssh.com", "bcrypt", 16, true), CORVANE_KEY_ENCRYPTED, ""},
      {openssh("aes256-ctr", "bcrypt", 16, true), CORVANE_KEY_INVALID_OBJECT, ""},
      {openssh("blowfish-cbc", "bcrypt", 16), CORVANE_KEY_UNSUPPORTED_ENCRYPTION, "blowfish-cbc"},
      {openssh("aes256-ctr", "scrypt", 16), CORVANE_KEY_UNSUPPORTED_ENCRYPTION, "scrypt"},
  };
  for (const auto &c : cases) {
    Checked got = check_openssh(c.bytes);
    // The magic takes 15 bytes and the length of the cipher name four, so the name starts at 19.
    // The 30 bytes run on into the fields after it.
    EXPECT_EQ(got.status, c.status) << c.bytes.substr(19, 30);
    EXPECT_EQ(got.unsupported, c.unsupported);
  }
}

TEST(EncryptedKey, DekInfoHeaders) {
  corvane_dek_info info;
  corvane_decryption d;
  const std::string good = "AES-128-CBC,00112233445566778899AABBCCDDEEFF";
  EXPECT_EQ(corvane_dek_info_parse(&info, &d, good.size(), good.data()), CORVANE_KEY_OK);
  EXPECT_EQ(info.iv_length, 16u);
  // The last byte shows that all 32 digits were read, and that upper-case digits are accepted.
  EXPECT_EQ(info.iv[15], 0xff);
  // In order: an IV one byte short, an IV of AES length for a cipher with 8-byte blocks, a
  // character that is no hexadecimal digit at the right length, no IV at all, and an unknown
  // cipher.
  const std::pair<std::string, int> bad[] = {
      {"AES-128-CBC,00112233445566778899AABBCCDDEE", CORVANE_KEY_INVALID_OBJECT},
      {"DES-EDE3-CBC,00112233445566778899AABBCCDDEEFF", CORVANE_KEY_INVALID_OBJECT},
      {"DES-EDE3-CBC,001122334455667g", CORVANE_KEY_INVALID_OBJECT},
      {"AES-128-CBC", CORVANE_KEY_INVALID_OBJECT},
      {"BF-CBC,0011223344556677", CORVANE_KEY_UNSUPPORTED_ENCRYPTION},
  };
  for (const auto &[value, status] : bad)
    EXPECT_EQ(corvane_dek_info_parse(&info, &d, value.size(), value.data()), status) << value;
  // `d` is shared by all the calls above, so this holds the name from the last row. A row with
  // another unsupported cipher placed after it would change the expected text.
  EXPECT_STREQ(d.unsupported, "BF-CBC");
}

namespace {

// A fixture's PEM body, decoded, and its header lines.
struct PemFile {
  std::vector<uint8_t> bytes;
  // Empty unless the file has a DEK-Info header; only the "legacy" kind reads it.
  std::string dek_info;
};

PemFile pem_file(const std::string &name) {
  std::string text = read_file(data_path("keys/encrypted/" + name));
  // The body starts after the BEGIN line and runs to the END line, which is searched for from the
  // back.
  size_t begin = text.find('\n') + 1, end = text.rfind("-----END");
  PemFile file;
  size_t dek = text.find("DEK-Info: ");
  if (dek != std::string::npos) {
    size_t stop = text.find('\n', dek);
    // The 10 is the length of "DEK-Info: ", so the value starts right after the space.
    file.dek_info = text.substr(dek + 10, stop - dek - 10);
    // With headers present the body begins after the blank line that closes them. The search
    // starts at the newline ending the DEK-Info line, since that newline may be the first of the
    // pair.
    begin = text.find("\n\n", stop) + 2;
  }
  // Base64 turns four characters into three bytes, so the length of the text is more than enough.
  // The surplus is cut off once the real count is known.
  file.bytes.resize(end - begin);
  corvane_base64_decode_ctx ctx;
  corvane_base64_decode_init(&ctx);
  size_t produced = 0;
  EXPECT_TRUE(corvane_base64_decode_update(&ctx, &produced, file.bytes.data(), end - begin,
                                           reinterpret_cast<const uint8_t *>(text.data()) + begin));
  file.bytes.resize(produced);
  return file;
}

// The status of decrypting a fixture under the passphrase.
int decrypt(const PemFile &file, const std::string &kind, const std::string &phrase) {
  corvane_decryption d;
  // Points into `phrase`, which outlives the calls below.
  d.passphrase = {reinterpret_cast<const uint8_t *>(phrase.data()), phrase.size()};
  d.has_passphrase = true;
  // The legacy route decrypts in the buffer it is given, and several threads share one `file`.
  // Working on a copy keeps the ciphertext intact for the next try.
  std::vector<uint8_t> copy = file.bytes;
  if (kind == "legacy") {
    corvane_dek_info info;
    // A header that does not parse returns its own status, which the caller counts as neither a
    // pass nor a wrong passphrase.
    int status = corvane_dek_info_parse(&info, &d, file.dek_info.size(), file.dek_info.data());
    size_t length = copy.size();
    return status == CORVANE_KEY_OK ? corvane_dek_info_decrypt(&info, &d, copy.data(), &length)
                                    : status;
  }
  if (kind == "ssh") {
    corvane_key *keys;
    uint32_t count;
    corvane_key_scoped failed;
    int status =
        corvane_openssh_private_keys_decrypt(&keys, &count, &failed, &d, copy.size(), copy.data());
    if (status == CORVANE_KEY_OK) corvane_openssh_keys_free(keys, count);
    return status;
  }
  corvane_key_scoped key;
  return corvane_encrypted_private_key_info_from_der(&key, &d, copy.size(), copy.data());
}

// Padding alone would let about one wrong passphrase in 256 through a CBC
// container; the DER that must parse whole, the check numbers and the tags
// let none through. A thousand tries of each container; bcrypt's cost
// spreads the OpenSSH ones over threads.
void expect_no_false_success(const char *name, const char *kind, int tries) {
  PemFile file = pem_file(name);
  // The right passphrase has to work first, or the failures below would prove nothing. The
  // assertion leaves only this helper, so the remaining fixtures of the calling test still run.
  ASSERT_EQ(decrypt(file, kind, "corvane test passphrase"), CORVANE_KEY_OK) << name;
  constexpr int kThreads = 4;
  std::atomic<int> passed = 0, other = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      // Each thread takes every fourth number from its own start, so each k is tried exactly once.
      // 1000 tries make 250 per thread; 250 make 63, 63, 62 and 62. `t` is captured by value
      // because the loop goes on changing it.
      for (int k = t; k < tries; k += kThreads) {
        int status = decrypt(file, kind, "wrong " + std::to_string(k));
        passed += status == CORVANE_KEY_OK;
        // A wrong passphrase must also be reported as one: a status that blames the container
        // would mislead the user, so it is counted separately.
        other += status != CORVANE_KEY_OK && status != CORVANE_KEY_WRONG_PASSPHRASE;
      }
    });
  // The counters and `file` are captured by reference, so the threads must end before the totals
  // are read and before the function returns.
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(passed, 0) << name;
  EXPECT_EQ(other, 0) << name;
}

}  // namespace

TEST(EncryptedKey, WrongPassphrasesNeverPassPkcs8) {
  // At one in 256, about four of the 1000 tries are expected to get past the padding, so the
  // checks behind it are really reached.
  expect_no_false_success("p8-aes128-sha1-rsa.pem", "p8", 1000);
  expect_no_false_success("p8-des3-sha384-ed25519.pem", "p8", 1000);
  expect_no_false_success("p8-pbes1-3des-ec.pem", "p8", 1000);
}

TEST(EncryptedKey, WrongPassphrasesNeverPassLegacyPem) {
  expect_no_false_success("legacy-aes128-rsa.pem", "legacy", 1000);
  expect_no_false_success("legacy-des3-ec.pem", "legacy", 1000);
}

// The check numbers decide for CTR and CBC, the tags for the AEAD forms.
TEST(EncryptedKey, WrongPassphrasesNeverPassOpenSsh) {
  // The check numbers are two 32-bit values that must be equal, which leaves a wrong key about one
  // chance in 2^32.
  expect_no_false_success("ssh-aes128-ctr-rsa.pem", "ssh", 1000);
  expect_no_false_success("ssh-3des-cbc-ec.pem", "ssh", 250);
  expect_no_false_success("ssh-aes128-gcm-ed25519.pem", "ssh", 250);
}

// Decrypted bytes that are one whole SEQUENCE but no PrivateKeyInfo are
// damage (or a wrong passphrase's rare luck), not a malformed container.
TEST(EncryptedKey, WholeSequenceThatIsNoKey) {
  const std::string pass = "pass", salt(8, '\x11');
  // 30 00 is an empty SEQUENCE, complete in two bytes. The other 14 bytes each hold 14, which is
  // correct padding for a 16-byte block, so decryption succeeds and only the reading of the key
  // can fail.
  uint8_t key[16], iv[16], block[16] = {0x30, 0x00};
  memset(block + 2, 14, 14);
  memset(iv, 0x11, sizeof iv);
  // Has to match what the container will declare: one iteration, HMAC with SHA-1 because
  // `pbkdf2(1)` names no PRF, and the 16-byte key of AES-128.
  corvane_pbkdf2(&corvane_sha1, {bytes_of(pass), pass.size()}, {bytes_of(salt), salt.size()}, 1,
                 key);
  corvane_aes_ctx ctx;
  corvane_aes_set_key(&ctx, key);
  corvane_aes_cbc_encrypt(&ctx, iv, sizeof block, block, block);
  // Built without `epki`, whose ciphertext is filler. The two-pointer constructor is needed
  // because the encrypted block may contain zero bytes.
  std::string der = der_seq({pbes2(pbkdf2(1)), tlv(0x04, std::string(block, block + 16))});
  corvane_key_scoped k;
  corvane_decryption d;
  d.passphrase = {bytes_of(pass), pass.size()};
  d.has_passphrase = true;
  // The passphrase is the right one here, and the status still says wrong: from the decrypted
  // bytes alone the two cases cannot be told apart.
  EXPECT_EQ(corvane_encrypted_private_key_info_from_der(&k, &d, der.size(), bytes_of(der)),
            CORVANE_KEY_WRONG_PASSPHRASE);
}
