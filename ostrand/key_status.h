// SPDX-License-Identifier: MIT
// What reading a key gave: one set of results for every container and for
// the number readers under them, so that a failed allocation is told apart
// from a key that is refused. The caller words the message.
#ifndef OSTRAND_KEY_STATUS_H
#define OSTRAND_KEY_STATUS_H

enum corvane_key_status : int {
  CORVANE_KEY_OK = 0,
  CORVANE_KEY_INVALID_OBJECT,          // the container's own structure
  CORVANE_KEY_UNSUPPORTED_ALGORITHM,   // an algorithm identifier or key type we do not read
  CORVANE_KEY_INVALID_KEY,             // the key inside, for the type in `type`
  CORVANE_KEY_UNSUPPORTED_CURVE,       // explicit parameters or an unknown curve
  CORVANE_KEY_NO_CURVE,                // a SEC1 key standing alone without its curve
  CORVANE_KEY_INVALID_POINT,           // a public key that is no point of its curve
  CORVANE_KEY_INVALID_SCALAR,          // a private scalar outside 1 .. n-1
  CORVANE_KEY_MISMATCH,                // stored and derived public keys differ
  CORVANE_KEY_ENCRYPTED,               // encrypted, and no passphrase was given
  CORVANE_KEY_BAD_CHECK,               // OpenSSH check numbers differ
  CORVANE_KEY_BAD_PADDING,             // OpenSSH padding other than 1, 2, 3, ...
  CORVANE_KEY_TYPE_MISMATCH,           // an OpenSSH line's type is not its blob's
  CORVANE_KEY_WRONG_PASSPHRASE,        // decryption gave no whole key: wrong passphrase or damage
  CORVANE_KEY_UNSUPPORTED_ENCRYPTION,  // a scheme, cipher or KDF we do not read
  CORVANE_KEY_TOO_COSTLY,              // work parameters beyond the bounds, or invalid ones
  CORVANE_KEY_NO_MEMORY,               // an allocation failed: nothing is known of the key
};

#endif
