// SPDX-License-Identifier: MIT
// A record of the libraries' C-style pairs, `NAME_init` and `NAME_clear`,
// that runs the first where it is declared and the second at every exit of
// its scope. It is the record itself (a derived type), so it goes wherever
// a pointer to the record does.
#ifndef CORVANE_SCOPED_H
#define CORVANE_SCOPED_H

template <class T, void (*Init)(T *), void (*Clear)(T *)>
struct corvane_scoped : T {
  corvane_scoped() { Init(this); }
  ~corvane_scoped() { Clear(this); }
  corvane_scoped(const corvane_scoped &) = delete;
  corvane_scoped &operator=(const corvane_scoped &) = delete;
};

#endif
