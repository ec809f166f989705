// SPDX-License-Identifier: MIT
// For tests and benchmarks only: forces the portable or the hardware forms of
// the hashes, AES and GHASH, and any form of the armors, so that every form
// can be run and compared on one CPU. The tools never call these; they get
// the best form the CPU has.
#ifndef CORVANE_CPU_OVERRIDE_H
#define CORVANE_CPU_OVERRIDE_H

#include "corvane/cpu.h"

enum corvane_hash_path : int {
  CORVANE_HASH_PATH_AUTO = 0,      // the hardware form where the CPU has it
  CORVANE_HASH_PATH_PORTABLE = 1,  // always the portable form
  CORVANE_HASH_PATH_HARDWARE = 2,  // the hardware form of everything the CPU has one for
};

// Chooses the form used from now on. Returns 0, changing nothing, when the
// hardware form is asked for on a CPU with none of the features of cpu.h.
int corvane_hash_set_path(corvane_hash_path path);

// Forces the armors' form from now on. Returns 0, changing nothing, for a
// form the CPU lacks.
int corvane_armor_set_form(corvane_armor_form form);

// Gives the armors back the best form the CPU has.
void corvane_armor_reset_form(void);

// Also forces blake3's form, until the next corvane_hash_set_path; the
// other hashes and armors take their hardware forms. Returns 0, changing
// nothing, when the CPU lacks the form.
int corvane_hash_set_blake3_form(corvane_blake3_form form);

// The same for AES: forces its form until the next corvane_hash_set_path,
// everything else in its hardware form. Returns 0, changing nothing, when
// the CPU lacks the form.
int corvane_hash_set_aes_impl(corvane_aes_impl impl);

#endif
