// SPDX-License-Identifier: MIT
#include "tools/keyport/export.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "corvane/armor/base64.h"
#include "corvane/wipe.h"
#include "ostrand/curve/ecc.h"
#include "ostrand/der_writer.h"
#include "ostrand/ec_key.h"
#include "ostrand/key.h"
#include "ostrand/openssh_writer.h"
#include "ostrand/pkcs8_encrypt.h"
#include "ostrand/rsa_derive.h"
#include "tools/common/misc.h"
#include "tools/keyport/keyport.h"
#include "tools/sexp/input.h"
#include "tools/sexp/parse.h"

// Converts private and public keys written as S-expressions into PEM, raw DER or OpenSSH form. For
// each key list in an input, the fields are first copied into buffers of the run, then checked and
// built into a key record, then serialised into a scratch buffer and framed for output. The run
// object carries those buffers, the format, the passphrase and the key count across inputs, so
// `export_finish` has to come after the last `export_file`: it writes the held-back DER key and
// reports a run without keys. Malformed or unsupported keys print a message and return 0, while
// running out of memory ends the process. Buffers that carried key bytes are wiped as the work
// moves on.
export_run::export_run() {
  // Atoms hold secrets: the token's buffer wipes what it gives up.
  corvane_buffer_clear(&token.string);
  key_buffer_init(&token.string);
}

// The match is on the whole name and on case, so "PKCS8" or "pkcs" gives EXPORT_NONE, which the
// caller has to treat as an unknown format. `name` must not be null, since the comparison measures
// its length.
export_format export_format_of(const char *name) {
  constexpr struct {
    std::string_view name;
    export_format format;
  } formats[] = {
      {"pkcs8", EXPORT_PKCS8},
      {"traditional", EXPORT_TRADITIONAL},
      {"der", EXPORT_DER},
      {"openssh", EXPORT_OPENSSH},
  };
  for (const auto &f : formats)
    if (f.name == name) return f.format;
  return EXPORT_NONE;
}

namespace {

// --- Reading one key's S-expression -------------------------------------------

// The fields a key's list may hold, in the order of each algorithm's names,
// and their values.
struct key_fields {
  // Three parallel arrays share one index: `values[k]` and `seen[k]` belong to `names[k]`. The
  // names and the count stay unset until the algorithm has been read, while the storage belongs to
  // the run and is reused from key to key.
  const char *const *names;
  size_t count;
  corvane_buffer *values;
  bool *seen;
};

// Positions matter here and in the two lists below: the builders address fields by index and by
// bit. In this list "n" is bit 0 and "c" is bit 7, so reordering or inserting a name means
// changing the masks and index loops in the matching builder.
constexpr const char *rsa_names[] = {"n", "e", "d", "p", "q", "a", "b", "c"};
constexpr const char *dsa_names[] = {"p", "q", "g", "y", "x"};
// `build_ecc` repeats this order in its constants curve, flags, q and d.
constexpr const char *ecc_names[] = {"curve", "flags", "q", "d"};

struct algorithm {
  std::string_view name;
  corvane_key_type type;  // CORVANE_KEY_EC stands for every curve until `curve` is read
  const char *const *names;
  size_t count;
};
constexpr algorithm algorithms[] = {
    {"rsa-pkcs1", CORVANE_KEY_RSA, rsa_names, std::size(rsa_names)},
    {"dsa", CORVANE_KEY_DSA, dsa_names, std::size(dsa_names)},
    {"ecc", CORVANE_KEY_EC, ecc_names, std::size(ecc_names)},
};

// One reading: the parser and its token over one input.
struct reading {
  // Borrowed pointers: the parser lives in `export_file` and the token in the run. `name` is the
  // input's name, put in front of each refusal.
  sexp_parser *parser;
  sexp_compound_token *token;
  const char *name;
};

// The next item other than a comment.
void next(reading *r) {
  // Callers can therefore test the token's type straight away without a case for comments.
  do sexp_parse(r->parser, r->token);
  while (r->token->type == SEXP_TOKEN_COMMENT);
}

// Comparing the sizes first keeps `memcmp` within both strings and rules out prefixes. The atom is
// not zero-terminated text, so string functions must not be used on it.
bool atom_is(const reading *r, std::string_view text) {
  const corvane_buffer *s = &r->token->string;
  return r->token->type == SEXP_TOKEN_ATOM && s->size == text.size() &&
         memcmp(s->contents, text.data(), s->size) == 0;
}

// The constant 0 is the failure result of the readers and builders, which lets them report and
// leave in one `return refuse(...)`.
int refuse(const reading *r, const char *what) {
  werror("%s: %s\n", r->name, what);
  return 0;
}

int refuse_field(const reading *r, const char *what, const char *field) {
  werror("%s: %s `%s'.\n", r->name, what, field);
  return 0;
}

// The key list whose "(" has just been read: `*is_private` and its fields.
int read_key_list(reading *r, key_fields *fields, const algorithm **alg, bool *is_private) {
  // Expects the shape (public-key (rsa-pkcs1 (n ...) (e ...))), with the first parenthesis already
  // consumed. On failure the outputs may be unset and some values already filled, so the caller
  // may use `*alg` and `*is_private` only after a return of 1.
  next(r);
  if (atom_is(r, "private-key"))
    *is_private = true;
  else if (atom_is(r, "public-key"))
    *is_private = false;
  else
    return refuse(r, "Not a key: a key is (private-key ...) or (public-key ...).");
  next(r);
  if (r->token->type != SEXP_TOKEN_OPEN)
    return refuse(r, "Not a key: its algorithm list is missing.");
  next(r);
  *alg = nullptr;
  // The token is left in place while the table is searched, so each comparison sees the same atom.
  // No match leaves `*alg` null.
  for (const algorithm &a : algorithms)
    if (atom_is(r, a.name)) *alg = &a;
  if (!*alg) return refuse(r, "Unknown key algorithm; keyport writes rsa-pkcs1, dsa and ecc.");
  fields->names = (*alg)->names;
  fields->count = (*alg)->count;
  // Each turn consumes one whole (NAME VALUE) list. The closing parenthesis that ends the loop is
  // that of the algorithm list, not of the key. Fields may come in any order, and missing ones are
  // left for `check_present` to find.
  for (;;) {
    next(r);
    if (r->token->type == SEXP_TOKEN_CLOSE) break;
    if (r->token->type != SEXP_TOKEN_OPEN)
      return refuse(r, "Not a key: a field is a list (NAME VALUE).");
    next(r);
    if (r->token->type != SEXP_TOKEN_ATOM)
      return refuse(r, "Not a key: a field is a list (NAME VALUE).");
    size_t k = 0;
    while (k < fields->count && !atom_is(r, fields->names[k])) k++;
    if (k == fields->count) {
      // The name for the message, as a C string of limited length.
      char name[40];
      // At most 39 bytes are taken, which leaves room for the terminating zero: a 100-byte name is
      // cut to its first 39.
      size_t n = std::min(r->token->string.size, sizeof name - 1);
      memcpy(name, r->token->string.contents, n);
      name[n] = 0;
      // The name comes from the input, so bytes outside printable ASCII become '?' before they
      // reach the terminal.
      for (size_t j = 0; j < n; j++)
        if (static_cast<unsigned char>(name[j]) < 32 || static_cast<unsigned char>(name[j]) > 126)
          name[j] = '?';
      return refuse_field(r, "Field that keyport never writes:", name);
    }
    // Values are appended to their buffers, so accepting a second "n" would join the two numbers
    // into one longer number.
    if (fields->seen[k]) return refuse_field(r, "Repeated field", fields->names[k]);
    fields->seen[k] = true;
    next(r);
    if (r->token->type != SEXP_TOKEN_ATOM)
      return refuse_field(r, "The value is no plain atom in field", fields->names[k]);
    // The copy has to be made before the wipe below and before the next token is read, because
    // both overwrite the atom.
    corvane_buffer *value = &fields->values[k];
    if (!corvane_buffer_write(value, r->token->string.size, r->token->string.contents))
      die("Virtual memory exhausted.\n");
    // The token's buffer is reused, and a shorter atom read next would leave the tail of this
    // secret behind.
    corvane_wipe(r->token->string.contents, r->token->string.size);
    next(r);
    if (r->token->type != SEXP_TOKEN_CLOSE)
      return refuse_field(r, "More than one value in field", fields->names[k]);
  }
  // The algorithm list is closed at this point, so what remains must be the parenthesis that
  // closes the key itself. Once it is consumed, the caller's next read starts at a new key or at
  // the end of the input.
  next(r);
  if (r->token->type != SEXP_TOKEN_CLOSE)
    return refuse(r, "Not a key: more than one algorithm list.");
  return 1;
}

// --- Building the key record -------------------------------------------------

int status_message(const reading *r, int status, const corvane_key *key) {
  // Turns a failed check into its message and returns 0. Builders must set `key->type` before
  // calling this, because the default case uses it as an index into the names.
  switch (status) {
    case CORVANE_KEY_NO_MEMORY:
      // There is no break here, as `die` does not come back.
      die("Virtual memory exhausted.\n");
    case CORVANE_KEY_INVALID_POINT:
      return refuse(r, "The public key is not a point of the curve.");
    case CORVANE_KEY_INVALID_SCALAR:
      return refuse(r, "The private scalar is out of range.");
    case CORVANE_KEY_MISMATCH:
      return refuse(r, "The public key does not match the private key.");
    default: {
      static constexpr const char *names[] = {"", "RSA", "DSA", "EC", "Ed25519", "X25519"};
      werror("%s: Invalid %s key.\n", r->name, names[key->type]);
      return 0;
    }
  }
}

int number(const reading *r, key_fields *f, size_t k, corvane_bignum *x) {
  // The whole atom is taken as the number's bytes. An empty one, or one with a needless leading
  // zero, is reported with the field's name instead of being normalised.
  int status = corvane_bignum_set(x, f->values[k].size, f->values[k].contents);
  if (status == CORVANE_KEY_NO_MEMORY) die("Virtual memory exhausted.\n");
  if (status != CORVANE_KEY_OK)
    return refuse_field(r, "Not a positive integer in minimal form:", f->names[k]);
  return 1;
}

// Every field must be one the key's kind has, and every required one there.
int check_present(const reading *r, const key_fields *f, unsigned allowed, unsigned required) {
  // Bit k of each mask stands for field k. For a public DSA key both masks are 0x0f, so a private
  // "x" at k = 4 gives 0x0f >> 4 & 1 = 0 and is refused. A field that is allowed but not required
  // may be left out.
  for (size_t k = 0; k < f->count; k++) {
    if (f->seen[k] && !(allowed >> k & 1))
      return refuse_field(r, "Field that keyport never writes:", f->names[k]);
    if (!f->seen[k] && required >> k & 1) return refuse_field(r, "Missing field", f->names[k]);
  }
  return 1;
}

int build_rsa(const reading *r, key_fields *f, bool is_private, corvane_key *key) {
  // n e d p q a b c
  if (!check_present(r, f, is_private ? 0xff : 0x03, is_private ? 0x1f : 0x03)) return 0;
  // The type is set before any check can fail, since the error message is chosen by it.
  key->type = CORVANE_KEY_RSA;
  if (!number(r, f, 0, &key->rsa.n) || !number(r, f, 1, &key->rsa.e)) return 0;
  if (!is_private) return 1;
  // `put_key` decides between the private and the public encodings by this flag alone.
  key->has_private = 1;
  corvane_rsa_private_key *priv = &key->rsa_private;
  corvane_bignum *const numbers[] = {&priv->d, &priv->p, &priv->q, &priv->a, &priv->b, &priv->c};
  // Fields 2 to 7 map to `numbers[0]` to `numbers[5]`. "d", "p" and "q" are required by the mask
  // 0x1f, so the `seen` test matters for "a", "b" and "c", which may be absent.
  for (size_t k = 2; k < 8; k++)
    if (f->seen[k] && !number(r, f, k, numbers[k - 2])) return 0;
  // What is missing is derived, then the whole key is checked as a read one
  // is, given numbers and derived ones alike.
  corvane_rsa_private_key derived;
  corvane_rsa_private_key_init(&derived);
  // Deriving costs a power modulo p: only for a key that leaves some out.
  int status = f->seen[5] && f->seen[6] && f->seen[7]
                   ? CORVANE_KEY_OK
                   : corvane_rsa_derive(&derived, &key->rsa, priv);
  corvane_bignum *const mine[] = {&derived.a, &derived.b, &derived.c};
  // Only the gaps are filled, so a given value is never replaced by a derived one. With "b"
  // missing, k = 6 swaps `numbers[4]`, which is `priv->b`, with `mine[1]`, which is `derived.b`.
  for (size_t k = 5; k < 8; k++)
    if (!f->seen[k]) std::swap(*numbers[k - 2], *mine[k - 5]);
  // After the swaps this holds what the key did not take, including private values derived for
  // fields that were given.
  corvane_rsa_private_key_clear(&derived);
  // Runs only when the derivation succeeded; otherwise the first failure is the one reported.
  if (status == CORVANE_KEY_OK) status = corvane_rsa_keypair_check(&key->rsa, priv);
  return status == CORVANE_KEY_OK ? 1 : status_message(r, status, key);
}

int build_dsa(const reading *r, key_fields *f, bool is_private, corvane_key *key) {
  // Nothing is optional here: a private key needs all five fields, 0x1f, and a public one exactly
  // the first four, 0x0f.
  if (!check_present(r, f, is_private ? 0x1f : 0x0f, is_private ? 0x1f : 0x0f)) return 0;
  key->type = CORVANE_KEY_DSA;
  corvane_bignum *const numbers[] = {&key->dsa.p, &key->dsa.q, &key->dsa.g, &key->dsa.y,
                                     &key->dsa_private.x};
  for (size_t k = 0; k < (is_private ? 5u : 4u); k++)
    if (!number(r, f, k, numbers[k])) return 0;
  if (!is_private) return 1;
  key->has_private = 1;
  // The second check runs only if the first passes, so the message follows the earliest failure.
  int status = corvane_dsa_private_check(&key->dsa, &key->dsa_private);
  if (status == CORVANE_KEY_OK) status = corvane_dsa_keypair_check(&key->dsa, &key->dsa_private);
  return status == CORVANE_KEY_OK ? 1 : status_message(r, status, key);
}

int build_ecc(const reading *r, key_fields *f, bool is_private, corvane_key *key) {
  constexpr size_t curve = 0, flags = 1, q = 2, d = 3;
  // The curve has to be known before the masks can be worked out, so its absence is tested
  // separately and ahead of `check_present`.
  if (!f->seen[curve]) return refuse_field(r, "Missing field", "curve");
  const corvane_buffer *name = &f->values[curve];
  std::string_view text(reinterpret_cast<const char *>(name->contents), name->size);
  // Stays null for the curves of type CORVANE_KEY_EC. Below, that means a flags field is refused;
  // otherwise it must be present and equal to this text.
  const char *want_flags = nullptr;
  if (text == "Ed25519") {
    key->type = CORVANE_KEY_ED25519;
    want_flags = "eddsa";
  } else if (text == "Curve25519") {
    key->type = CORVANE_KEY_X25519;
    want_flags = "djb-tweak";
  } else {
    key->type = CORVANE_KEY_EC;
    // Walks the curve identifiers as a contiguous range, so a curve added outside these two ends
    // would not be found. No match leaves the curve pointer null, which the test after the loop
    // relies on.
    for (int id = CORVANE_ECC_P256; id <= CORVANE_ECC_SECP256K1; id++) {
      const corvane_ecc_curve *c = corvane_ecc_curve_get(static_cast<corvane_ecc_curve_id>(id));
      if (text == corvane_ecc_curve_name(c)) key->ecc.curve = c;
    }
    if (!key->ecc.curve)
      return refuse(r,
                    "Unknown curve; keyport writes NIST P-256, P-384, P-521, secp256k1, Ed25519 "
                    "and Curve25519.");
  }
  // A private P-256 key gets allowed = 1 + 4 + 8 = 13 and required = 1 + 8 = 9, so its "q" may be
  // left out and is then derived. A public Ed25519 key gets 1 + 2 + 4 = 7 for both.
  unsigned with_flags = want_flags ? 1u << flags : 0;
  unsigned allowed = 1u << curve | with_flags | 1u << q | (is_private ? 1u << d : 0);
  unsigned required = 1u << curve | with_flags | (is_private ? 1u << d : 1u << q);
  if (!check_present(r, f, allowed, required)) return 0;
  if (want_flags) {
    const corvane_buffer *v = &f->values[flags];
    if (std::string_view(reinterpret_cast<const char *>(v->contents), v->size) != want_flags)
      return refuse_field(r, "Wrong flags for the curve; keyport writes", want_flags);
  }
  // Ed25519 and X25519 points carry their 0x40 prefix.
  const uint8_t *point = f->values[q].contents;
  // Without a "q" the pointer and length describe an empty buffer. That happens for private keys
  // only, and their later uses are guarded by `seen[q]`.
  size_t point_length = f->values[q].size;
  if (f->seen[q] && key->type != CORVANE_KEY_EC) {
    // The length is tested first so that an empty value is never read. 33 bytes are the prefix and
    // 32 bytes of key; the prefix is then stepped over, as the calls below take the bare 32.
    if (point_length != 33 || point[0] != 0x40) return refuse(r, "Invalid public key.");
    point++;
    point_length--;
  }
  // keyport writes EC points uncompressed, 04 || X || Y.
  if (f->seen[q] && key->type == CORVANE_KEY_EC &&
      (point_length != corvane_ecc_point_bytes(key->ecc.curve) || point[0] != 4))
    return refuse(r, "Invalid public key: keyport writes EC points uncompressed.");
  int status;
  if (!is_private) {
    status = corvane_ecc_key_set_public(key, point_length, point);
  } else {
    // The public half is computed from the scalar, and a stored "q" serves only as a cross-check
    // against it.
    const corvane_buffer *scalar = &f->values[d];
    if (key->type == CORVANE_KEY_EC) {
      corvane_bignum_scoped x;
      if (!number(r, f, d, &x)) return 0;
      // A minimal positive integer has a leading zero byte when its top bit would otherwise read
      // as a sign. A 32-byte scalar starting with 0x9c is thus stored in 33 bytes, and skipping
      // one gives 32 again.
      size_t skip = x.data[0] == 0;
      status = corvane_ecc_key_set_private(key, x.length - skip, x.data + skip, 0, nullptr);
    } else {
      // These scalars are plain byte strings rather than integers, so they bypass `number` and
      // keep any leading zeros; the length must match exactly.
      if (scalar->size != 32) return refuse(r, "Invalid private key: it is not 32 bytes.");
      status = corvane_ecc_key_set_private(key, scalar->size, scalar->contents, 0, nullptr);
    }
    // A stored q equal to the derived one is a valid point by its making;
    // only one that differs is decoded, to say what is wrong with it.
    if (status == CORVANE_KEY_OK && f->seen[q] &&
        (point_length != key->ecc.q_length || memcmp(point, key->ecc.q, point_length) != 0)) {
      status = corvane_ecc_key_check_public(key, point_length, point);
    }
  }
  return status == CORVANE_KEY_OK ? 1 : status_message(r, status, key);
}

// --- Writing -------------------------------------------------------------------

// PEM: the label's frame around base64 lines of `width` characters.
void put_pem(corvane_buffer *out, const char *label, const corvane_buffer *der, size_t width) {
  // An upper bound for the encoded text; the actual size is what the encoder's two calls report.
  // The text is as secret as the DER it encodes, hence the `key_buffer`.
  size_t text_length = CORVANE_BASE64_ENCODE_LENGTH(der->size);
  key_buffer text;
  if (!corvane_buffer_grow(&text, text_length)) die("Virtual memory exhausted.\n");
  corvane_base64_encode_ctx ctx;
  corvane_base64_encode_init(&ctx);
  text.size = corvane_base64_encode_update(&ctx, text.contents, der->size, der->contents);
  text.size += corvane_base64_encode_final(&ctx, text.contents + text.size);
  size_t label_length = strlen(label);
  // The two frame lines take 11 + 6 and 9 + 6 characters, 32 in all, besides two labels. The rest
  // is the text and its newlines: 100 characters at width 64 need 100 / 64 + 1 = 2.
  if (!corvane_buffer_grow(out, 2 * (label_length + 16) + text.size + text.size / width + 1))
    die("Virtual memory exhausted.\n");
  // Copies without a bounds check, so the reservation above must cover each call made below; new
  // text in the frame means changing that sum too.
  auto put = [out](const void *data, size_t length) {
    memcpy(out->contents + out->size, data, length);
    out->size += length;
  };
  put("-----BEGIN ", 11);
  put(label, label_length);
  put("-----\n", 6);
  // The last line may be shorter than `width`, and it also ends in a newline.
  for (size_t at = 0; at < text.size; at += width) {
    put(text.contents + at, std::min(width, text.size - at));
    put("\n", 1);
  }
  put("-----END ", 9);
  put(label, label_length);
  put("-----\n", 6);
}

// Check integers, salts and IVs: from the system's random source.
void random_bytes(void *data, size_t length) {
  uint8_t *p = static_cast<uint8_t *>(data);
  // `getrandom` may return fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on from what it has. Any other error ends the run, as no salt or IV may be left partly
  // filled.
  for (size_t got = 0; got < length;) {
    ssize_t n = getrandom(p + got, length - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("Reading random bytes failed: %s.\n", strerror(errno));
    got += static_cast<size_t>(n);
  }
}

std::span<const uint8_t> passphrase_of(const export_run *run) {
  // No passphrase and an empty passphrase both give an empty span, so callers test `run->phrase`
  // itself to decide on encryption. The span borrows the run's bytes.
  if (!run->phrase) return {};
  return {run->phrase->data, run->phrase->length};
}

// The key in the run's format, appended to `out`; `der` is scratch.
int put_key(const export_run *run, const reading *r, const corvane_key *key, corvane_buffer *der,
            corvane_buffer *out) {
  // Picks the encoding from the format, the key's type, its private flag and the passphrase. `der`
  // must come in empty, because all of its contents are framed or copied at the end. Returns 0
  // only for a key that OpenSSH cannot express.
  bool priv = key->has_private;
  const char *label = priv ? "PRIVATE KEY" : "PUBLIC KEY";
  int ok;
  if (run->format == EXPORT_OPENSSH) {
    // Tested before anything is encoded, so a refused key adds nothing to the output. Both private
    // and public keys pass through here.
    if (!corvane_openssh_key_type(key))
      return refuse(r, key->type == CORVANE_KEY_X25519 ? "OpenSSH has no form for X25519 keys."
                                                       : "OpenSSH has no form for secp256k1 keys.");
    size_t comment_length = run->comment ? strlen(run->comment) : 0;
    const uint8_t *comment = reinterpret_cast<const uint8_t *>(run->comment);
    if (priv) {
      uint32_t check;
      random_bytes(&check, sizeof check);
      uint8_t salt[CORVANE_OPENSSH_SALT_SIZE];
      random_bytes(salt, sizeof salt);
      // Built in either case, but its address is handed over only when there is a passphrase; a
      // null pointer asks for an unencrypted file.
      corvane_openssh_encryption encryption = {passphrase_of(run), salt};
      ok = corvane_openssh_private_file(der, key, check, comment_length, comment,
                                        run->phrase ? &encryption : nullptr);
      if (!ok) die("Virtual memory exhausted.\n");
      put_pem(out, "OPENSSH PRIVATE KEY", der, 70);
      return 1;
    }
    ok = corvane_openssh_public_blob(der, key);
    if (!ok) die("Virtual memory exhausted.\n");
    const char *type = corvane_openssh_key_type(key);
    size_t text = CORVANE_BASE64_ENCODE_LENGTH(der->size);
    // Reserves the whole line at once: the 3 covers two spaces and the newline. The encoder writes
    // straight into the buffer past `size` and does not grow it, so this must come first.
    if (!corvane_buffer_grow(out, strlen(type) + text + comment_length + 3))
      die("Virtual memory exhausted.\n");
    ok = corvane_buffer_write(out, strlen(type), reinterpret_cast<const uint8_t *>(type)) &&
         corvane_buffer_putc(out, ' ');
    corvane_base64_encode_ctx ctx;
    corvane_base64_encode_init(&ctx);
    out->size +=
        corvane_base64_encode_update(&ctx, out->contents + out->size, der->size, der->contents);
    out->size += corvane_base64_encode_final(&ctx, out->contents + out->size);
    // Without a comment the line ends right after the base64 text, with no trailing space.
    if (run->comment)
      ok =
          ok && corvane_buffer_putc(out, ' ') && corvane_buffer_write(out, comment_length, comment);
    if (!ok || !corvane_buffer_putc(out, '\n')) die("Virtual memory exhausted.\n");
    return 1;
  }
  // The order of these branches matters: the traditional forms are tried first, and what they do
  // not cover falls through. A public DSA or EC key, or any Ed25519 key, ends up in one of the
  // last two branches even when the traditional format was asked for.
  if (run->format == EXPORT_TRADITIONAL && key->type == CORVANE_KEY_RSA) {
    label = priv ? "RSA PRIVATE KEY" : "RSA PUBLIC KEY";
    ok = priv ? corvane_pkcs1_private_key_to_der(der, key)
              : corvane_pkcs1_public_key_to_der(der, key);
  } else if (run->format == EXPORT_TRADITIONAL && priv && key->type == CORVANE_KEY_DSA) {
    label = "DSA PRIVATE KEY";
    ok = corvane_openssl_dsa_key_to_der(der, key);
  } else if (run->format == EXPORT_TRADITIONAL && priv && key->type == CORVANE_KEY_EC) {
    label = "EC PRIVATE KEY";
    ok = corvane_ec_private_key_to_der(der, key);
  } else if (priv && run->phrase) {
    // Reached by the DER format too, where the label goes unused and the encrypted structure is
    // written raw.
    label = "ENCRYPTED PRIVATE KEY";
    uint8_t salt[CORVANE_PBES2_SALT_SIZE], iv[CORVANE_PBES2_IV_SIZE];
    random_bytes(salt, sizeof salt);
    random_bytes(iv, sizeof iv);
    ok = corvane_encrypted_private_key_info_to_der(der, key, passphrase_of(run), salt, iv);
  } else {
    // pkcs8 and der, and the kinds that have no traditional form.
    ok =
        priv ? corvane_private_key_info_to_der(der, key) : corvane_public_key_info_to_der(der, key);
  }
  if (!ok) die("Virtual memory exhausted.\n");
  // DER has no frame, so nothing in the output would separate one key from the next; `export_file`
  // limits that format to a single key.
  if (run->format == EXPORT_DER) {
    if (!corvane_buffer_write(out, der->size, der->contents)) die("Virtual memory exhausted.\n");
  } else {
    put_pem(out, label, der, 64);
  }
  return 1;
}

// What the S-expression layer has written so far goes out before a syntax
// error ends the run: the keys before it stay written.
int flush_stdout(void *) {
  return fflush(stdout);
}

// Empties and wipes a buffer that held a private key's bytes.
void wipe_reset(corvane_buffer *b) {
  // The wipe takes its length from `size`, so it has to come before the reset.
  corvane_wipe(b->contents, b->size);
  corvane_buffer_reset(b);
}

struct reading_file {
  // Joins the two things `release_run` must reach through its single context pointer.
  export_run *run;
  sexp_input *input;
};

// The input and every buffer of the run held keys, and the passphrase
// encrypts them; an error in the input ends the run at once, so they are
// wiped before it does.
void release_run(void *context) {
  const reading_file *f = static_cast<const reading_file *>(context);
  export_run *run = f->run;
  if (run->phrase) passphrase_wipe(run->phrase);
  // Whole allocations are wiped here, not just the part in use, since bytes of earlier, longer
  // keys may lie beyond `size`.
  for (key_buffer &b : run->fields.values) corvane_wipe(b.contents, b.alloc);
  for (corvane_buffer *b :
       {static_cast<corvane_buffer *>(&run->pending), static_cast<corvane_buffer *>(&run->der),
        static_cast<corvane_buffer *>(&run->out), &run->token.string})
    corvane_wipe(b->contents, b->alloc);
  corvane_wipe(f->input->buffer, sizeof f->input->buffer);
  corvane_wipe(f->input->decoded, sizeof f->input->decoded);
}

}  // namespace

int export_file(export_run *run, FILE *stream, const char *name) {
  sexp_input input;
  sexp_input_init(&input, stream);
  input.flush_output = flush_stdout;
  // The input keeps a pointer to this local, so it must stay alive for as long as the parser
  // reads.
  reading_file file = {run, &input};
  input.release = release_run;
  input.release_context = &file;
  sexp_parser parser;
  sexp_parse_init(&parser, &input, SEXP_MODE_ADVANCED);
  parser.drop_comments = 1;
  sexp_compound_token &token = run->token;
  reading r = {&parser, &token, name};
  // An input without keys counts as a success here; whether the whole run found none is decided in
  // `export_finish`.
  int result = 1;
  for (;;) {
    next(&r);
    if (token.type == SEXP_TOKEN_EOF) break;
    if (token.type != SEXP_TOKEN_OPEN) {
      result = refuse(&r, "Not a key: a key is (private-key ...) or (public-key ...).");
      break;
    }
    // Later code appends to the values and trusts `seen`, so leftovers of the previous key would
    // corrupt this one or be reported as repeated fields.
    for (size_t k = 0; k < EXPORT_MAX_FIELDS; k++) {
      wipe_reset(&run->fields.values[k]);
      run->fields.seen[k] = false;
    }
    key_fields fields = {nullptr, 0, run->fields.values, run->fields.seen};
    const algorithm *alg;
    bool is_private;
    // Declared inside the loop so that each key starts from an empty record; the builders fill in
    // only the parts their algorithm uses.
    corvane_key_scoped key;
    result = read_key_list(&r, &fields, &alg, &is_private);
    if (result) {
      switch (alg->type) {
        case CORVANE_KEY_RSA:
          result = build_rsa(&r, &fields, is_private, &key);
          break;
        case CORVANE_KEY_DSA:
          result = build_dsa(&r, &fields, is_private, &key);
          break;
        // Covers the ecc algorithm, where the builder itself replaces the type once it has read
        // the curve.
        default:
          result = build_ecc(&r, &fields, is_private, &key);
          break;
      }
    }
    // The count lives in the run, so a second key is noticed even when it comes from another
    // input. The increment happens for each valid key in any format, because `export_finish` needs
    // it too.
    if (result && ++run->keys > 1 && run->format == EXPORT_DER)
      result = refuse(&r, "DER output holds one key, and the input holds more.");
    if (result)
      result =
          put_key(run, &r, &key, &run->der, run->format == EXPORT_DER ? &run->pending : &run->out);
    // Done on failure as well, and needed on success because the next key's encoding must start in
    // an empty buffer.
    wipe_reset(&run->der);
    // Other formats are written key by key, so a later bad key does not take back the ones before
    // it. A failed write ends the loop like a refused key.
    if (result && run->format != EXPORT_DER) result = write_file(&run->out, stdout);
    wipe_reset(&run->out);
    if (!result) break;
  }
  // The raw text and a transport block's decoded bytes held the keys.
  corvane_wipe(input.buffer, sizeof input.buffer);
  corvane_wipe(input.decoded, sizeof input.decoded);
  return result;
}

int export_finish(export_run *run) {
  // Counts over all inputs of the run, so one empty input among several is no error.
  if (run->keys == 0) {
    werror("No key found in the input.\n");
    return 0;
  }
  // The other formats have already written their keys, so they succeed here without touching the
  // output.
  int ok = run->format != EXPORT_DER || write_file(&run->pending, stdout);
  // Wiped whether or not the write worked, with the result kept beforehand.
  wipe_reset(&run->pending);
  return ok;
}
