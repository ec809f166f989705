// SPDX-License-Identifier: MIT
// keyport: reads keys (RSA, DSA, EC, Ed25519, X25519) from PEM blocks, raw
// (optionally base64) DER and OpenSSH's formats, and writes each as an
// S-expression. Every function returns 1 on
// success, 0 on failure with its message written (where it has one), and -1
// at the end of PEM input or for an unsupported algorithm.
#ifndef TOOLS_KEYPORT_KEYPORT_H
#define TOOLS_KEYPORT_KEYPORT_H

#include <cstdint>
#include <cstdio>

#include "corvane/buffer.h"
#include "corvane/scoped.h"

// What a DER object is. The values are also the long options' values.
enum der_kind : int {
  DER_KIND_NONE = 0,  // PEM input: each block's label decides
  DER_KIND_RSA_PRIVATE = 0x200,
  DER_KIND_RSA_PUBLIC = 0x201,
  DER_KIND_DSA_PRIVATE = 0x202,
  DER_KIND_PUBLIC_KEY_INFO = 0x203,
  DER_KIND_PRIVATE_KEY_INFO = 0x204,
  DER_KIND_EC_PRIVATE = 0x205,
  DER_KIND_OPENSSH_PUBLIC = 0x206,   // authorized_keys text, not DER
  DER_KIND_OPENSSH_PRIVATE = 0x207,  // read from PEM only: no option
  DER_KIND_ENCRYPTED_PRIVATE_KEY_INFO = 0x208,
};

struct passphrase;

// One input of the run: the name its messages give, and the run's
// passphrase, read from a file or asked for at the first encrypted key
// (null: none can be had).
struct keyport_input {
  const char *name = "standard input";
  passphrase *phrase = nullptr;
};

// Where the block read_pem found lies in the buffer. The byte just after
// the label is set to zero, so the label is also a C string.
struct pem_frame {
  uint32_t label_offset;  // always 11, the length of "-----BEGIN "
  uint32_t label_length;  // at least 1
  uint32_t body_offset;   // the BEGIN line's length with its line feed
  uint32_t body_length;   // body lines up to the END line; once decoded, the bytes decoded
  // Lines of the stream read so far by every call (the caller starts at 0),
  // and the block's BEGIN line, from 1 (0 while none has been found).
  uint32_t lines;
  uint32_t begin_line;
};

// The run's one buffer: whatever storage it gives up is wiped first, and
// exhausted memory ends the run with "Virtual memory exhausted." and status 1.
void key_buffer_init(corvane_buffer *buffer);
using key_buffer = corvane_scoped<corvane_buffer, key_buffer_init, corvane_buffer_clear>;

extern const uint8_t pem_start_pattern[11];   // "-----BEGIN "
extern const uint8_t pem_end_pattern[9];      // "-----END "
extern const uint8_t pem_trailer_pattern[5];  // "-----"
// 1 for the bytes below 33 that count as trailing white space.
extern const uint8_t pem_ws[33];

// Appends the stream's bytes up to and including the next line feed: 1 when
// such a line was appended, -1 at the end of input (bytes of a last line
// without a line feed stay appended), 0 on failure.
int read_line(corvane_buffer *buffer, FILE *stream);
// Appends every byte of the stream: 1 at a clean end, 0 on failure.
int read_file(corvane_buffer *buffer, FILE *stream);

// Whether the `length` bytes at `line` (line end included) are a BEGIN line;
// on 1 the label's offset and length are stored.
int match_pem_start(uint32_t length, const uint8_t *line, uint32_t *label_offset,
                    uint32_t *label_length);
// Whether the `length` bytes at `line` are the END line for the label given:
// 1 when they are, -1 for an END line with another label, 0 for no END line.
int match_pem_end(uint32_t length, const uint8_t *line, uint32_t label_length,
                  const uint8_t *label);

// Leaves the stream's next PEM block in the buffer and describes it in
// `frame`: 1 when found, -1 at the end of input before any BEGIN line, 0 on
// failure.
int read_pem(corvane_buffer *buffer, FILE *stream, pem_frame *frame);

// Base64-decodes in place the *length bytes at `offset` in the buffer and
// stores the decoded count in *length.
// `secret`: the text may hold a private key, and is decoded in constant time.
int decode_base64(corvane_buffer *buffer, uint32_t offset, uint32_t *length, bool secret = true);

// Writes the buffer's bytes to the stream: 1, or 0 after "Write failed".
int write_file(corvane_buffer *buffer, FILE *stream);

// Converts the `length` bytes at `data`, which lie in the buffer, as a
// container of the kind given, and writes each key read to standard
// output: 1 when all were converted and written, 0 after the failure's
// message, -1 for an algorithm that is not read.
// `*line` is set to the authorized_keys line at fault, if any.
// `input` gives an encrypted key its passphrase.
int convert_type(corvane_buffer *buffer, der_kind kind, uint32_t length, const uint8_t *data,
                 uint32_t *line, keyport_input *input = nullptr);

// Converts one input: every supported PEM block when `kind` is
// DER_KIND_NONE, else the whole stream as one DER object of that kind,
// base64-decoded first when `base64` is set. 1 when all was handled, 0 at
// the first failure.
// `name` is the input's name in the line that follows every message about
// its content: "keyport: in NAME", with ", block N at line L" for the N-th
// PEM block (unsupported ones counted) whose BEGIN line is line L, or with
// ", line L" for an authorized_keys line.
// `phrase` is the run's passphrase (null: none can be had).
int convert_file(corvane_buffer *buffer, FILE *stream, der_kind kind, int base64,
                 const char *name = "standard input", passphrase *phrase = nullptr);

#endif
