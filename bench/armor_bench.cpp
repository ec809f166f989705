// SPDX-License-Identifier: MIT
// base16 and base64 encoding and decoding of 16 KiB, through the armor
// descriptors as their callers use them, in the form the CPU chose and in the
// portable form; bytes per second of binary data.
#include <benchmark/benchmark.h>

#include <vector>

#include "corvane/armor/armor.h"
#include "corvane/cpu_override.h"

namespace {

// Both benchmarks select the coding form first, prepare their input outside the timed loop, and
// then run init, update and final on a fresh state in each iteration. The form is not part of the
// descriptor or of the state, so a UseForm object has to live until the loop ends. The decoding
// side makes its text with encode and compares the decoded length with kData.
constexpr size_t kData = 16384;

std::vector<uint8_t> binary() {
  std::vector<uint8_t> data(kData);
  // The product is shifted before it is cut to a byte, so bits 24 to 31 are kept: i = 1 gives 0x9e
  // and i = 2 gives 0x3c.
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 2654435761u >> 24);
  return data;
}

std::vector<uint8_t> encode(const corvane_armor *armor, const std::vector<uint8_t> &data) {
  corvane_armor_encode_state ctx;
  // Room for the worst case, two characters per byte and three closing ones; base64 needs only
  // 21848 of these 32771 bytes for 16 KiB.
  std::vector<uint8_t> text(2 * data.size() + 3);
  armor->encode_init(&ctx);
  size_t n = armor->encode_update(&ctx, text.data(), data.size(), data.data());
  n += armor->encode_final(&ctx, text.data() + n);
  text.resize(n);
  return text;
}

// Forces the portable form for one benchmark's life, or leaves the best.
struct UseForm {
  explicit UseForm(bool portable) {
    if (portable) corvane_armor_set_form(CORVANE_ARMOR_PORTABLE);
  }
  // Runs for the automatic rows too, where the reset changes nothing that UseForm set.
  ~UseForm() { corvane_armor_reset_form(); }
};

void armor_encode(benchmark::State &state, const corvane_armor *armor, bool portable) {
  UseForm use(portable);
  const std::vector<uint8_t> data = binary();
  std::vector<uint8_t> text(2 * data.size() + 3);
  for (auto _ : state) {
    corvane_armor_encode_state ctx;
    armor->encode_init(&ctx);
    size_t n = armor->encode_update(&ctx, text.data(), data.size(), data.data());
    n += armor->encode_final(&ctx, text.data() + n);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void armor_decode(benchmark::State &state, const corvane_armor *armor, bool portable) {
  UseForm use(portable);
  const std::vector<uint8_t> text = encode(armor, binary());
  // Decoded output never overtakes its text, so the text's length is enough.
  std::vector<uint8_t> out(text.size());
  for (auto _ : state) {
    corvane_armor_decode_state ctx;
    size_t produced = 0;
    armor->decode_init(&ctx);
    int ok = armor->decode_update(&ctx, &produced, out.data(), text.size(), text.data());
    ok &= armor->decode_final(&ctx);
    if (!ok || produced != kData) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(produced);
    benchmark::ClobberMemory();
  }
  // Counts the binary bytes, not the longer text, so that decoding compares directly with
  // encoding.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kData));
}

constexpr bool kAuto = false, kPortable = true;
BENCHMARK_CAPTURE(armor_encode, base16, &corvane_base16, kAuto);
BENCHMARK_CAPTURE(armor_decode, base16, &corvane_base16, kAuto);
BENCHMARK_CAPTURE(armor_encode, base64, &corvane_base64, kAuto);
BENCHMARK_CAPTURE(armor_decode, base64, &corvane_base64, kAuto);
BENCHMARK_CAPTURE(armor_encode, base16_portable, &corvane_base16, kPortable);
BENCHMARK_CAPTURE(armor_decode, base16_portable, &corvane_base16, kPortable);
BENCHMARK_CAPTURE(armor_encode, base64_portable, &corvane_base64, kPortable);
BENCHMARK_CAPTURE(armor_decode, base64_portable, &corvane_base64, kPortable);

}  // namespace
