// SPDX-License-Identifier: MIT
#include "fuzz/armor_check.h"

#include <cstring>
#include <vector>

#include "corvane/cpu.h"
#include "corvane/cpu_override.h"
#include "fuzz/armor_reference.h"
#include "fuzz/fuzz_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Piece lengths for splitting a stream, chosen from the data itself so that
// a finding replays exactly.
struct Splitter {
  uint32_t state;
  size_t next(size_t remaining) {
    // The length is taken from the high half because the low bits of a generator modulo 2^32
    // repeat after short periods.
    state = state * 1103515245u + 12345u;
    size_t n = (state >> 16) % 9;  // pieces of 0 to 8 bytes, empty ones too
    return n < remaining ? n : remaining;
  }
};

// 32-bit FNV-1a; empty data gives the starting value.
uint32_t seed_of(const uint8_t *data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

// A refused text has no bytes here, so two refusals compare equal however much was decoded before
// each.
struct Decoded {
  bool ok;
  Bytes bytes;
  bool operator==(const Decoded &) const = default;
};

// Decodes `text` fed in pieces of the lengths `cut` gives. A refused piece
// ends the decoding.
template <class Cut>
Decoded decode(const corvane_armor *armor, const Bytes &text, Cut cut) {
  corvane_armor_decode_state state;
  armor->decode_init(&state);
  // As large as the text, which is enough because the check after each piece keeps out from
  // passing in.
  Decoded d{true, Bytes(text.size())};
  size_t in = 0, out = 0;
  while (in < text.size()) {
    size_t n = cut(text.size() - in);
    // An impossible count, so that a decoder which succeeds without setting it is caught by the
    // check below.
    size_t produced = ~size_t{0};
    if (!armor->decode_update(&state, &produced, d.bytes.data() + out, n, text.data() + in)) {
      d.ok = false;
      break;
    }
    // Holds for each piece, not just the total: base64 fed one character at a time gives 0, 1, 1
    // and 1 bytes for a group.
    if (produced > n) fuzz_fail("%s: %zu bytes decoded from %zu", armor->name, produced, n);
    in += n;
    out += produced;
  }
  if (d.ok) d.ok = armor->decode_final(&state) != 0;
  d.bytes.resize(d.ok ? out : 0);
  return d;
}

// Input and output are the same buffer, so a decoder that writes ahead of its reading spoils its
// own input and the result differs from decode's.
Decoded decode_in_place(const corvane_armor *armor, const Bytes &text) {
  corvane_armor_decode_state state;
  armor->decode_init(&state);
  Bytes b = text;
  size_t produced = 0;
  bool ok = armor->decode_update(&state, &produced, b.data(), b.size(), b.data()) &&
            armor->decode_final(&state);
  b.resize(ok ? produced : 0);
  return {ok, b};
}

template <class Cut>
Bytes encode(const corvane_armor *armor, const Bytes &data, Cut cut) {
  corvane_armor_encode_state state;
  armor->encode_init(&state);
  // Two characters per byte, plus three to close. Base64 reaches both: 4 pending bits and a new
  // byte make two characters, and 2 pending bits close with one character and two '='.
  Bytes text(2 * data.size() + 3);
  size_t in = 0, out = 0;
  while (in < data.size()) {
    size_t n = cut(data.size() - in);
    size_t written = armor->encode_update(&state, text.data() + out, n, data.data() + in);
    if (written > 2 * n) fuzz_fail("%s: %zu text bytes for %zu", armor->name, written, n);
    in += n;
    out += written;
  }
  size_t closing = armor->encode_final(&state, text.data() + out);
  if (closing > 3) fuzz_fail("%s: %zu closing bytes", armor->name, closing);
  text.resize(out + closing);
  return text;
}

// Only the decoding in one piece is compared with the reference; the other ways of feeding the
// same text are then compared with that result.
void check_decoding(const corvane_armor *armor, const armor_oracle &oracle, const Bytes &text,
                    uint32_t seed) {
  Decoded whole = decode(armor, text, [](size_t rest) { return rest; });
  Decoded expected{true, {}};
  expected.ok = oracle.decode(text, &expected.bytes);
  // The reference may have stored bytes before it refused; decode returns none in that case.
  if (!expected.ok) expected.bytes.clear();
  if (whole.ok != expected.ok)
    fuzz_fail("%s: %s %zu text bytes the reference %s", armor->name,
              whole.ok ? "accepts" : "refuses", text.size(), expected.ok ? "accepts" : "refuses");
  if (whole != expected) fuzz_fail("%s: decodes otherwise than the reference", armor->name);
  if (decode(armor, text, [](size_t rest) { return rest < 1 ? rest : 1; }) != whole)
    fuzz_fail("%s: decoding byte by byte differs from decoding whole", armor->name);
  Splitter s{seed};
  if (decode(armor, text, [&](size_t rest) { return rest ? s.next(rest) : 0; }) != whole) {
    fuzz_fail("%s: decoding in pieces differs from decoding whole", armor->name);
  }
  // Tries every split into two pieces, both ends included, so an empty first piece is covered too.
  // The work grows with the square of the length, hence the bound.
  if (text.size() <= 64) {
    for (size_t cut = 0; cut <= text.size(); cut++) {
      bool first = true;
      // Both captures are by reference, so `first` keeps its change however often the lambda is
      // copied; it starts afresh for each cut.
      auto two = [&](size_t rest) {
        size_t n = first ? cut : rest;
        first = false;
        return n;
      };
      if (decode(armor, text, two) != whole)
        fuzz_fail("%s: decoding split at %zu differs from decoding whole", armor->name, cut);
    }
  }
  if (decode_in_place(armor, text) != whole)
    fuzz_fail("%s: decoding in place differs from decoding apart", armor->name);
}

void check_encoding(const corvane_armor *armor, const armor_oracle &oracle, const Bytes &data,
                    uint32_t seed) {
  Bytes whole = encode(armor, data, [](size_t rest) { return rest; });
  if (whole != oracle.encode(data))
    fuzz_fail("%s: encodes otherwise than the reference", armor->name);
  Splitter s{seed};
  if (encode(armor, data, [&](size_t rest) { return s.next(rest); }) != whole) {
    fuzz_fail("%s: encoding in pieces differs from encoding whole", armor->name);
  }
  // Whatever the encoder writes must be accepted and give back the same data.
  Decoded back = decode(armor, whole, [](size_t rest) { return rest; });
  if (!back.ok || back.bytes != data) fuzz_fail("%s: decoding the encoding fails", armor->name);
}

// The raw bytes serve both as text to decode and as data to encode; `near` is only decoded.
void check_forms(const corvane_armor *armor, const armor_oracle &oracle, const Bytes &bytes,
                 const Bytes &near, uint32_t seed) {
  check_decoding(armor, oracle, bytes, seed);
  check_decoding(armor, oracle, near, seed);
  check_encoding(armor, oracle, bytes, seed);
}

}  // namespace

void check_armor(const corvane_armor *armor, const armor_oracle &oracle, const uint8_t *data,
                 size_t size) {
  Bytes bytes(data, data + size);
  // Made once, like the seed, so that every form gets the same texts and the same splits.
  Bytes near = armor_reference::near_coding(data, size, oracle.encode, *oracle.alphabet);
  uint32_t seed = seed_of(data, size);
  check_forms(armor, oracle, bytes, near, seed);

  // Then each form below the best the CPU has.
  for (int form = corvane_armor_form_in_use() - 1; form >= CORVANE_ARMOR_PORTABLE; form--) {
    corvane_armor_set_form(static_cast<corvane_armor_form>(form));
    check_forms(armor, oracle, bytes, near, seed);
  }
  // The next call takes its starting form from the one in use, so the forms set above must not
  // outlast this call.
  corvane_armor_reset_form();
}
