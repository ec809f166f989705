// SPDX-License-Identifier: MIT
// What the key derivations that allocate or take work parameters return.
#ifndef CORVANE_KDF_KDF_H
#define CORVANE_KDF_KDF_H

enum corvane_kdf_status : int {
  CORVANE_KDF_OK = 0,
  CORVANE_KDF_BAD_PARAMETERS = 1,  // nothing derived: the parameters are outside the algorithm
  CORVANE_KDF_NO_MEMORY = 2,       // nothing derived: memory for the work ran out
  CORVANE_KDF_OVER_BOUND = 3,      // valid parameters that ask for more than the caller allows
};

#endif
