// SPDX-License-Identifier: MIT
// keyport's -P FILE: the passphrase is the file's first line.
#ifndef TOOLS_KEYPORT_PASSPHRASE_H
#define TOOLS_KEYPORT_PASSPHRASE_H

#include "corvane/buffer.h"

// Fills the buffer (a key_buffer, which wipes) with the first line of the
// file without its line end (LF or CR LF); a file without a line end is
// taken whole, an empty one is the empty passphrase. A file that cannot be
// opened or read ends the run with its message.
void read_passphrase_file(corvane_buffer *passphrase, const char *path);

#endif
