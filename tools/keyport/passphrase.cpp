// SPDX-License-Identifier: MIT
#include "tools/keyport/passphrase.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/common/misc.h"
#include "tools/keyport/keyport.h"

void read_passphrase_file(corvane_buffer *passphrase, const char *path) {
  FILE *stream = fopen(path, "rb");
  if (!stream) die("Failed to open `%s': %s.\n", path, strerror(errno));
  // Unbuffered, so that no copy of the passphrase stays in the stream's
  // buffer; a pipe or /dev/fd/N is read no further than its first line.
  setvbuf(stream, nullptr, _IONBF, 0);
  int result = read_line(passphrase, stream);
  fclose(stream);
  if (result == 0) exit(1);
  if (passphrase->size && passphrase->contents[passphrase->size - 1] == '\n') {
    passphrase->size--;
    if (passphrase->size && passphrase->contents[passphrase->size - 1] == '\r') passphrase->size--;
  }
}
