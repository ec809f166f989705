// SPDX-License-Identifier: MIT
// Run-time choice between the portable and the hardware forms of the hashes
// and armors that have both (on x86 CPUs: sha1 and the sha256 family with the
// SHA extensions, the sha512 family with AVX2 and BMI2, base16 and base64
// with SSE2, SSSE3 and AVX2; blake3 with SSE4.1, AVX2 or AVX-512; AES with
// AES-NI and GHASH with PCLMULQDQ). Every form gives the same results; only
// speed differs.
#ifndef CORVANE_CPU_H
#define CORVANE_CPU_H

// Whether the x86 vector forms are built at all; cpuid decides at run time
// which of them this CPU runs.
#if defined(__x86_64__) || defined(__i386__)
#define CORVANE_HAVE_X86 1
#else
#define CORVANE_HAVE_X86 0
#endif

// Nonzero when the CPU has the SHA extensions and the SSSE3 and SSE4.1
// instructions the hardware forms use with them.
int corvane_cpu_has_sha(void);

// Nonzero when the CPU (and the OS, which must save the 256-bit registers)
// supports AVX2, BMI1 and BMI2.
int corvane_cpu_has_avx2_bmi2(void);

// Nonzero when the CPU has SSSE3.
int corvane_cpu_has_ssse3(void);

// Nonzero when the CPU has the AES instructions and the SSE4.1 and SSSE3
// instructions used with them.
int corvane_cpu_has_aesni(void);

// Nonzero when the CPU has PCLMULQDQ and SSSE3.
int corvane_cpu_has_pclmul(void);

// Nonzero when the CPU has SSE4.1 (and so SSSE3).
int corvane_cpu_has_sse41(void);

// Nonzero when the CPU (and the OS, which must save the 512-bit registers)
// supports AVX-512F.
int corvane_cpu_has_avx512(void);

// The forms of blake3, each compressing more inputs side by side.
enum corvane_blake3_form : int {
  CORVANE_BLAKE3_PORTABLE = 0,
  CORVANE_BLAKE3_SSE41 = 1,   // 4 at a time
  CORVANE_BLAKE3_AVX2 = 2,    // 8
  CORVANE_BLAKE3_AVX512 = 3,  // 16
};

// The widest form blake3 uses.
corvane_blake3_form corvane_hash_blake3_form(void);

// Nonzero when sha1 and the sha256 family use the hardware form.
int corvane_hash_use_sha_hardware(void);

// Nonzero when the sha512 family uses the hardware form.
int corvane_hash_use_avx2_hardware(void);

// The forms of the base16 and base64 armors, each using every one below it.
enum corvane_armor_form : int {
  CORVANE_ARMOR_PORTABLE = 0,
  CORVANE_ARMOR_SSE2 = 1,   // runs of white space passed over 16 bytes at a time
  CORVANE_ARMOR_SSSE3 = 2,  // blocks of 16 characters coded at once
  CORVANE_ARMOR_AVX2 = 3,   // and of 32 characters
};

// The form the armors use: the best the CPU has, unless a test forced one.
// An armor call asks once and keeps to that form to its end.
corvane_armor_form corvane_armor_form_in_use(void);

// Nonzero when counting bytes (count.h) uses the AVX2 form.
int corvane_bytes_use_avx2(void);

// Nonzero when the CPU has VAES (AES rounds on both halves of a 256-bit
// register), AVX2 with the OS saving the 256-bit registers, and AES-NI.
int corvane_cpu_has_vaes(void);

// AES's forms, narrowest first.
enum corvane_aes_impl : int {
  CORVANE_AES_PORTABLE = 0,
  CORVANE_AES_AESNI = 1,  // AES-NI, eight blocks in flight
  CORVANE_AES_VAES = 2,   // AES-NI, with CTR (and so GCM) sixteen blocks at a time in VAES
};

// The form AES uses: the widest the CPU has, unless a test limited it.
corvane_aes_impl corvane_aes_impl_in_use(void);

// Nonzero when AES (every mode) uses the AES-NI form or the VAES one.
int corvane_cipher_use_aesni(void);

// Nonzero when GHASH uses the PCLMULQDQ form.
int corvane_mac_use_pclmul(void);

#endif
