// SPDX-License-Identifier: MIT
// The two forms of AES behind one table, which aes.cpp picks once per call
// (corvane_aes_form); the modes in aes_modes.cpp go through it.
#ifndef CORVANE_CIPHER_AES_INTERNAL_H
#define CORVANE_CIPHER_AES_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "corvane/cipher/aes.h"

// How a counter block advances: all 128 bits big-endian (CTR mode as SSH
// uses it), or only the last 32 bits (GCM's inc32).
enum corvane_aes_counter : int { CORVANE_AES_COUNTER_128 = 0, CORVANE_AES_COUNTER_32 = 1 };

struct corvane_aes_form {
  void (*encrypt_blocks)(const corvane_aes_ctx *, size_t, uint8_t *, const uint8_t *);
  void (*decrypt_blocks)(const corvane_aes_ctx *, size_t, uint8_t *, const uint8_t *);
  void (*cbc_encrypt)(const corvane_aes_ctx *, uint8_t *, size_t, uint8_t *, const uint8_t *);
  void (*cbc_decrypt)(const corvane_aes_ctx *, uint8_t *, size_t, uint8_t *, const uint8_t *);
  // Whole blocks only; the counter comes back advanced by `blocks`.
  void (*ctr)(const corvane_aes_ctx *, uint8_t *, corvane_aes_counter, size_t blocks, uint8_t *,
              const uint8_t *);
};

// The form in use: the widest the CPU has, unless a test limited it.
const corvane_aes_form *corvane_aes_form_get();

#if defined(__x86_64__) || defined(__i386__)
extern const corvane_aes_form corvane_aes_form_aesni;
// The AES-NI form with the VAES CTR below (aes_ni.cpp).
extern const corvane_aes_form corvane_aes_form_vaes;
// CTR sixteen blocks at a time; the last few through the AES-NI form.
void corvane_aes_ctr_vaes(const corvane_aes_ctx *ctx, uint8_t *counter, corvane_aes_counter kind,
                          size_t blocks, uint8_t *dst, const uint8_t *src);
#endif

// Calls body(kind, rounds) with both as compile-time constants
// (std::integral_constant), for the counter-mode loops that are unrolled per
// key size.
template <class Body>
inline void corvane_aes_ctr_dispatch(corvane_aes_counter kind, unsigned rounds, Body body) {
  const auto by_rounds = [&](auto k) {
    switch (rounds) {
      case 10:
        return body(k, std::integral_constant<unsigned, 10>{});
      case 12:
        return body(k, std::integral_constant<unsigned, 12>{});
      default:
        return body(k, std::integral_constant<unsigned, 14>{});
    }
  };
  if (kind == CORVANE_AES_COUNTER_32)
    by_rounds(std::integral_constant<corvane_aes_counter, CORVANE_AES_COUNTER_32>{});
  else
    by_rounds(std::integral_constant<corvane_aes_counter, CORVANE_AES_COUNTER_128>{});
}

// Adds `n` to a counter block the chosen way.
void corvane_aes_counter_add(uint8_t counter[16], corvane_aes_counter kind, uint64_t n);

#endif
