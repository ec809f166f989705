// SPDX-License-Identifier: MIT
#include "tools/keyport/passphrase.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvane/wipe.h"
#include "tools/common/misc.h"

passphrase::~passphrase() {
  passphrase_wipe(this);
}

void passphrase_wipe(passphrase *p) {
  if (p->data) corvane_wipe(p->data, PASSPHRASE_MAX);
  free(p->data);
  p->data = nullptr;
  p->length = 0;
  p->known = false;
}

namespace {

// Room for the longest passphrase and its line end, allocated once so that
// no copy of it is left behind by growing.
void make_room(passphrase *p) {
  passphrase_wipe(p);
  p->data = static_cast<uint8_t *>(malloc(PASSPHRASE_MAX));
  if (!p->data) die("Virtual memory exhausted.\n");
}

// Appends what `fd` gives up to a line feed or its end: 1 at either, 0 on
// a read error (errno set), -1 when the line is longer than the bound.
int take(passphrase *p, const uint8_t *bytes, size_t n, bool *done) {
  for (size_t k = 0; k < n; k++) {
    if (bytes[k] == '\n') {
      *done = true;
      return 1;
    }
    if (p->length == PASSPHRASE_MAX) return -1;
    p->data[p->length++] = bytes[k];
  }
  return 1;
}

void finish(passphrase *p) {
  // CR LF ends a line as LF does.
  if (p->length && p->data[p->length - 1] == '\r') p->data[--p->length] = 0;
  p->known = true;
}

}  // namespace

int passphrase_read_file(passphrase *p, const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    werror("Failed to open `%s': %s.\n", path, strerror(errno));
    return 0;
  }
  make_room(p);
  uint8_t chunk[512];
  bool done = false;
  int result = 1;
  while (result == 1 && !done) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      werror("Failed to read `%s': %s.\n", path, strerror(errno));
      result = 0;
    } else if (n == 0) {
      break;
    } else if (take(p, chunk, static_cast<size_t>(n), &done) < 0) {
      werror("The passphrase in `%s' is longer than %d bytes.\n", path, PASSPHRASE_MAX);
      result = 0;
    }
  }
  corvane_wipe(chunk, sizeof chunk);
  close(fd);
  if (!result) {
    passphrase_wipe(p);
    return 0;
  }
  finish(p);
  return 1;
}

namespace {

// The terminal while echo is off, and the signals held meanwhile: they
// arrive through a descriptor, so that the settings are put back before the
// signal takes its usual course.
struct prompt_terminal {
  int fd = -1;
  int signals = -1;
  struct termios saved;
  sigset_t held, before;
};

constexpr int held_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGALRM, SIGPIPE};

void echo_off(prompt_terminal *t) {
  struct termios quiet = t->saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
  quiet.c_lflag |= ECHONL;
  tcsetattr(t->fd, TCSAFLUSH, &quiet);
}

void restore(prompt_terminal *t) {
  tcsetattr(t->fd, TCSAFLUSH, &t->saved);
}

// A signal came while the line was read: the terminal back as it was, and
// the signal delivered as if never held. A stop returns here when continued.
void pass_on(prompt_terminal *t, int signo) {
  restore(t);
  pthread_sigmask(SIG_SETMASK, &t->before, nullptr);
  raise(signo);
  pthread_sigmask(SIG_BLOCK, &t->held, nullptr);
  echo_off(t);
}

}  // namespace

int passphrase_prompt(passphrase *p, const char *name) {
  prompt_terminal t;
  t.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.fd < 0) return 0;
  if (tcgetattr(t.fd, &t.saved) != 0) {
    close(t.fd);
    return 0;
  }
  sigemptyset(&t.held);
  for (int s : held_signals) sigaddset(&t.held, s);
  pthread_sigmask(SIG_BLOCK, &t.held, &t.before);
  t.signals = signalfd(-1, &t.held, SFD_CLOEXEC);
  if (t.signals < 0) {
    pthread_sigmask(SIG_SETMASK, &t.before, nullptr);
    close(t.fd);
    werror("Cannot prompt for the passphrase: %s.\n", strerror(errno));
    return -1;
  }
  // Echo goes off before the prompt shows, so that nothing typed after it is seen.
  echo_off(&t);
  dprintf(t.fd, "Enter passphrase for %s: ", name);
  make_room(p);
  uint8_t chunk[256];
  bool done = false;
  int result = 1;
  while (result == 1 && !done) {
    struct pollfd fds[2] = {{t.fd, POLLIN, 0}, {t.signals, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      result = 0;
      break;
    }
    if (fds[1].revents & POLLIN) {
      struct signalfd_siginfo info;
      if (read(t.signals, &info, sizeof info) == sizeof info)
        pass_on(&t, static_cast<int>(info.ssi_signo));
      continue;
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(t.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of input ends the line; a failed read is the terminal's going.
      if (n < 0) result = 0;
      break;
    }
    if (take(p, chunk, static_cast<size_t>(n), &done) < 0) result = -2;
  }
  int saved_errno = errno;
  corvane_wipe(chunk, sizeof chunk);
  restore(&t);
  close(t.signals);
  close(t.fd);
  // Signals that came meanwhile take their course now.
  pthread_sigmask(SIG_SETMASK, &t.before, nullptr);
  if (result != 1) {
    passphrase_wipe(p);
    if (result == -2)
      werror("The passphrase is longer than %d bytes.\n", PASSPHRASE_MAX);
    else
      werror("Failed to read the passphrase: %s.\n", strerror(saved_errno));
    return -1;
  }
  finish(p);
  return 1;
}
