// SPDX-License-Identifier: MIT
// Every hash of corvane_hashes fed in updates of 64 bytes, 1 KiB and 16 KiB,
// in bytes per second; sha1 and the sha256 and sha512 families once more on
// the portable path where the CPU has a hardware one; blake3 in each of its
// forms the CPU has.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "corvane/cpu.h"
#include "corvane/cpu_override.h"
#include "corvane/hash/hash.h"

namespace {

// Enough bytes per iteration that the digest at the end costs little even
// for 64-byte updates.
constexpr size_t kMessage = 1 << 16;

// `form` >= 0 forces that blake3 form instead of `path`.
void hash_updates(benchmark::State &state, const corvane_hash *hash, corvane_hash_path path,
                  int form) {
  if (form >= 0 ? !corvane_hash_set_blake3_form(corvane_blake3_form(form))
                : !corvane_hash_set_path(path)) {
    state.SkipWithError("no hardware forms on this CPU");
    return;
  }
  const size_t update = size_t(state.range(0));
  std::vector<uint8_t> message(kMessage);
  for (size_t i = 0; i < message.size(); i++) message[i] = uint8_t(i * 2654435761u >> 24);
  std::vector<uint64_t> ctx((hash->context_size + 7) / 8);
  uint8_t digest[CORVANE_HASH_MAX_DIGEST_SIZE];
  for (auto _ : state) {
    hash->init(ctx.data());
    for (size_t at = 0; at < message.size(); at += update)
      hash->update(ctx.data(), update, message.data() + at);
    hash->digest(ctx.data(), hash->digest_size, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
  corvane_hash_set_path(CORVANE_HASH_PATH_AUTO);
}

bool has_hardware_form(const corvane_hash *hash) {
  const std::string name = hash->name;
  if (name == "sha1" || name == "sha224" || name == "sha256") return corvane_cpu_has_sha();
  return name.rfind("sha512", 0) == 0 || name == "sha384" ? corvane_cpu_has_avx2_bmi2() : false;
}

void register_blake3_forms() {
  static const char *const names[] = {"blake3_portable", "blake3_sse41", "blake3_avx2",
                                      "blake3_avx512"};
  for (int form = CORVANE_BLAKE3_PORTABLE; form <= CORVANE_BLAKE3_AVX512; form++) {
    benchmark::RegisterBenchmark(names[form], hash_updates, &corvane_blake3, CORVANE_HASH_PATH_AUTO,
                                 form)
        ->Arg(16384)
        ->Arg(65536);
  }
}

int register_all() {
  for (size_t i = 0; corvane_hashes[i]; i++) {
    const corvane_hash *hash = corvane_hashes[i];
    benchmark::RegisterBenchmark(hash->name, hash_updates, hash, CORVANE_HASH_PATH_AUTO, -1)
        ->Arg(64)
        ->Arg(1024)
        ->Arg(16384);
    if (hash == &corvane_blake3) {
      register_blake3_forms();
    } else if (has_hardware_form(hash)) {
      benchmark::RegisterBenchmark((std::string(hash->name) + "_portable").c_str(), hash_updates,
                                   hash, CORVANE_HASH_PATH_PORTABLE, -1)
          ->Arg(16384);
    }
  }
  return 0;
}

const int registered = register_all();

}  // namespace
