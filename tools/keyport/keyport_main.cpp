// SPDX-License-Identifier: MIT
// keyport [options] [file ...]: converts keys to S-expressions.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvane/buffer.h"
#include "corvane/wipe.h"
#include "tools/common/misc.h"
#include "tools/common/standard_descriptors.h"
#include "tools/common/version.h"
#include "tools/keyport/export.h"
#include "tools/keyport/keyport.h"
#include "tools/keyport/passphrase.h"

enum { OPTION_HELP = 0x300, OPTION_EXPORT, OPTION_COMMENT };

static const struct option keyport_options[] = {
    {"help", no_argument, nullptr, OPTION_HELP},
    {"version", no_argument, nullptr, 'V'},
    {"private-rsa-key", no_argument, nullptr, DER_KIND_RSA_PRIVATE},
    {"public-rsa-key", no_argument, nullptr, DER_KIND_RSA_PUBLIC},
    {"private-dsa-key", no_argument, nullptr, DER_KIND_DSA_PRIVATE},
    {"public-key-info", no_argument, nullptr, DER_KIND_PUBLIC_KEY_INFO},
    {"private-key-info", no_argument, nullptr, DER_KIND_PRIVATE_KEY_INFO},
    {"private-ec-key", no_argument, nullptr, DER_KIND_EC_PRIVATE},
    {"openssh-public-key", no_argument, nullptr, DER_KIND_OPENSSH_PUBLIC},
    {"encrypted-private-key-info", no_argument, nullptr, DER_KIND_ENCRYPTED_PRIVATE_KEY_INFO},
    {"passphrase-file", required_argument, nullptr, 'P'},
    {"base-64", no_argument, nullptr, 'b'},
    {"export", optional_argument, nullptr, OPTION_EXPORT},
    {"comment", required_argument, nullptr, OPTION_COMMENT},
    {nullptr, 0, nullptr, 0},
};

static const char help_text[] =
    "Usage: keyport [OPTION...] [FILE...]\n"
    "Converts RSA, DSA, EC, Ed25519 and X25519 keys to S-expressions in canonical\n"
    "syntax, one per key, written to standard output back to back. Reads the\n"
    "FILEs in order, or standard input.\n"
    "Without a kind option the input is PEM text and each block's label chooses\n"
    "its kind (OPENSSH PRIVATE KEY blocks included); with one, each input is a\n"
    "single raw DER object of that kind.\n"
    "\n"
    "      --private-rsa-key    PKCS#1 RSAPrivateKey\n"
    "      --public-rsa-key     PKCS#1 RSAPublicKey\n"
    "      --private-dsa-key    DSA private key in the OpenSSL layout\n"
    "      --public-key-info    X.509 SubjectPublicKeyInfo\n"
    "      --private-key-info   PKCS#8 PrivateKeyInfo, unencrypted\n"
    "      --private-ec-key     SEC1 ECPrivateKey naming its curve\n"
    "      --openssh-public-key OpenSSH public keys, one per line (authorized_keys)\n"
    "      --encrypted-private-key-info\n"
    "                           PKCS#8 EncryptedPrivateKeyInfo\n"
    "  -b, --base-64            the raw input is base64 text of the DER object\n"
    "  -P, --passphrase-file=FILE\n"
    "                           the passphrase of encrypted keys is FILE's first line\n"
    "      --export[=FORMAT]    the other way: S-expression keys written as pkcs8\n"
    "                           (the default), traditional, der or openssh\n"
    "      --comment=TEXT       with --export=openssh, public key lines end with TEXT\n"
    "      --help               show this help and exit\n"
    "  -V, --version            show the version and exit\n"
    "\n"
    "Encrypted keys (encrypted PKCS#8, PEM with Proc-Type headers, OpenSSH) need a\n"
    "passphrase: from -P FILE, or else asked for once on the terminal.\n"
    "See keyport(1) for the forms written.\n"
    "\n"
    "Report bugs to <bugs@corvane.invalid>.\n";

// Key text passes through the buffers of the streams it is read from and
// written to. Those are these, not the C library's, so that they are wiped
// after each file and when the run ends, however it ends.
alignas(64) static char input_buffer[65536];
alignas(64) static char output_buffer[65536];

static void wipe_stream_buffers() {
  fflush(stdout);
  corvane_wipe(output_buffer, sizeof output_buffer);
  corvane_wipe(input_buffer, sizeof input_buffer);
}

// Standard input and output get the wiped buffers before any use; output
// to a terminal stays line-buffered.
static void own_stream_buffers() {
  setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);
  setvbuf(stdout, output_buffer, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof output_buffer);
  atexit(wipe_stream_buffers);
}

// Opens FILE for reading on the wiped input buffer; null after the message
// when it cannot. The run then ends by returning, so that the keys and
// buffers of the files before are wiped as they go.
static FILE *open_input(const char *name) {
  FILE *stream = fopen(name, "rb");
  if (!stream) {
    werror("Failed to open `%s': %s.\n", name, strerror(errno));
    return nullptr;
  }
  setvbuf(stream, input_buffer, _IOFBF, sizeof input_buffer);
  return stream;
}

static void close_input(FILE *stream) {
  fclose(stream);
  corvane_wipe(input_buffer, sizeof input_buffer);
}

// The exit status of a run whose work is done: output still in the stream's
// buffer may yet fail to reach a full disk or a closed pipe, and a lost key
// must not pass for a converted one.
static int finish_output() {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    werror("Write failed: %s.\n", strerror(errno));
    return 1;
  }
  return 0;
}

// keyport --export: every FILE, or standard input, in order.
static int export_main(export_format format, const char *comment, const char *passphrase_file,
                       int count, char **files) {
  export_run run;
  run.format = format;
  run.comment = comment;
  // Read before any key, so that a file that cannot be read costs nothing.
  passphrase phrase;
  if (passphrase_file) {
    if (!passphrase_read_file(&phrase, passphrase_file)) return 1;
    run.phrase = &phrase;
  }
  int ok = 1;
  if (count == 0) ok = export_file(&run, stdin, "standard input");
  for (int k = 0; ok && k < count; k++) {
    FILE *stream = open_input(files[k]);
    if (!stream) return 1;
    ok = export_file(&run, stream, files[k]);
    close_input(stream);
  }
  ok = ok && export_finish(&run);
  return ok ? finish_output() : 1;
}

int main(int argc, char **argv) {
  hold_standard_descriptors();
  own_stream_buffers();
  der_kind kind = DER_KIND_NONE;
  int base64 = 0;
  export_format format = EXPORT_NONE;
  const char *comment = nullptr;
  const char *passphrase_file = nullptr;
  int c;
  while ((c = getopt_long(argc, argv, "VbP:", keyport_options, nullptr)) != -1) {
    switch (c) {
      case OPTION_HELP:
        printf("%s", help_text);
        return finish_output();
      case 'V':
        printf("keyport (corvane " CORVANE_VERSION ")\n");
        return finish_output();
      case DER_KIND_RSA_PRIVATE:
      case DER_KIND_RSA_PUBLIC:
      case DER_KIND_DSA_PRIVATE:
      case DER_KIND_PUBLIC_KEY_INFO:
      case DER_KIND_PRIVATE_KEY_INFO:
      case DER_KIND_EC_PRIVATE:
      case DER_KIND_OPENSSH_PUBLIC:
      case DER_KIND_ENCRYPTED_PRIVATE_KEY_INFO:
        kind = static_cast<der_kind>(c);
        break;
      case 'b':
        base64 = 1;
        break;
      case OPTION_EXPORT:
        format = optarg ? export_format_of(optarg) : EXPORT_PKCS8;
        if (format == EXPORT_NONE) {
          werror(
              "Unknown export format `%s'; the formats are pkcs8, traditional, der and "
              "openssh.\n",
              optarg);
          return 1;
        }
        break;
      case OPTION_COMMENT:
        comment = optarg;
        break;
      case 'P':
        passphrase_file = optarg;
        break;
      default:  // '?': getopt_long has reported it
        return 1;
    }
  }

  if (format != EXPORT_NONE && (kind != DER_KIND_NONE || base64)) {
    werror("--export reads S-expressions: kind options and -b describe the other direction.\n");
    return 1;
  }
  if (comment && format == EXPORT_NONE) {
    werror("--comment goes with --export.\n");
    return 1;
  }
  if (passphrase_file && format == EXPORT_TRADITIONAL) {
    werror("Legacy PEM encryption is weak: use --export=pkcs8 with -P.\n");
    return 1;
  }
  if (format != EXPORT_NONE)
    return export_main(format, comment, passphrase_file, argc - optind, argv + optind);

  // One passphrase for the whole run, read before any key.
  passphrase phrase;
  if (passphrase_file && !passphrase_read_file(&phrase, passphrase_file)) return 1;
  key_buffer buffer;
  int ok = 1;
  if (optind == argc) {
    ok = convert_file(&buffer, stdin, kind, base64, "standard input", &phrase);
  } else {
    for (int k = optind; ok && k < argc; k++) {
      FILE *stream = open_input(argv[k]);
      if (!stream) return 1;
      ok = convert_file(&buffer, stream, kind, base64, argv[k], &phrase);
      close_input(stream);
    }
  }
  return ok ? finish_output() : 1;
}
