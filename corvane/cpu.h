// SPDX-License-Identifier: MIT
// Run-time choice between the portable and the hardware forms of the hashes
// and armors that have both (on x86 CPUs: sha1 and the sha256 family with the
// SHA extensions, the sha512 family with AVX2 and BMI2, base16 and base64
// with SSSE3 and AVX2; AES with AES-NI and GHASH with PCLMULQDQ). Both forms
// give the same results; only speed differs.
#ifndef CRYPTO_CPU_H
#define CRYPTO_CPU_H

#if defined(__x86_64__) || defined(__i386__)
#define CORVANE_HAVE_SHA_X86 1
#else
#define CORVANE_HAVE_SHA_X86 0
// Nonzero when AES (every mode) uses the AES-NI form.
int corvane_cipher_use_aesni(void);

// Nonzero when GHASH uses the PCLMULQDQ form.
int corvane_mac_use_pclmul(void);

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

// Nonzero when sha1 and the sha256 family use the hardware form.
int corvane_hash_use_sha_hardware(void);

// Nonzero when the sha512 family uses the hardware form.
int corvane_hash_use_avx2_hardware(void);

// Nonzero when the base16 and base64 armors use the SSSE3 form.
int corvane_armor_use_ssse3(void);

// Nonzero when they use the AVX2 form as well, for 32 characters at a time.
int corvane_armor_use_avx2(void);

// Nonzero when counting bytes (count.h) uses the AVX2 form.
int corvane_bytes_use_avx2(void);
// Nonzero when AES (every mode) uses the AES-NI form.
int corvane_cipher_use_aesni(void);

// Nonzero when GHASH uses the PCLMULQDQ form.
int corvane_mac_use_pclmul(void);

#endif
