// SPDX-License-Identifier: MIT
// The start-up guard of every tool: a standard descriptor (0, 1 or 2) that
// the program was started without is held on /dev/null before anything else
// is opened. Otherwise the first file opened takes its number, and reading
// standard input, or writing standard output or error, reaches that file.
// Header only, so that randspout, which carries no tool module, shares it.
#ifndef TOOLS_COMMON_STANDARD_DESCRIPTORS_H
#define TOOLS_COMMON_STANDARD_DESCRIPTORS_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Each closed descriptor is opened the other way round (standard input for
// writing, the other two for reading), so that it stays closed to its own
// use: every read of standard input and every write to standard output or
// error fails with EBADF, as before, and each tool reports it as it always
// has. Call first in main.
inline void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so this one is the lowest free.
    if (open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd) {
      static const char message[] = "Cannot open `/dev/null' for a closed standard descriptor.\n";
      if (fd != 2) (void)!write(2, message, sizeof message - 1);
      exit(1);
    }
  }
}

#endif
