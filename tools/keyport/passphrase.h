// SPDX-License-Identifier: MIT
// Where a passphrase comes from: the first line of a file, or a prompt on
// the controlling terminal with echo off. Never the command line or the
// environment, which other users can read.
#ifndef TOOLS_KEYPORT_PASSPHRASE_H
#define TOOLS_KEYPORT_PASSPHRASE_H

#include <cstddef>
#include <cstdint>

// The longest passphrase read, in bytes.
#define PASSPHRASE_MAX 65536

// A passphrase once had; wiped when released.
struct passphrase {
  uint8_t *data = nullptr;
  size_t length = 0;
  bool known = false;
  passphrase() = default;
  passphrase(const passphrase &) = delete;
  passphrase &operator=(const passphrase &) = delete;
  ~passphrase();
};

// FILE's first line without its line end (LF or CR LF); a file without one
// whole, an empty file the empty passphrase. 1, or 0 after its message.
int passphrase_read_file(passphrase *p, const char *path);

// Asks on /dev/tty, "Enter passphrase for NAME: ", and reads one line with
// echo off. The terminal's settings come back before the call returns, and
// also when a signal ends the run meanwhile. 1 with the passphrase, 0 when
// there is no terminal (nothing said), -1 after a message.
int passphrase_prompt(passphrase *p, const char *name);

// Wipes and forgets it.
void passphrase_wipe(passphrase *p);

#endif
