// SPDX-License-Identifier: MIT
// keyport --export: key S-expressions, as keyport writes them, read through
// the S-expression layer and written back as PEM, DER or OpenSSH's forms.
#ifndef TOOLS_KEYPORT_EXPORT_H
#define TOOLS_KEYPORT_EXPORT_H

#include <cstdio>

#include "corvane/buffer.h"

enum export_format : int {
  EXPORT_NONE = 0,  // the other direction: keys to S-expressions
  EXPORT_PKCS8,
  EXPORT_TRADITIONAL,
  EXPORT_DER,
  EXPORT_OPENSSH,
};

// The format named by --export=NAME; EXPORT_NONE for a name not known.
export_format export_format_of(const char *name);

struct export_run {
  export_format format;
  const char *comment;  // --comment, or null
  // DER holds one key: it waits here until every input has been read.
  corvane_buffer *pending;
  unsigned keys;  // keys read so far, over every input
};

// Reads every key S-expression of the stream, named `name` in messages, and
// writes each in the run's format: 1 when all were written, 0 after the
// first failure's message (the keys before it written).
int export_file(export_run *run, FILE *stream, const char *name);

// Ends the run: writes the DER key that waits, or says that there is none.
// 1 on success, 0 after the message.
int export_finish(export_run *run);

#endif
