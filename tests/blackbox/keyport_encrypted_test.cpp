// SPDX-License-Identifier: MIT
// keyport on passphrase-protected keys, run as a program: the fixtures of
// tests/data/keys/encrypted/make_encrypted_keys.sh, each expected to give
// its unencrypted key's S-expression; where the passphrase comes from; and
// the refusals, each a line naming the input.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/unit/der_bytes.h"

using namespace std::string_literals;

namespace {

std::string fixture(const std::string &name) {
  return data_path("keys/encrypted/" + name);
}

const std::string kPassphrase = "corvane test passphrase";

std::string sexp_of(const std::string &name) {
  return read_file(fixture(name.substr(0, name.rfind('.')) + ".sexp"));
}

Outcome keyport(const std::vector<std::string> &args, const std::string &input = "") {
  RunOptions options;
  options.no_terminal = true;
  return run_tool("keyport", args, input, options);
}

// The line after a message about an input's content: where it is, here
// the first PEM block at line 1, or a DER input as a whole.
std::string in_first_block(const std::string &name) {
  return "keyport: in " + name + ", block 1 at line 1\n";
}
std::string in_der(const std::string &name) {
  return "keyport: in " + name + "\n";
}

// A passphrase file in a scratch directory.
struct PassFile {
  TempDir dir;
  std::string path = dir.path + "/pass";
  explicit PassFile(const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
};

}  // namespace

// Every container, cipher and derivation, from every writer.
TEST(KeyportEncrypted, EveryFixtureGivesTheUnencryptedKey) {
  int seen = 0;
  const std::string pass = fixture("passphrase.txt");
  for (const auto &entry : std::filesystem::directory_iterator(fixture(""))) {
    std::string path = entry.path().string(), name = entry.path().filename().string();
    std::string ext = entry.path().extension().string();
    if (ext != ".pem" && ext != ".der") continue;
    seen++;
    if (ext == ".pem") {
      EXPECT_EQ(keyport({"-P", pass, path}), (Outcome{sexp_of(name), "", 0})) << name;
    } else {
      EXPECT_EQ(keyport({"--encrypted-private-key-info", "--passphrase-file=" + pass, path}),
                (Outcome{sexp_of(name), "", 0}))
          << name;
    }
  }
  EXPECT_GT(seen, 30);
}

// The passphrase is the file's first line without its line end; a pipe
// and /dev/stdin serve as the file.
TEST(KeyportEncrypted, PassphraseFileForms) {
  const std::string key = fixture("p8-aes128-sha1-rsa.pem"),
                    want = sexp_of("p8-aes128-sha1-rsa.pem");
  for (const std::string &text :
       {kPassphrase + "\n", kPassphrase + "\r\n", kPassphrase, kPassphrase + "\nsecond line\n"}) {
    PassFile file(text);
    EXPECT_EQ(keyport({"-P", file.path, key}), (Outcome{want, "", 0})) << text;
  }
  EXPECT_EQ(keyport({"-P", "/dev/stdin", key}, kPassphrase + "\n"), (Outcome{want, "", 0}));
  // Blanks are part of the passphrase.
  PassFile spaced(kPassphrase + " \n");
  EXPECT_EQ(
      keyport({"-P", spaced.path, key}),
      (Outcome{"", key + ": Wrong passphrase, or the key is damaged.\n" + in_first_block(key), 1}));
  EXPECT_EQ(keyport({"-P", "/nonexistent/pass", key}),
            (Outcome{"", "Failed to open `/nonexistent/pass': No such file or directory.\n", 1}));
}

// A wrong passphrase ends the run at that key, after the keys before it.
TEST(KeyportEncrypted, WrongPassphraseStopsAtItsKey) {
  PassFile wrong("not it\n");
  const std::string plain = data_path("keys/curves/ec-p256-pkcs8.pem");
  const std::string plain_sexp = read_file(data_path("keys/curves/ec-p256-pkcs8.sexp"));
  for (const char *name : {"p8-scrypt-aes256-rsa.pem", "legacy-aes256-ec.pem",
                           "ssh-chacha20-poly1305-ec.pem", "ssh-aes192-cbc-rsa.pem"}) {
    EXPECT_EQ(keyport({"-P", wrong.path, plain, fixture(name), plain}),
              (Outcome{plain_sexp,
                       fixture(name) + ": Wrong passphrase, or the key is damaged.\n" +
                           in_first_block(fixture(name)),
                       1}))
        << name;
  }
  // Standard input is named so.
  EXPECT_EQ(keyport({"-P", wrong.path}, read_file(fixture("legacy-des3-rsa.pem"))),
            (Outcome{"",
                     "standard input: Wrong passphrase, or the key is damaged.\n" +
                         in_first_block("standard input"),
                     1}));
}

// Without -P and without a terminal the key cannot be read.
TEST(KeyportEncrypted, NoTerminalNoPassphrase) {
  for (const char *name :
       {"p8-aes256-sha256-ec.pem", "legacy-aes128-rsa.pem", "ssh-aes256-ctr-ec.pem"})
    EXPECT_EQ(keyport({fixture(name)}),
              (Outcome{"",
                       fixture(name) +
                           ": The key is encrypted; give its passphrase with --passphrase-file.\n" +
                           in_first_block(fixture(name)),
                       1}))
        << name;
}

// Refusals of the legacy headers, each its own line.
TEST(KeyportEncrypted, LegacyHeaderRefusals) {
  std::string pem = read_file(fixture("legacy-aes128-rsa.pem"));
  auto with = [&](const std::string &from, const std::string &to) {
    std::string text = pem;
    text.replace(text.find(from), from.size(), to);
    return keyport({"-P", fixture("passphrase.txt")}, text);
  };
  EXPECT_EQ(with("4,ENCRYPTED", "4,MIC-ONLY"),
            (Outcome{"",
                     "standard input: Unsupported Proc-Type `4,MIC-ONLY'.\n" +
                         in_first_block("standard input"),
                     1}));
  EXPECT_EQ(
      with("AES-128-CBC", "BF-CBC"),
      (Outcome{"",
               "standard input: Unsupported cipher `BF-CBC'.\n" + in_first_block("standard input"),
               1}));
  EXPECT_EQ(
      with("DEK-Info:", "DEK-Inf:"),
      (Outcome{"", "standard input: Invalid DEK-Info header.\n" + in_first_block("standard input"),
               1}));
  std::string relabelled = pem;
  for (size_t at; (at = relabelled.find("RSA PRIVATE KEY")) != std::string::npos;)
    relabelled.replace(at, 15, "PRIVATE KEY");
  EXPECT_EQ(keyport({"-P", fixture("passphrase.txt")}, relabelled),
            (Outcome{"",
                     "standard input: Only RSA, DSA and EC PRIVATE KEY blocks are encrypted with "
                     "Proc-Type headers.\n" +
                         in_first_block("standard input"),
                     1}));
}

// Unsupported schemes and work beyond the bounds, refused before any work.
TEST(KeyportEncrypted, SchemeRefusalsNameTheInput) {
  const std::string salt = tlv(0x04, "saltsalt"), data = tlv(0x04, std::string(16, 'x'));
  const std::string pbes2 = der_oid("2a864886f70d01050d"), pbkdf2 = der_oid("2a864886f70d01050c");
  auto with_pbkdf2 = [&](const std::string &iterations) {
    return der_seq({der_seq({pbes2, der_seq({der_seq({pbkdf2, der_seq({salt, iterations})}),
                                             der_seq({der_oid("608648016503040102"),
                                                      tlv(0x04, std::string(16, 'i'))})})}),
                    data});
  };
  const std::pair<std::string, std::string> cases[] = {
      {der_seq({der_seq({der_oid("2a864886f70d010c0106")}), data}),
       "Unsupported encryption `1.2.840.113549.1.12.1.6'."},
      {with_pbkdf2(der_int("00989681")),  // 10,000,001
       "The key asks for more work to decrypt than keyport allows."},
  };
  for (const auto &[der, message] : cases) {
    EXPECT_EQ(keyport({"--encrypted-private-key-info", "-P", fixture("passphrase.txt")}, der),
              (Outcome{"", "standard input: " + message + "\n" + in_der("standard input"), 1}));
    // The scheme is judged before a passphrase is wanted.
    EXPECT_EQ(keyport({"--encrypted-private-key-info"}, der),
              (Outcome{"", "standard input: " + message + "\n" + in_der("standard input"), 1}));
  }
  // At the bound the key is read (and here found damaged).
  EXPECT_EQ(keyport({"--encrypted-private-key-info", "-P", fixture("passphrase.txt")},
                    with_pbkdf2(der_int("01"))),
            (Outcome{"",
                     "standard input: Wrong passphrase, or the key is damaged.\n" +
                         in_der("standard input"),
                     1}));
}

namespace {

// Reads from the terminal's master side until `want` has come or the child
// has gone quiet for two seconds.
std::string read_until(int fd, const std::string &want) {
  std::string got;
  while (got.find(want) == std::string::npos) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char chunk[512];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, n);
  }
  return got;
}

struct PtyRun {
  int master = -1;
  pid_t pid = -1;
  PtyRun(const std::vector<std::string> &args) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) exec_tool("keyport", args);
  }
  ~PtyRun() {
    if (master >= 0) close(master);
  }
  bool echo() const {
    struct termios t;
    return tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO);
  }
  int wait_status() const {
    int status;
    waitpid(pid, &status, 0);
    return status;
  }
};

}  // namespace

// The prompt on a terminal: its text, no echo, the terminal restored, and
// one passphrase for both encrypted keys.
TEST(KeyportEncrypted, PromptOnTerminal) {
  const std::string a = fixture("legacy-des3-ec.pem"), b = fixture("ssh-aes128-ctr-rsa.pem");
  PtyRun run({a, b});
  ASSERT_GT(run.pid, 0);
  std::string prompt = read_until(run.master, ": ");
  EXPECT_EQ(prompt, "Enter passphrase for " + a + ": ");
  EXPECT_FALSE(run.echo());
  std::string line = kPassphrase + "\n";
  ASSERT_EQ(write(run.master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::string rest = read_until(run.master, "\x01\x02\x03\x04never");
  int status = run.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(rest.find(kPassphrase), std::string::npos);
  EXPECT_EQ(rest.find("Enter passphrase"), std::string::npos);
  // The terminal turns LF into CR LF, and the keys are binary: look for both keys' heads.
  EXPECT_NE(rest.find("(11:private-key(3:ecc"), std::string::npos);
  EXPECT_NE(rest.find("(11:private-key(9:rsa-pkcs1"), std::string::npos);
  EXPECT_TRUE(run.echo());
}

// A signal while the passphrase is read still gives the terminal back.
TEST(KeyportEncrypted, PromptRestoresTerminalOnSignal) {
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    PtyRun run({fixture("p8-aes256-sha512-x25519.pem")});
    ASSERT_GT(run.pid, 0);
    read_until(run.master, ": ");
    EXPECT_FALSE(run.echo());
    kill(run.pid, signo);
    int status = run.wait_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << signo;
    // SIGHUP takes the terminal away; the others leave it to look at.
    if (signo != SIGHUP) {
      EXPECT_TRUE(run.echo()) << signo;
    }
  }
}
