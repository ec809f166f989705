// SPDX-License-Identifier: MIT
#include "tools/keyport/keyport.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "corvane/armor/base64.h"
#include "corvane/armor/base64_secret.h"
#include "corvane/wipe.h"
#include "ostrand/dsa.h"
#include "ostrand/ec_key.h"
#include "ostrand/encrypted_key.h"
#include "ostrand/key.h"
#include "ostrand/openssh.h"
#include "ostrand/pkcs8.h"
#include "ostrand/rsa.h"
#include "tools/common/misc.h"
#include "tools/keyport/passphrase.h"

// --- The buffer ------------------------------------------------------------

// The buffer's reallocation: its context is the buffer itself, whose
// capacity is still the old one during the call, so that the bytes left
// behind (decoded DER and S-expressions of private keys) are wiped before
// their storage is released. Exhausted memory ends the run with status 1.
static void *wiping_realloc(void *context, void *p, size_t length) {
  const corvane_buffer *buffer = static_cast<const corvane_buffer *>(context);
  void *q = nullptr;
  if (length) {
    q = malloc(length);
    if (!q) die("Virtual memory exhausted.\n");
    if (p) memcpy(q, p, std::min(length, buffer->size));
  }
  if (p) {
    corvane_wipe(p, buffer->alloc);
    free(p);
  }
  return q;
}

void key_buffer_init(corvane_buffer *buffer) {
  corvane_buffer_init_realloc(buffer, buffer, wiping_realloc);
}

// --- PEM reading ------------------------------------------------------------

const uint8_t pem_start_pattern[11] = {'-', '-', '-', '-', '-', 'B', 'E', 'G', 'I', 'N', ' '};
const uint8_t pem_end_pattern[9] = {'-', '-', '-', '-', '-', 'E', 'N', 'D', ' '};
const uint8_t pem_trailer_pattern[5] = {'-', '-', '-', '-', '-'};
// clang-format off
const uint8_t pem_ws[33] = {
  0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0,  // tab, LF, VT, FF, CR
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  1,                                               // space
};
// clang-format on

// Appends the stream's bytes up to the end of input, or up to and including
// a line feed when `one_line`.
static int read_bytes(corvane_buffer *buffer, FILE *stream, bool one_line) {
  int c;
  while ((c = getc(stream)) != EOF) {
    // Positions in the buffer travel as 32-bit offsets, so it grows no further.
    if (buffer->size >= UINT32_MAX) {
      werror(one_line ? "Input line too large: keyport reads lines below 4 GiB.\n"
                      : "Input too large: keyport reads objects below 4 GiB.\n");
      return 0;
    }
    if (buffer->size == buffer->alloc && !corvane_buffer_grow(buffer, 1)) return 0;
    buffer->contents[buffer->size++] = static_cast<uint8_t>(c);
    if (one_line && c == '\n') return 1;
  }
  if (ferror(stream)) {
    werror("Read failed: %s\n", strerror(errno));
    return 0;
  }
  return one_line ? -1 : 1;
}

int read_line(corvane_buffer *buffer, FILE *stream) {
  return read_bytes(buffer, stream, true);
}

int read_file(corvane_buffer *buffer, FILE *stream) {
  return read_bytes(buffer, stream, false);
}

// The line's length without its trailing white space (the line end included).
static uint32_t trimmed_length(uint32_t length, const uint8_t *line) {
  while (length > 0 && line[length - 1] < sizeof pem_ws && pem_ws[line[length - 1]]) length--;
  return length;
}

// Whether the line starts with `head` and ends with the five closing hyphens.
static bool is_framed(uint32_t length, const uint8_t *line, std::span<const uint8_t> head) {
  return memcmp(line, head.data(), head.size()) == 0 &&
         memcmp(line + length - sizeof pem_trailer_pattern, pem_trailer_pattern,
                sizeof pem_trailer_pattern) == 0;
}

int match_pem_start(uint32_t length, const uint8_t *line, uint32_t *label_offset,
                    uint32_t *label_length) {
  length = trimmed_length(length, line);
  // The shortest BEGIN line has a one-byte label.
  if (length <= sizeof pem_start_pattern + sizeof pem_trailer_pattern ||
      !is_framed(length, line, pem_start_pattern))
    return 0;
  *label_offset = sizeof pem_start_pattern;
  *label_length = length - sizeof pem_start_pattern - sizeof pem_trailer_pattern;
  return 1;
}

int match_pem_end(uint32_t length, const uint8_t *line, uint32_t label_length,
                  const uint8_t *label) {
  length = trimmed_length(length, line);
  // An END line with an empty label is none: it stays body.
  if (length <= sizeof pem_end_pattern + sizeof pem_trailer_pattern ||
      !is_framed(length, line, pem_end_pattern))
    return 0;
  if (length - sizeof pem_end_pattern - sizeof pem_trailer_pattern != label_length ||
      memcmp(line + sizeof pem_end_pattern, label, label_length) != 0)
    return -1;
  return 1;
}

int read_pem(corvane_buffer *buffer, FILE *stream, pem_frame *frame) {
  frame->begin_line = 0;
  for (;;) {
    corvane_buffer_reset(buffer);
    int result = read_line(buffer, stream);
    if (result != 1) return result;
    frame->lines++;
    if (match_pem_start(static_cast<uint32_t>(buffer->size), buffer->contents, &frame->label_offset,
                        &frame->label_length))
      break;
  }
  frame->begin_line = frame->lines;
  buffer->contents[frame->label_offset + frame->label_length] = 0;
  frame->body_offset = static_cast<uint32_t>(buffer->size);
  for (;;) {
    uint32_t start = static_cast<uint32_t>(buffer->size);
    int result = read_line(buffer, stream);
    if (result == 0) return 0;
    if (result == 1 || buffer->size > start) frame->lines++;
    // A last line without a line feed is still looked at: an END line there
    // closes the block.
    switch (match_pem_end(static_cast<uint32_t>(buffer->size) - start, buffer->contents + start,
                          frame->label_length, buffer->contents + frame->label_offset)) {
      case 1:
        frame->body_length = start - frame->body_offset;
        return 1;
      case -1:
        werror("PEM END line doesn't match BEGIN.\n");
        return 0;
    }
    if (result == -1) {
      werror("PEM END line missing.\n");
      return 0;
    }
  }
}

// Whether a container of this kind holds a private key.
static bool holds_secret(der_kind kind) {
  return kind != DER_KIND_RSA_PUBLIC && kind != DER_KIND_PUBLIC_KEY_INFO &&
         kind != DER_KIND_OPENSSH_PUBLIC;
}

int decode_base64(corvane_buffer *buffer, uint32_t offset, uint32_t *length, bool secret) {
  corvane_base64_decode_ctx ctx;
  corvane_base64_decode_init(&ctx);
  uint8_t *text = buffer->contents + offset;
  size_t produced = 0;
  // Text that holds a private key is decoded without a table lookup.
  if (!(secret ? corvane_base64_decode_secret_update(&ctx, &produced, text, *length, text)
               : corvane_base64_decode_update(&ctx, &produced, text, *length, text)) ||
      !corvane_base64_decode_final(&ctx)) {
    werror("Invalid base64 date.\n");
    return 0;
  }
  *length = static_cast<uint32_t>(produced);
  return 1;
}

// --- Key conversions -------------------------------------------------------

int write_file(corvane_buffer *buffer, FILE *stream) {
  if (fwrite(buffer->contents, 1, buffer->size, stream) < buffer->size) {
    werror("Write failed: %s.\n", strerror(errno));
    return 0;
  }
  return 1;
}

// The one place a converted key goes to standard output: its S-expression,
// made in `out`, which is emptied first.
static int write_key(corvane_buffer *out, const corvane_key *key) {
  corvane_buffer_reset(out);
  return corvane_key_to_sexp(out, key) && write_file(out, stdout);
}

// The message for a container that could not be read, and the conversion's
// result: -1 for an unsupported algorithm, else 0. `name` begins the
// message, or for a `bare` container (one algorithm's key and nothing else)
// is all that any refusal but mismatched halves says. Exhausted memory ends the run, as it does
// everywhere: it says nothing of the key.
static int report(const char *name, bool bare, const corvane_key *key, int status) {
  if (status == CORVANE_KEY_NO_MEMORY) die("Virtual memory exhausted.\n");
  // Halves of two keys are told as in every container.
  if (bare && status != CORVANE_KEY_MISMATCH) {
    werror("Invalid %s.\n", name);
    return 0;
  }
  static constexpr const char *algorithm_names[] = {"", "RSA", "DSA", "EC", "Ed25519", "X25519"};
  // By status, in the order of corvane_key_status.
  static constexpr const char *messages[] = {
      "",
      "%s: Invalid object.\n",
      "%s: Unsupported algorithm.\n",
      "%s: Invalid %s key.\n",
      ("%s: Unsupported curve; keyport reads the named curves NIST P-256, P-384, P-521 and "
       "secp256k1.\n"),
      "%s: The key does not name its curve.\n",
      "%s: The public key is not a point of the curve.\n",
      "%s: The private scalar is out of range.\n",
      "%s: The public key does not match the private key.\n",
      "%s: The key is encrypted; give its passphrase with --passphrase-file.\n",
      "%s: The check numbers differ.\n",
      "%s: Invalid padding.\n",
      "%s: The key type differs from the key's own.\n",
      "%s: Wrong passphrase, or the key is damaged.\n",
      "%s: Unsupported encryption.\n",
      "%s: The key asks for more work to decrypt than keyport allows.\n",
  };
  static_assert(std::size(messages) == CORVANE_KEY_NO_MEMORY, "one message per refusal");
  const char *message = messages[status];
  // An X25519 public key is a u-coordinate only: what can be wrong is its form.
  if (status == CORVANE_KEY_INVALID_POINT && key->type == CORVANE_KEY_X25519)
    message = "%s: The public key is not a canonical X25519 value.\n";
  werror(message, name, algorithm_names[key->type]);
  return status == CORVANE_KEY_UNSUPPORTED_ALGORITHM ? -1 : 0;
}

namespace {

// Reads one key from the `length` bytes of a container: a corvane_key_status.
typedef int key_reader(corvane_key *key, size_t length, const uint8_t *data);

struct key_container;

const char *input_name(const keyport_input *input) {
  return input ? input->name : "standard input";
}

// The run's passphrase into `d`, asked for on the terminal at the run's
// first encrypted key unless a file gave it: true, or false when none can
// be had (the key then stays refused as encrypted).
bool use_passphrase(keyport_input *input, corvane_decryption *d) {
  passphrase *p = input ? input->phrase : nullptr;
  if (p && !p->known && passphrase_prompt(p, input->name) < 0) exit(1);
  if (!p || !p->known) return false;
  d->passphrase = {p->data, p->length};
  d->has_passphrase = true;
  return true;
}

// Converts a container's keys from the `length` bytes at `data`, which lie
// in the buffer, writing each with write_key: 1, 0 after its message, -1
// for an unsupported algorithm.
typedef int container_reader(corvane_buffer *buffer, const key_container *container,
                             uint32_t length, const uint8_t *data, uint32_t *line,
                             keyport_input *input);

struct key_container {
  std::string_view label;  // its PEM label; empty for text that is no PEM block
  der_kind kind;
  const char *name;  // for its messages
  bool bare;         // one algorithm's key alone: every refusal is "Invalid NAME."
  container_reader *read;
};

// A refusal of an encrypted key's: those of its decryption name the input.
int report_encrypted(const key_container *container, const keyport_input *input,
                     const corvane_decryption *d, const corvane_key *key, int status) {
  const char *name = input_name(input);
  if (status == CORVANE_KEY_UNSUPPORTED_ENCRYPTION) {
    werror("%s: Unsupported encryption `%s'.\n", name, d->unsupported);
    return 0;
  }
  bool decryption = status == CORVANE_KEY_WRONG_PASSPHRASE || status == CORVANE_KEY_TOO_COSTLY ||
                    status == CORVANE_KEY_ENCRYPTED;
  return report(decryption ? name : container->name, !decryption && container->bare, key, status);
}

// An EncryptedPrivateKeyInfo: its scheme is checked whole before the
// passphrase is asked for.
int encrypted_private_key(corvane_buffer *buffer, const key_container *container, uint32_t length,
                          const uint8_t *data, uint32_t *, keyport_input *input) {
  corvane_key_scoped key;
  corvane_decryption d;
  int status = corvane_encrypted_private_key_info_from_der(&key, &d, length, data);
  if (status == CORVANE_KEY_ENCRYPTED && use_passphrase(input, &d))
    status = corvane_encrypted_private_key_info_from_der(&key, &d, length, data);
  if (status != CORVANE_KEY_OK) return report_encrypted(container, input, &d, &key, status);
  return write_key(buffer, &key);
}

// A container of one key, read by `Read`.
template <key_reader *Read>
int one_key(corvane_buffer *buffer, const key_container *container, uint32_t length,
            const uint8_t *data, uint32_t *, keyport_input *) {
  corvane_key_scoped key;
  int status = Read(&key, length, data);
  if (status != CORVANE_KEY_OK) return report(container->name, container->bare, &key, status);
  return write_key(buffer, &key);
}

int read_ec_private_key(corvane_key *key, size_t length, const uint8_t *data) {
  return corvane_ec_private_key_from_der(key, nullptr, length, data);
}

// The keys of one OpenSSH private key file, released with them.
struct openssh_keys {
  corvane_key *keys = nullptr;
  uint32_t count = 0;
  openssh_keys() = default;
  openssh_keys(const openssh_keys &) = delete;
  openssh_keys &operator=(const openssh_keys &) = delete;
  ~openssh_keys() { corvane_openssh_keys_free(keys, count); }
};

// The binary contents of an "OPENSSH PRIVATE KEY" block: every key in it.
int openssh_private_keys(corvane_buffer *buffer, const key_container *container, uint32_t length,
                         const uint8_t *data, uint32_t *, keyport_input *input) {
  openssh_keys file;
  corvane_key_scoped failed;
  corvane_decryption d;
  int status =
      corvane_openssh_private_keys_decrypt(&file.keys, &file.count, &failed, &d, length, data);
  if (status == CORVANE_KEY_ENCRYPTED && use_passphrase(input, &d))
    status =
        corvane_openssh_private_keys_decrypt(&file.keys, &file.count, &failed, &d, length, data);
  if (status != CORVANE_KEY_OK) return report_encrypted(container, input, &d, &failed, status);
  // Every key is read before the buffer, which holds the file, is emptied.
  for (uint32_t k = 0; k < file.count; k++)
    if (!write_key(buffer, &file.keys[k])) return 0;
  return 1;
}

// --- authorized_keys lines ---------------------------------------------------

using text_span = std::span<const uint8_t>;

bool is_blank(uint8_t c) {
  return c == ' ' || c == '\t';
}

// The field at `at` in the line: up to the next blank, or, when `quoted`,
// the next blank outside double quotes (an option's value may hold blanks,
// and a backslash keeps a quote from closing it).
text_span field(text_span line, size_t *at, bool quoted) {
  while (*at < line.size() && is_blank(line[*at])) ++*at;
  size_t start = *at;
  bool in_quotes = false;
  for (; *at < line.size(); ++*at) {
    uint8_t c = line[*at];
    if (quoted && c == '\\' && *at + 1 < line.size()) {
      ++*at;
    } else if (quoted && c == '"') {
      in_quotes = !in_quotes;
    } else if (is_blank(c) && !in_quotes) {
      break;
    }
  }
  return line.subspan(start, *at - start);
}

// One key given as TYPE BASE64 at `at` in the line, written from `out`: 1,
// 0 or -1 as a conversion, or 2 when the fields there are no key at all.
int convert_key_fields(corvane_buffer *out, corvane_buffer *blob, const key_container *container,
                       text_span line, size_t at, uint32_t number) {
  text_span type = field(line, &at, false), text = field(line, &at, false);
  if (type.size() == 0 || text.size() == 0) return 2;
  corvane_buffer_reset(blob);
  if (!corvane_buffer_grow(blob, text.size())) return 0;
  corvane_base64_decode_ctx ctx;
  corvane_base64_decode_init(&ctx);
  size_t produced = 0;
  if (!corvane_base64_decode_update(&ctx, &produced, blob->contents, text.size(), text.data()) ||
      !corvane_base64_decode_final(&ctx) || produced < 4)
    return 2;
  corvane_key_scoped key;
  const uint8_t *blob_type = nullptr;
  size_t blob_type_length = 0;
  int status = corvane_openssh_public_key_from_blob(&key, produced, blob->contents, &blob_type,
                                                    &blob_type_length);
  // The line's type must be the blob's own.
  if (blob_type &&
      (blob_type_length != type.size() || memcmp(blob_type, type.data(), type.size()) != 0))
    status = CORVANE_KEY_TYPE_MISMATCH;
  if (status != CORVANE_KEY_OK) {
    char name[64];
    snprintf(name, sizeof name, "%s on line %u", container->name, number);
    return report(name, false, &key, status);
  }
  return write_key(out, &key);
}

// Text of authorized_keys lines, `[options] TYPE BASE64 [comment]`, empty
// lines and lines starting with '#' skipped. Each key is written as it is
// read.
int openssh_public_keys(corvane_buffer *, const key_container *container, uint32_t length,
                        const uint8_t *data, uint32_t *fault_line, keyport_input *) {
  // The input stays in the buffer while its lines are read, so each key is
  // written from a buffer of its own.
  key_buffer out, blob;
  int result = 1;
  uint32_t number = 0;
  for (size_t start = 0; result == 1 && start < length;) {
    const uint8_t *end = static_cast<const uint8_t *>(memchr(data + start, '\n', length - start));
    size_t stop = end ? static_cast<size_t>(end - data) : length;
    text_span line = {data + start, stop - start};
    start = stop + 1;
    number++;
    while (!line.empty() && (is_blank(line.back()) || line.back() == '\r'))
      line = line.first(line.size() - 1);
    size_t at = 0;
    while (at < line.size() && is_blank(line[at])) at++;
    if (at == line.size() || line[at] == '#') continue;
    // TYPE BASE64 [comment], or options before them.
    result = convert_key_fields(&out, &blob, container, line, at, number);
    if (result == 2) {
      field(line, &at, true);
      result = convert_key_fields(&out, &blob, container, line, at, number);
    }
    if (result == 2) {
      werror("Line %u is not an OpenSSH public key.\n", number);
      result = 0;
    }
    if (result != 1) *fault_line = number;
  }
  return result;
}

// Every container keyport reads: its PEM label, its kind, the name its
// messages give, and its reader.
constexpr key_container containers[] = {
    {"PUBLIC KEY", DER_KIND_PUBLIC_KEY_INFO, "SubjectPublicKeyInfo", false,
     one_key<corvane_public_key_info_from_der>},
    {"RSA PUBLIC KEY", DER_KIND_RSA_PUBLIC, "PKCS#1 public key", true,
     one_key<corvane_pkcs1_public_key_from_der>},
    {"RSA PRIVATE KEY", DER_KIND_RSA_PRIVATE, "PKCS#1 private key", true,
     one_key<corvane_pkcs1_private_key_from_der>},
    {"DSA PRIVATE KEY", DER_KIND_DSA_PRIVATE, "OpenSSL private key", true,
     one_key<corvane_openssl_dsa_key_from_der>},
    {"PRIVATE KEY", DER_KIND_PRIVATE_KEY_INFO, "PrivateKeyInfo", false,
     one_key<corvane_private_key_info_from_der>},
    {"EC PRIVATE KEY", DER_KIND_EC_PRIVATE, "ECPrivateKey", false, one_key<read_ec_private_key>},
    {"ENCRYPTED PRIVATE KEY", DER_KIND_ENCRYPTED_PRIVATE_KEY_INFO, "EncryptedPrivateKeyInfo", false,
     encrypted_private_key},
    {"OPENSSH PRIVATE KEY", DER_KIND_OPENSSH_PRIVATE, "OpenSSH private key", false,
     openssh_private_keys},
    {"", DER_KIND_OPENSSH_PUBLIC, "OpenSSH public key", false, openssh_public_keys},
};

const key_container *container_of_label(uint32_t length, const uint8_t *label) {
  std::string_view text(reinterpret_cast<const char *>(label), length);
  for (const key_container &c : containers)
    if (!c.label.empty() && c.label == text) return &c;
  return nullptr;
}

}  // namespace

int convert_type(corvane_buffer *buffer, der_kind kind, uint32_t length, const uint8_t *data,
                 uint32_t *line, keyport_input *input) {
  for (const key_container &c : containers)
    if (c.kind == kind) return c.read(buffer, &c, length, data, line, input);
  assert(!"convert_type needs a kind");
  return 0;
}

// --- Inputs ------------------------------------------------------------------

// Moves the body past its RFC 1421 header lines, `Name: value` lines (and
// their continuations) up to the first empty line, which base64 never has:
// readers skip them. A body whose first line has no colon has none.
static void skip_header_lines(const corvane_buffer *buffer, pem_frame *frame) {
  std::string_view body(reinterpret_cast<const char *>(buffer->contents) + frame->body_offset,
                        frame->body_length);
  if (body.substr(0, body.find('\n')).find(':') == std::string_view::npos) return;
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find('\n', at);
    if (end == std::string_view::npos) return;  // no empty line: the headers are all
    std::string_view line = body.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line == "\r") {
      frame->body_offset += static_cast<uint32_t>(at);
      frame->body_length -= static_cast<uint32_t>(at);
      return;
    }
  }
}

// A header line's value: after its name and blanks, without the line end.
static std::string_view header_value(std::string_view line, std::string_view name) {
  std::string_view value = line.substr(name.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && uint8_t(value.back()) < sizeof pem_ws && pem_ws[uint8_t(value.back())])
    value.remove_suffix(1);
  return value;
}

// The headers of a key encrypted the older way, "Proc-Type: 4,ENCRYPTED"
// and "DEK-Info: CIPHER,IVHEX", then a blank line, at the start of the
// block's body: 1 with the body past them, and *encrypted set when there
// were such headers; 0 after the message.
static int legacy_headers(const corvane_buffer *buffer, pem_frame *frame, corvane_dek_info *info,
                          corvane_decryption *d, const key_container *container, const char *name,
                          bool *encrypted) {
  std::string_view body(reinterpret_cast<const char *>(buffer->contents) + frame->body_offset,
                        frame->body_length);
  *encrypted = body.starts_with("Proc-Type:");
  if (!*encrypted) return 1;
  if (container->kind != DER_KIND_RSA_PRIVATE && container->kind != DER_KIND_DSA_PRIVATE &&
      container->kind != DER_KIND_EC_PRIVATE) {
    werror("%s: Only RSA, DSA and EC PRIVATE KEY blocks are encrypted with Proc-Type headers.\n",
           name);
    return 0;
  }
  size_t end = body.find('\n');
  std::string_view proc = header_value(body.substr(0, end), "Proc-Type:");
  if (proc != "4,ENCRYPTED") {
    werror("%s: Unsupported Proc-Type `%.*s'.\n", name, int(proc.size()), proc.data());
    return 0;
  }
  body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
  end = body.find('\n');
  std::string_view line = body.substr(0, end);
  int status = CORVANE_KEY_INVALID_OBJECT;
  if (line.starts_with("DEK-Info:")) {
    std::string_view dek = header_value(line, "DEK-Info:");
    status = corvane_dek_info_parse(info, d, dek.size(), dek.data());
  }
  if (status == CORVANE_KEY_UNSUPPORTED_ENCRYPTION) {
    werror("%s: Unsupported cipher `%s'.\n", name, d->unsupported);
    return 0;
  }
  if (status != CORVANE_KEY_OK) {
    werror("%s: Invalid DEK-Info header.\n", name);
    return 0;
  }
  // Any further headers, up to the blank line that ends them.
  while (end != std::string_view::npos && !header_value(line, "").empty()) {
    body.remove_prefix(end + 1);
    end = body.find('\n');
    line = body.substr(0, end);
  }
  if (end == std::string_view::npos) {
    werror("%s: The encrypted key's headers do not end in a blank line.\n", name);
    return 0;
  }
  body.remove_prefix(end + 1);
  frame->body_length = static_cast<uint32_t>(body.size());
  frame->body_offset =
      static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(body.data()) - buffer->contents);
  return 1;
}

namespace {

// The line after a message about the input's content, saying where.
void say_where(const char *name, const pem_frame *block, uint32_t number, uint32_t line) {
  if (line)
    werror("keyport: in %s, line %u\n", name, line);
  else if (block && block->begin_line)
    werror("keyport: in %s, block %u at line %u\n", name, number, block->begin_line);
  else
    werror("keyport: in %s\n", name);
}

}  // namespace

int convert_file(corvane_buffer *buffer, FILE *stream, der_kind kind, int base64, const char *name,
                 passphrase *phrase) {
  uint32_t line = 0;
  keyport_input input = {name, phrase};
  if (kind != DER_KIND_NONE) {
    corvane_buffer_reset(buffer);
    if (!read_file(buffer, stream)) {
      // A failed read says why already; an input too large is its content.
      if (!ferror(stream)) say_where(name, nullptr, 0, 0);
      return 0;
    }
    // PEM text given a kind is the kind's failure, and a hint.
    bool pem_text = buffer->size >= sizeof pem_start_pattern &&
                    memcmp(buffer->contents, pem_start_pattern, sizeof pem_start_pattern) == 0;
    int result = 1;
    if (base64) {
      uint32_t length = static_cast<uint32_t>(buffer->size);
      result = decode_base64(buffer, 0, &length, holds_secret(kind));
      buffer->size = length;
    }
    if (result == 1)
      result = convert_type(buffer, kind, static_cast<uint32_t>(buffer->size), buffer->contents,
                            &line, &input);
    // A failed write says why already, and is no fault of the input.
    if (result != 1 && !ferror(stdout)) {
      say_where(name, nullptr, 0, line);
      if (pem_text) werror("The input looks like PEM text, which is read without a kind option.\n");
    }
    return result == 1;
  }
  pem_frame frame = {};
  uint32_t blocks = 0;
  for (;;) {
    corvane_buffer_reset(buffer);
    int result = read_pem(buffer, stream, &frame);
    if (frame.begin_line) blocks++;
    if (result == 0) {
      if (!ferror(stream)) say_where(name, &frame, blocks, 0);
      return 0;
    }
    if (result == -1) {
      // Input with no block at all is most often DER given without its kind,
      // or the wrong file: converting nothing then is no success.
      if (blocks == 0) {
        werror("No PEM block found; DER input needs a kind option.\n");
        say_where(name, nullptr, 0, 0);
      }
      return blocks != 0;
    }
    // The label decides before the body is decoded: a block of another kind
    // need not be base64 at all.
    const uint8_t *label = buffer->contents + frame.label_offset;
    const key_container *container = container_of_label(frame.label_length, label);
    if (!container) {
      werror("Ignoring unsupported object type `%s'.\n", reinterpret_cast<const char *>(label));
      say_where(name, &frame, blocks, 0);
      continue;
    }
    corvane_dek_info info;
    corvane_decryption d;
    bool encrypted;
    if (!legacy_headers(buffer, &frame, &info, &d, container, name, &encrypted)) {
      say_where(name, &frame, blocks, 0);
      return 0;
    }
    if (!encrypted) skip_header_lines(buffer, &frame);
    result =
        decode_base64(buffer, frame.body_offset, &frame.body_length, holds_secret(container->kind));
    if (result && encrypted) {
      size_t length = frame.body_length;
      int status =
          use_passphrase(&input, &d)
              ? corvane_dek_info_decrypt(&info, &d, buffer->contents + frame.body_offset, &length)
              : CORVANE_KEY_ENCRYPTED;
      frame.body_length = static_cast<uint32_t>(length);
      if (status != CORVANE_KEY_OK) {
        corvane_key_scoped none;
        result = report_encrypted(container, &input, &d, &none, status);
      }
    }
    if (result != 1 || container->read(buffer, container, frame.body_length,
                                       buffer->contents + frame.body_offset, &line, &input) != 1) {
      if (!ferror(stdout)) say_where(name, &frame, blocks, 0);
      return 0;
    }
  }
}
