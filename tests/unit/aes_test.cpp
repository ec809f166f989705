// SPDX-License-Identifier: MIT
// AES and its modes: the published vectors (FIPS 197 appendix C, SP 800-38A
// F.2 and F.5, the published GCM test cases), the fixture made with an
// independent implementation, in every form the CPU has; then the forms
// against each other over many lengths, and the refusals.
#include "corvane/cipher/aes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "corvane/cipher/aes_internal.h"
#include "corvane/cipher/aes_modes.h"
#include "corvane/cpu.h"
#include "corvane/cpu_override.h"
#include "corvane/mac/ghash.h"
#include "tests/unit/cipher_vectors.h"

namespace {

// Checks AES block, CBC, CTR and GCM operations, plus GHASH and PKCS #7 padding, against known
// answers and by comparing implementations. AesForm tests run once per implementation: SetUp
// forces it through use_aes, which asks cpu_has first, and TearDown returns the choice to
// automatic. That choice lives outside the key context, so a test that switches forms itself has
// to restore it too. The known-answer tests encrypt, compare in hex and decrypt back, while
// AgreeOverManyLengths and Agree need no expected values, as they hold the hardware forms against
// the portable one.
bool cpu_has(corvane_aes_impl impl) {
  return impl == CORVANE_AES_VAES    ? corvane_cpu_has_vaes()
         : impl == CORVANE_AES_AESNI ? corvane_cpu_has_aesni()
                                     : true;
}

// Forces AES's form `impl` (GHASH takes PCLMULQDQ with either hardware
// form); false, changing nothing, when the CPU lacks it.
bool use_aes(corvane_aes_impl impl) {
  if (!cpu_has(impl)) return false;
  // The portable form is chosen through the general hash path, which puts GHASH on its portable
  // code as well. These are EXPECT checks because ASSERT can only be used in a function returning
  // void.
  EXPECT_TRUE(impl == CORVANE_AES_PORTABLE ? corvane_hash_set_path(CORVANE_HASH_PATH_PORTABLE)
                                           : corvane_hash_set_aes_impl(impl));
  EXPECT_EQ(corvane_aes_impl_in_use(), impl);
  return true;
}

const char *impl_name(corvane_aes_impl impl) {
  return impl == CORVANE_AES_VAES ? "vaes" : impl == CORVANE_AES_AESNI ? "aesni" : "portable";
}

class AesForm : public testing::TestWithParam<corvane_aes_impl> {
 protected:
  void SetUp() override {
    // A skip here returns from SetUp, and GoogleTest then leaves out the test body but still runs
    // TearDown.
    if (!use_aes(GetParam()))
      GTEST_SKIP() << "the CPU lacks the " << impl_name(GetParam()) << " form";
    ASSERT_EQ(corvane_aes_impl_in_use(), GetParam());
  }
  void TearDown() override { corvane_hash_set_path(CORVANE_HASH_PATH_AUTO); }
};

INSTANTIATE_TEST_SUITE_P(Forms, AesForm,
                         testing::Values(CORVANE_AES_PORTABLE, CORVANE_AES_AESNI, CORVANE_AES_VAES),
                         [](const auto &info) { return impl_name(info.param); });

// ASSERT_TRUE returns from this helper alone, so a refused key is recorded as a failure while the
// calling test goes on.
void set_key(corvane_aes_ctx *ctx, const bytes &key) {
  ASSERT_TRUE(corvane_aes_set_key(ctx, key));
}

TEST_P(AesForm, Fips197AppendixC) {
  const bytes plain = unhex("00112233445566778899aabbccddeeff");
  const struct {
    const char *key, *cipher;
  } rows[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto &row : rows) {
    corvane_aes_ctx ctx;
    set_key(&ctx, unhex(row.key));
    uint8_t out[16], back[16];
    corvane_aes_encrypt_blocks(&ctx, 1, out, plain.data());
    EXPECT_EQ(hex(out, 16), row.cipher) << row.key;
    // Decrypts the output just made, so a wrong encryption shows up in both checks unless the two
    // directions err alike.
    corvane_aes_decrypt_blocks(&ctx, 1, back, out);
    EXPECT_EQ(hex(back, 16), hex(plain)) << row.key;
  }
}

// SP 800-38A F.2 (CBC) and F.5 (CTR): one plaintext, a key of each size.
TEST_P(AesForm, Sp800_38a) {
  const bytes plain = unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const struct {
    const char *key, *cbc, *ctr;
  } rows[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
       "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
       "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
       "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
       "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
       "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
       "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
  };
  const bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
  const bytes counter0 = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  for (const auto &row : rows) {
    corvane_aes_ctx ctx;
    set_key(&ctx, unhex(row.key));
    // v is a working copy because the CBC calls overwrite the IV they are given; iv itself stays
    // intact for the next row.
    bytes out(plain.size()), back(plain.size()), v = iv;
    corvane_aes_cbc_encrypt(&ctx, v.data(), plain.size(), out.data(), plain.data());
    EXPECT_EQ(hex(out), row.cbc) << row.key;
    // 64 bytes are 128 hex digits, so offset 96 begins the last 32, the fourth block. Carrying
    // that block forward lets a following call continue the same chain.
    EXPECT_EQ(hex(v), hex(out).substr(96)) << "the IV carries the last ciphertext block";
    v = iv;
    corvane_aes_cbc_decrypt(&ctx, v.data(), out.size(), back.data(), out.data());
    EXPECT_EQ(back, plain) << row.key;
    bytes c = counter0;
    corvane_aes_ctr_crypt(&ctx, c.data(), plain.size(), out.data(), plain.data());
    EXPECT_EQ(hex(out), row.ctr) << row.key;
    // Four blocks were consumed: a counter ending in fcfdfeff plus 4 ends in fcfdff03, the carry
    // crossing one byte.
    EXPECT_EQ(hex(c), "f0f1f2f3f4f5f6f7f8f9fafbfcfdff03");
  }
}

// The published GCM test cases 1-5 and 13-16.
TEST_P(AesForm, GcmPublished) {
  const char *k3 = "feffe9928665731c6d6a8f9467308308";
  const std::string p3 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
  const std::string a = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
  const std::string iv = "cafebabefacedbaddecaf888";
  const std::string c3 =
      "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
      "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985";
  const std::string c15 =
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";
  // Fields are hex text, so 120 characters are 60 bytes, three blocks and a 12-byte tail. 32 zeros
  // make a 16-byte key or block, 64 zeros a 32-byte key, and k3 doubled is also 32 bytes. The row
  // with the 8-byte IV differs in kind: GCM uses a 12-byte IV directly in the first counter but
  // runs other lengths through GHASH.
  const struct {
    std::string key, iv, aad, plain, cipher, tag;
  } rows[] = {
      {std::string(32, '0'), std::string(24, '0'), "", "", "", "58e2fccefa7e3061367f1d57a4e7455a"},
      {std::string(32, '0'), std::string(24, '0'), "", std::string(32, '0'),
       "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
      {k3, iv, "", p3, c3, "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {k3, iv, a, p3.substr(0, 120), c3.substr(0, 120), "5bc94fbc3221a5db94fae95ae7121a47"},
      {k3, "cafebabefacedbad", a, p3.substr(0, 120),
       "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c7423"
       "73806900e49f24b22b097544d4896b424989b5e1ebac0f07c23f4598",
       "3612d2e79e3b0785561be14aaca2fccb"},
      {std::string(64, '0'), std::string(24, '0'), "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {std::string(64, '0'), std::string(24, '0'), "", std::string(32, '0'),
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {std::string(k3) + k3, iv, "", p3, c15, "b094dac5d93471bdec1a502270e3cc6c"},
      {std::string(k3) + k3, iv, a, p3.substr(0, 120), c15.substr(0, 120),
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const auto &row : rows) {
    corvane_aes_ctx ctx;
    set_key(&ctx, unhex(row.key.empty() ? "-" : row.key));
    // An empty field is given to unhex as "-", which here yields no bytes.
    const bytes ivb = unhex(row.iv), aad = unhex(row.aad.empty() ? "-" : row.aad);
    const bytes plain = unhex(row.plain.empty() ? "-" : row.plain);
    bytes out(plain.size()), back(plain.size());
    uint8_t tag[16];
    ASSERT_TRUE(
        corvane_aes_gcm_encrypt(&ctx, ivb, aad, plain.size(), out.data(), plain.data(), tag));
    EXPECT_EQ(hex(out), row.cipher) << row.key << " " << row.iv;
    EXPECT_EQ(hex(tag, 16), row.tag) << row.key << " " << row.iv;
    ASSERT_TRUE(corvane_aes_gcm_decrypt(&ctx, ivb, aad, out.size(), back.data(), out.data(), tag));
    EXPECT_EQ(back, plain);
  }
}

// The independent implementation's ciphertexts: every key size, block counts
// around the eight-block batches, counters that carry, GCM IVs other than 12
// bytes, partial blocks.
TEST_P(AesForm, Fixture) {
  // Counts vectors across all three modes, since a loop over an empty list would pass without
  // checking anything.
  size_t seen = 0;
  for (const CipherVector &v : cipher_vectors("aes-cbc")) {
    corvane_aes_ctx ctx;
    set_key(&ctx, v.key);
    bytes out(v.plain.size()), iv = v.iv;
    corvane_aes_cbc_encrypt(&ctx, iv.data(), v.plain.size(), out.data(), v.plain.data());
    EXPECT_EQ(hex(out), hex(v.cipher));
    iv = v.iv;
    // Decrypting over its own input needs each ciphertext block kept until the next block has been
    // unchained, which a naive in-place loop would lose.
    corvane_aes_cbc_decrypt(&ctx, iv.data(), out.size(), out.data(), out.data());  // in place
    EXPECT_EQ(out, v.plain);
    seen++;
  }
  for (const CipherVector &v : cipher_vectors("aes-ctr")) {
    corvane_aes_ctx ctx;
    set_key(&ctx, v.key);
    bytes out = v.plain, counter = v.iv;
    corvane_aes_ctr_crypt(&ctx, counter.data(), out.size(), out.data(), out.data());
    EXPECT_EQ(hex(out), hex(v.cipher)) << hex(v.iv);
    seen++;
  }
  for (const CipherVector &v : cipher_vectors("aes-gcm")) {
    corvane_aes_ctx ctx;
    set_key(&ctx, v.key);
    bytes out(v.plain.size()), back(v.plain.size());
    uint8_t tag[16];
    ASSERT_TRUE(corvane_aes_gcm_encrypt(&ctx, v.iv, v.aad, v.plain.size(), out.data(),
                                        v.plain.data(), tag));
    EXPECT_EQ(hex(out), hex(v.cipher)) << v.plain.size() << " bytes, iv " << v.iv.size();
    EXPECT_EQ(hex(tag, 16), hex(v.tag)) << v.plain.size() << " bytes, iv " << v.iv.size();
    // Takes the fixture's tag rather than the computed one, so that acceptance is checked against
    // a tag made elsewhere.
    EXPECT_TRUE(corvane_aes_gcm_decrypt(&ctx, v.iv, v.aad, out.size(), back.data(), out.data(),
                                        v.tag.data()));
    EXPECT_EQ(back, v.plain);
    seen++;
  }
  EXPECT_GT(seen, 100u) << "the fixture is missing or short";
}

// A changed tag, ciphertext, associated data or IV is refused, and the
// output is zeroed.
TEST_P(AesForm, GcmRefusesForgeries) {
  corvane_aes_ctx ctx;
  set_key(&ctx, pattern(32, 1));
  // 77 bytes are four blocks and 13 bytes, so the tampering below also reaches a partial last
  // block.
  const bytes iv = pattern(12, 2), aad = pattern(20, 3), plain = pattern(77, 4);
  bytes c(plain.size());
  uint8_t tag[16];
  ASSERT_TRUE(corvane_aes_gcm_encrypt(&ctx, iv, aad, plain.size(), c.data(), plain.data(), tag));
  const auto refused = [&](bytes iv2, bytes aad2, bytes c2, const uint8_t *t) {
    // Filled with 0xee so that a buffer left untouched cannot pass for one that was zeroed.
    bytes out(c2.size(), 0xee);
    const int ok = corvane_aes_gcm_decrypt(&ctx, iv2, aad2, c2.size(), out.data(), c2.data(), t);
    return !ok && out == bytes(c2.size(), 0);
  };
  // A step of 7 lands in each of the 16 tag bytes and varies the position within the byte: bit 7
  // is mask 0x80 of byte 0, bit 14 mask 0x40 of byte 1.
  for (size_t bit = 0; bit < 128; bit += 7) {
    uint8_t t[16];
    memcpy(t, tag, 16);
    t[bit / 8] ^= uint8_t(1 << bit % 8);
    EXPECT_TRUE(refused(iv, aad, c, t)) << "tag bit " << bit;
  }
  for (size_t i = 0; i < c.size(); i += 11) {
    bytes c2 = c;
    c2[i] ^= 0x80;
    EXPECT_TRUE(refused(iv, aad, c2, tag)) << "ciphertext byte " << i;
  }
  bytes aad2 = aad, iv2 = iv;
  aad2[5] ^= 1;
  iv2[11] ^= 1;
  EXPECT_TRUE(refused(iv, aad2, c, tag));
  EXPECT_TRUE(refused(iv2, aad, c, tag));
  // Dropping the last byte leaves 76, with the tag still made for 77; GHASH covers the length as
  // well as the data.
  EXPECT_TRUE(refused(iv, aad, bytes(c.begin(), c.end() - 1), tag)) << "truncated";
  bytes out(c.size(), 0xee);
  EXPECT_FALSE(corvane_aes_gcm_decrypt(&ctx, bytes(), aad, c.size(), out.data(), c.data(), tag));
  EXPECT_EQ(out, bytes(c.size(), 0xee)) << "an empty IV is refused before any work";
  uint8_t t[16];
  EXPECT_FALSE(
      corvane_aes_gcm_encrypt(&ctx, bytes(), aad, plain.size(), c.data(), plain.data(), t));
  // Past 2^36 - 32 bytes the 32-bit counter would come round: refused
  // before anything is read.
  const size_t too_long = (size_t(1) << 36) - 31;
  // too_long is one byte over the limit of 2^32 - 2 blocks of 16 bytes. The null buffers make an
  // attempt to process data fault instead of passing unnoticed.
  EXPECT_FALSE(corvane_aes_gcm_encrypt(&ctx, iv, aad, too_long, nullptr, nullptr, t));
  EXPECT_FALSE(corvane_aes_gcm_decrypt(&ctx, iv, aad, too_long, nullptr, nullptr, tag));
}

// The two forms give the same bytes over many lengths and alignments, for
// every mode, and decryption inverts encryption.
TEST(AesForms, AgreeOverManyLengths) {
  if (!corvane_cpu_has_aesni()) GTEST_SKIP() << "the CPU has no AES-NI";
  const size_t key_sizes[] = {16, 24, 32};
  for (size_t ks : key_sizes) {
    corvane_aes_ctx ctx;
    set_key(&ctx, pattern(ks, unsigned(ks)));
    // Takes each length from 0 to 299, then steps of 37 from 300 up to 633, which still varies the
    // remainder modulo 16.
    for (size_t n = 0; n <= 40 * 16 + 3; n += (n < 300 ? 1 : 37)) {
      const bytes plain = pattern(n + 1, unsigned(n)), iv = pattern(16, unsigned(n) + 5);
      // The CBC and raw block calls take whole blocks only: n = 35 gives 32.
      const size_t whole = n / 16 * 16;
      bytes out[3][4];
      uint8_t tags[3][16] = {};
      // Portable must come first, and the enumerators must be usable as the indices 0 to 2: a form
      // the CPU lacks copies the results in slot 0, so its comparison passes trivially.
      for (corvane_aes_impl form : {CORVANE_AES_PORTABLE, CORVANE_AES_AESNI, CORVANE_AES_VAES}) {
        if (!use_aes(form)) {  // compared with the portable form's results below
          for (int m = 0; m < 4; m++) out[form][m] = out[0][m];
          memcpy(tags[form], tags[0], 16);
          continue;
        }
        // Offset by one byte, so that nothing leans on alignment.
        bytes cbc(whole + 1), ctr(n + 1), gcm(n + 1), blocks(whole + 1);
        bytes v = iv;
        corvane_aes_cbc_encrypt(&ctx, v.data(), whole, cbc.data() + 1, plain.data() + 1);
        // Saved now because the in-place decryption that follows overwrites cbc.
        out[form][0] = cbc;
        v = iv;
        corvane_aes_cbc_decrypt(&ctx, v.data(), whole, cbc.data() + 1, cbc.data() + 1);
        EXPECT_TRUE(std::equal(cbc.begin() + 1, cbc.end(), plain.begin() + 1));
        v = iv;
        corvane_aes_ctr_crypt(&ctx, v.data(), n, ctr.data() + 1, plain.data() + 1);
        out[form][1] = ctr;
        // n = 30 uses a 16-byte IV and 1 byte of associated data, n = 31 a 12-byte IV and 2 bytes,
        // so both ways of deriving the first counter are met.
        ASSERT_TRUE(corvane_aes_gcm_encrypt(&ctx, std::span(iv).first(n % 3 ? 12 : 16),
                                            std::span(plain).first(n % 29), n, gcm.data() + 1,
                                            plain.data() + 1, tags[form]));
        out[form][2] = gcm;
        corvane_aes_decrypt_blocks(&ctx, whole / 16, blocks.data() + 1, plain.data() + 1);
        out[form][3] = blocks;
      }
      corvane_hash_set_path(CORVANE_HASH_PATH_AUTO);
      for (int form = 1; form < 3; form++) {
        for (int m = 0; m < 4; m++)
          EXPECT_EQ(out[0][m], out[form][m])
              << "form " << form << ", mode " << m << ", " << n << " bytes";
        EXPECT_EQ(hex(tags[0], 16), hex(tags[form], 16))
            << "form " << form << ", " << n << " bytes";
      }
    }
  }
}

// GHASH alone, portable against PCLMULQDQ, over lengths around the
// eight-block folding, in several calls; the key set under either form
// (which computes the powers of H) serves both.
TEST(GhashForms, Agree) {
  if (!corvane_cpu_has_pclmul()) GTEST_SKIP() << "the CPU has no PCLMULQDQ";
  const auto use = [](int form) {
    corvane_hash_set_path(form ? CORVANE_HASH_PATH_HARDWARE : CORVANE_HASH_PATH_PORTABLE);
  };
  for (size_t n = 0; n < 16 * 40; n += 5) {
    const bytes h = pattern(16, unsigned(n)), data = pattern(n, unsigned(n) + 1);
    std::string y[4];
    // Bit 0 of forms picks the code that sets the key, bit 1 the code that hashes: 2 is a portable
    // key hashed by hardware, 1 the reverse.
    for (int forms = 0; forms < 4; forms++) {
      corvane_ghash_ctx ctx;
      use(forms & 1);
      corvane_ghash_set_key(&ctx, h.data());
      use(forms >> 1);
      // Half the whole blocks, rounded down, so only the second call may end in a partial block: n
      // = 635 splits into 304 and 331.
      const size_t split = n / 32 * 16;
      corvane_ghash_update(&ctx, split, data.data());
      corvane_ghash_update(&ctx, n - split, data.data() + split);
      uint8_t out[16];
      corvane_ghash_digest(&ctx, out);
      y[forms] = hex(out, 16);
    }
    corvane_hash_set_path(CORVANE_HASH_PATH_AUTO);
    for (int forms = 1; forms < 4; forms++)
      EXPECT_EQ(y[forms], y[0]) << n << " bytes, forms " << forms;
  }
}

// GCM's counter runs in its last 32 bits only; CTR's carries through all 128.
TEST_P(AesForm, CountersWrapTheirOwnWay) {
  corvane_aes_ctx ctx;
  set_key(&ctx, pattern(16, 9));
  // The low 32 bits wrap at the third block, and the ffffffff above them makes a 128-bit carry
  // travel on into the upper half.
  const bytes start = unhex(
      "0011223344556677ffffffff"
      "fffffffe");
  for (corvane_aes_counter kind : {CORVANE_AES_COUNTER_32, CORVANE_AES_COUNTER_128}) {
    bytes c = start, out(16 * 40), expected(16 * 40), ctrs;
    const bytes zero(16 * 40);
    // Encrypting zeros yields the bare keystream, which must equal the block encryption of the
    // counters listed one by one below.
    corvane_aes_form_get()->ctr(&ctx, c.data(), kind, 40, out.data(), zero.data());
    bytes e = start;
    for (int i = 0; i < 40; i++) {
      ctrs.insert(ctrs.end(), e.begin(), e.end());
      corvane_aes_counter_add(e.data(), kind, 1);
    }
    corvane_aes_encrypt_blocks(&ctx, 40, expected.data(), ctrs.data());
    EXPECT_EQ(out, expected) << "kind " << kind;
    // Both counters have moved 40 steps, so a further call would start at the next unused block.
    EXPECT_EQ(c, e);
  }
  bytes e = start;
  // fffffffe plus 3 is 00000001 modulo 2^32; in the 128-bit case below the carry turns
  // 44556677ffffffff into 4455667800000000.
  corvane_aes_counter_add(e.data(), CORVANE_AES_COUNTER_32, 3);
  EXPECT_EQ(hex(e), "0011223344556677ffffffff00000001");
  e = start;
  corvane_aes_counter_add(e.data(), CORVANE_AES_COUNTER_128, 3);
  EXPECT_EQ(hex(e),
            "001122334455667800000000"
            "00000001");
}

TEST(Aes, KeyLengths) {
  corvane_aes_ctx ctx;
  for (size_t n : {0, 1, 15, 17, 20, 31, 33, 64})
    EXPECT_FALSE(corvane_aes_set_key(&ctx, bytes(n))) << n;
  EXPECT_TRUE(corvane_aes_set_key(&ctx, bytes(24)));
  // Twelve rounds go with a 24-byte key; 16 bytes would give 10 and 32 bytes 14.
  EXPECT_EQ(ctx.rounds, 12u);
  corvane_aes_clear(&ctx);
  EXPECT_EQ(ctx.rounds, 0u);
  EXPECT_EQ(hex(ctx.enc, 16), std::string(32, '0'));
}

TEST(Pkcs7, Padding) {
  // The last byte gives the count, and that many final bytes must equal it. In the row ending
  // bb05050505 only four of the five match, so the answer is 0; 0x11 is 17, more than a block; and
  // a count of 16 needs the entire block to be 0x10, which the row starting with ff fails.
  const struct {
    const char *last;  // the final block
    size_t padding;    // 0: refused
  } rows[] = {
      {"00112233445566778899aabbccddee01", 1},  {"00112233445566778899aabb05050505", 0},
      {"11111111111111111111111111111111", 0},  {"00112233445566778899aa0505050505", 5},
      {"10101010101010101010101010101010", 16}, {"00112233445566778899aabbccddee00", 0},
      {"00112233445566778899aabbccddee11", 0},  {"00112233445566778899aabb04040304", 0},
      {"0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", 15}, {"000f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", 15},
      {"0e0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", 15}, {"ff101010101010101010101010101010", 0},
  };
  for (const auto &row : rows) {
    const bytes b = unhex(row.last);
    // Two full blocks in front make the message 48 bytes, so the padding has to be read from its
    // end.
    bytes msg = pattern(32, 1);
    msg.insert(msg.end(), b.begin(), b.end());
    EXPECT_EQ(corvane_pkcs7_padding(msg.data(), msg.size(), 16), row.padding) << row.last;
  }
  // With 8-byte blocks, a count of 3 is claimed but the last three bytes are 02 03 03, so it is
  // refused.
  const bytes des = unhex("aabbccdd03020303");
  EXPECT_EQ(corvane_pkcs7_padding(des.data(), des.size(), 8), 0u);
  const bytes des2 = unhex("aabbccdd04040404");
  EXPECT_EQ(corvane_pkcs7_padding(des2.data(), des2.size(), 8), 4u);
  // Empty input, and below it a length that is not a multiple of the block size, are refused with
  // 0 as well.
  EXPECT_EQ(corvane_pkcs7_padding(des2.data(), 0, 8), 0u);
  EXPECT_EQ(corvane_pkcs7_padding(des2.data(), 7, 8), 0u);
}

}  // namespace
