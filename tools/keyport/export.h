// SPDX-License-Identifier: MIT
// keyport --export: key S-expressions, as keyport writes them, read through
// the S-expression layer and written back as PEM, DER or OpenSSH's forms.
#ifndef TOOLS_KEYPORT_EXPORT_H
#define TOOLS_KEYPORT_EXPORT_H

#include <cstdio>

#include "corvane/buffer.h"
#include "tools/keyport/keyport.h"
#include "tools/keyport/passphrase.h"
#include "tools/sexp/parse.h"

enum export_format : int {
  EXPORT_NONE = 0,  // the other direction: keys to S-expressions
  EXPORT_PKCS8,
  EXPORT_TRADITIONAL,
  EXPORT_DER,
  EXPORT_OPENSSH,
};

// The format named by --export=NAME; EXPORT_NONE for a name not known.
export_format export_format_of(const char *name);

// The values of one key's (NAME VALUE) lists, by the place of NAME in its
// algorithm's list of names.
constexpr size_t EXPORT_MAX_FIELDS = 8;
struct export_fields {
  key_buffer values[EXPORT_MAX_FIELDS];
  bool seen[EXPORT_MAX_FIELDS] = {};
};

// One run of --export. It owns every buffer the run fills, so that a
// syntax error, which ends the run at once, leaves nothing behind that its
// owner does not release.
struct export_run {
  export_format format = EXPORT_NONE;
  const char *comment = nullptr;  // --comment, or null
  // -P: private keys are written encrypted under it. Null: unencrypted.
  // Not const: a syntax error that ends the run wipes it first.
  passphrase *phrase = nullptr;
  unsigned keys = 0;  // keys read so far, over every input
  // DER holds one key: it waits in `pending` until every input is read.
  key_buffer pending, der, out;
  export_fields fields;
  sexp_compound_token token;
  export_run();
  export_run(const export_run &) = delete;
  export_run &operator=(const export_run &) = delete;
};

// Reads every key S-expression of the stream, named `name` in messages, and
// writes each in the run's format: 1 when all were written, 0 after the
// first failure's message (the keys before it written).
int export_file(export_run *run, FILE *stream, const char *name);

// Ends the run: writes the DER key that waits, or says that there is none.
// 1 on success, 0 after the message.
int export_finish(export_run *run);

#endif
