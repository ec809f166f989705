// SPDX-License-Identifier: MIT
// Cipher throughput: AES-256-CTR and AES-256-GCM (encryption) over one
// buffer per iteration, in the form the CPU picks, for bench/cipher_compare.sh
// to set against openssl speed; and the portable and AES-NI forms, for
// reference.
#include <benchmark/benchmark.h>

#include <vector>

#include "corvane/cipher/aes.h"
#include "corvane/cipher/aes_modes.h"
#include "corvane/cipher/chacha20.h"
#include "corvane/cipher/des.h"
#include "corvane/cpu_override.h"
#include "corvane/mac/poly1305.h"

namespace {

// Each benchmark prepares its buffer, and for the block ciphers the key schedule, before the loop,
// then processes the same buffer in place again and again. The CTR and GCM rows take a size and a
// form as arguments and select the form through set_form, which changes a choice held outside the
// cipher contexts. They put the automatic choice back when they finish, because the later
// benchmarks select nothing themselves. The ChaCha20 and Poly1305 row differs in setting up its
// contexts inside the loop.
const uint8_t key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Argument 1 picks the form: 0 the CPU's widest, 1 portable, 2 AES-NI
// without VAES.
void set_form(benchmark::State &state, int form) {
  const bool ok = form == 0   ? corvane_hash_set_path(CORVANE_HASH_PATH_AUTO)
                  : form == 1 ? corvane_hash_set_path(CORVANE_HASH_PATH_PORTABLE)
                              : corvane_hash_set_aes_impl(CORVANE_AES_AESNI);
  // An error set before the loop makes the benchmark library run no iterations, so callers need no
  // early return: an unavailable form is reported and not timed under the wrong label.
  if (!ok) state.SkipWithError("form not available");
  state.SetLabel(form == 0 ? "auto" : form == 1 ? "portable" : "aesni");
}

void BM_Aes256Ctr(benchmark::State &state) {
  set_form(state, int(state.range(1)));
  std::vector<uint8_t> buf(size_t(state.range(0)), 0x5a);
  corvane_aes_ctx ctx;
  // Keyed once, so the rate leaves out key expansion.
  corvane_aes_set_key(&ctx, key);
  uint8_t counter[16] = {};
  for (auto _ : state) {
    corvane_aes_ctr_crypt(&ctx, counter, buf.size(), buf.data(), buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  // Without this, the portable or AES-NI choice of the last row would carry over to benchmarks
  // that never call set_form.
  corvane_hash_set_path(CORVANE_HASH_PATH_AUTO);
}
// The 1 KiB row shows how much the fixed cost of a call weighs on a short buffer; the forms are
// compared at 16 KiB only.
BENCHMARK(BM_Aes256Ctr)->Args({16384, 0})->Args({1024, 0})->Args({16384, 1})->Args({16384, 2});

void BM_Aes256Gcm(benchmark::State &state) {
  set_form(state, int(state.range(1)));
  std::vector<uint8_t> buf(size_t(state.range(0)), 0x5a);
  corvane_aes_ctx ctx;
  corvane_aes_set_key(&ctx, key);
  // With 12 bytes GCM builds its first counter block directly from the IV; other lengths would add
  // a GHASH pass over it.
  const uint8_t iv[12] = {9};
  uint8_t tag[16];
  for (auto _ : state) {
    corvane_aes_gcm_encrypt(&ctx, iv, {}, buf.size(), buf.data(), buf.data(), tag);
    benchmark::DoNotOptimize(buf.data());
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  corvane_hash_set_path(CORVANE_HASH_PATH_AUTO);
}
BENCHMARK(BM_Aes256Gcm)->Args({16384, 0})->Args({1024, 0})->Args({16384, 1})->Args({16384, 2});

// CBC decryption can work on many blocks at once, since each needs only the ciphertext block
// before it; encryption has to go block by block.
void BM_Aes256CbcDecrypt(benchmark::State &state) {
  std::vector<uint8_t> buf(16384, 0x5a);
  corvane_aes_ctx ctx;
  corvane_aes_set_key(&ctx, key);
  uint8_t iv[16] = {};
  for (auto _ : state) {
    corvane_aes_cbc_decrypt(&ctx, iv, buf.size(), buf.data(), buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 16384);
}
BENCHMARK(BM_Aes256CbcDecrypt);

void BM_Des3Cbc(benchmark::State &state) {
  std::vector<uint8_t> buf(4096, 0x5a);
  corvane_des3_ctx ctx;
  corvane_des3_set_key(&ctx, key);
  uint8_t iv[8] = {};
  for (auto _ : state) {
    // The timed call is decryption, which the benchmark's name leaves open.
    corvane_des3_cbc_decrypt(&ctx, iv, buf.size(), buf.data(), buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  // The literal has to match the buffer's size above, 4096 bytes or 512 DES blocks.
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_Des3Cbc);

void BM_ChaCha20Poly1305(benchmark::State &state) {
  std::vector<uint8_t> buf(16384, 0x5a);
  const uint8_t nonce[12] = {};
  uint8_t tag[16];
  for (auto _ : state) {
    // Both contexts are set up anew for every message, so their cost is in the rate. Poly1305
    // takes the constant key, not a keystream block, and reads the buffer after encryption; the
    // row is thus the two primitives back to back.
    corvane_chacha20_ctx chacha;
    corvane_chacha20_init(&chacha, key, nonce, 1);
    corvane_chacha20_crypt(&chacha, buf.size(), buf.data(), buf.data());
    corvane_poly1305_ctx poly;
    corvane_poly1305_init(&poly, key);
    corvane_poly1305_update(&poly, buf.size(), buf.data());
    corvane_poly1305_digest(&poly, tag);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 16384);
}
BENCHMARK(BM_ChaCha20Poly1305);

}  // namespace
