// Run-time choice between the portable and the hardware forms of the hashes
// that have both (sha1 and the sha256 family on x86 CPUs with the SHA
// extensions). Both forms give the same digests; only speed differs.
#ifndef CRYPTO_CPU_H
#define CRYPTO_CPU_H

#if defined(__x86_64__) || defined(__i386__)
#define CORVANE_HAVE_SHA_X86 1
#else
#define CORVANE_HAVE_SHA_X86 0
#endif

enum corvane_hash_path : int {
  CORVANE_HASH_PATH_AUTO = 0,      // the hardware form where the CPU has it
  CORVANE_HASH_PATH_PORTABLE = 1,  // always the portable form
  CORVANE_HASH_PATH_HARDWARE = 2,  // always the hardware form
};

// Nonzero when the CPU has the SHA extensions and the SSSE3 and SSE4.1
// instructions the hardware forms use with them.
int corvane_cpu_has_sha(void);

// Chooses the form used from now on, so that tests can run both. Returns 0,
// changing nothing, when the hardware form is asked for on a CPU without it.
int corvane_hash_set_path(corvane_hash_path path);

// Nonzero when sha1 and the sha256 family use the hardware form.
int corvane_hash_use_sha_hardware(void);

#endif
