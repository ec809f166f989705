// SPDX-License-Identifier: MIT
#include "tests/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Forks a child for a test, feeds its standard input and collects what it writes and how it ends.
// run_tool and run_child_impl each hand run a closure, one that execs a built tool and one that
// calls a function. run makes three pipes, lets child_setup wire the child's descriptors and
// limits, then pumps the pipes from a single poll loop and reaps the child into an Outcome. Status
// 125 marks a failed setup step, 127 a failed exec. The printer below renders an Outcome with
// unprintable bytes escaped.
std::ostream &operator<<(std::ostream &os, const Outcome &o) {
  auto quote = [](const std::string &s) {
    std::string r;
    for (unsigned char c : s) {
      if (c == '\n') {
        r += "\\n";
      } else if (c < 0x20 || c >= 0x7f) {
        char b[8];
        snprintf(b, sizeof b, "\\x%02x", c);
        r += b;
      } else {
        r += static_cast<char>(c);
      }
    }
    return r;
  };
  // Cut before quoting, so 400 counts raw bytes and an escape such as \x1b is never split.
  std::string out = o.out.size() > 400 ? o.out.substr(0, 400) + "..." : o.out;
  return os << "{status " << o.status << ", out \"" << quote(out) << "\", err \"" << quote(o.err)
            << "\"}";
}

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

bool reports_exhaustion(const std::string &err) {
  const std::string message = "Virtual memory exhausted.\n";
  // The leading newline makes the message start a line of its own after the sanitizer's text; in a
  // plain build any extra byte fails.
  return sanitized_build() ? err.ends_with("\n" + message) : err == message;
}

std::string tool_path(const std::string &tool) {
  return std::string(TOOL_BIN_DIR) + "/" + tool;
}

std::string data_path(const std::string &name) {
  return std::string(TEST_DATA_DIR) + "/" + name;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

static void set_nonblock(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Sets up the child's standard streams; only async-signal-safe calls.
static void child_setup(int in_fd, int out_fd, int err_fd, const RunOptions &options) {
  if (options.stdin_path.empty()) {
    dup2(in_fd, 0);
  } else {
    // Opened before the chdir below, so a relative path is resolved against the parent's
    // directory.
    int fd = open(options.stdin_path.c_str(), O_RDONLY);
    if (fd < 0) _exit(125);
    dup2(fd, 0);
    close(fd);
  }
  switch (options.stdout_mode) {
    case StdoutMode::Pipe:
      dup2(out_fd, 1);
      break;
    case StdoutMode::Closed:
      close(1);
      break;
    case StdoutMode::DevFull: {
      int fd = open("/dev/full", O_WRONLY);
      if (fd < 0) _exit(125);
      dup2(fd, 1);
      close(fd);
      break;
    }
    case StdoutMode::File: {
      int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0) _exit(125);
      dup2(fd, 1);
      close(fd);
      break;
    }
  }
  dup2(err_fd, 2);
  // Both dispositions survive exec, and setting the default explicitly undoes an ignored SIGPIPE
  // inherited from the parent.
  signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
  if (options.no_terminal && setsid() < 0) _exit(125);
  if (options.unprivileged && geteuid() == 0) {
    const uid_t nobody = 65534;
    // Groups and gid go first, since after setuid the process no longer has the privilege to
    // change them.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(125);
  }
  if (options.address_space_limit && !sanitized_build()) {
    struct rlimit rl = {static_cast<rlim_t>(options.address_space_limit),
                        static_cast<rlim_t>(options.address_space_limit)};
    setrlimit(RLIMIT_AS, &rl);
  }
}

static Outcome run(const std::function<void()> &in_child, const std::string &input,
                   const RunOptions &options) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) abort();
  // Text still buffered at the fork would exist in both processes, and run_child_impl's flush
  // would add it to the captured output.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    // While the child held this write end it would never see end of file on its own input.
    close(in[1]);
    close(out[0]);
    close(err[0]);
    child_setup(in[0], out[1], err[1], options);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_child();
    _exit(126);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The parent must not die of a reader that stops early.
  struct sigaction ign = {}, old = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old);
  // POLLOUT promises only some room; a blocking write of a large input could stall while the child
  // is itself blocked on a full output pipe, and neither would move.
  set_nonblock(in[1]);
  Outcome o;
  size_t written = 0;
  bool in_open = true, out_open = true, err_open = true;
  if (!options.stdin_path.empty() || input.empty()) {
    close(in[1]);
    in_open = false;
  }
  while (in_open || out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    int in_i = -1, out_i = -1, err_i = -1;
    if (in_open) fds[in_i = n++] = {in[1], POLLOUT, 0};
    if (out_open) fds[out_i = n++] = {out[0], POLLIN, 0};
    if (err_open) fds[err_i = n++] = {err[0], POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      abort();
    }
    if (in_i >= 0 && fds[in_i].revents) {
      ssize_t w = write(in[1], input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if ((w < 0 && errno != EAGAIN) || written == input.size()) {
        close(in[1]);
        in_open = false;
      }
    }
    char buf[65536];
    if (out_i >= 0 && fds[out_i].revents) {
      ssize_t r = read(out[0], buf, sizeof buf);
      if (r > 0) {
        size_t n = static_cast<size_t>(r);
        // With a limit of 10 and 7 bytes held, a read of 4096 adds 3. The pipe is closed once the
        // limit is reached, so the subtraction cannot wrap.
        if (options.stdout_limit) n = std::min(n, options.stdout_limit - o.out.size());
        o.out.append(buf, n);
      }
      if ((r > 0 && options.stdout_limit && o.out.size() == options.stdout_limit) ||
          (r <= 0 && (r == 0 || errno != EAGAIN))) {
        close(out[0]);
        out_open = false;
      }
    }
    if (err_i >= 0 && fds[err_i].revents) {
      ssize_t r = read(err[0], buf, sizeof buf);
      if (r > 0) {
        o.err.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EAGAIN) {
        close(err[0]);
        err_open = false;
      }
    }
  }
  int status = 0;
  while (wait4(pid, &status, 0, options.usage) < 0 && errno == EINTR) {
  }
  sigaction(SIGPIPE, &old, nullptr);
  if (WIFEXITED(status)) {
    o.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    o.status = 128 + WTERMSIG(status);
  }
  return o;
}

void exec_tool(const std::string &tool, const std::vector<std::string> &args) {
  std::vector<std::string> argv_s = {tool};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(tool_path(tool).c_str(), argv.data());
  _exit(127);
}

Outcome run_tool(const std::string &tool, const std::vector<std::string> &args,
                 const std::string &input, const RunOptions &options) {
  // Everything that allocates is built before the fork, leaving the child's closure only execv and
  // _exit to call.
  std::string path = tool_path(tool);
  std::vector<std::string> argv_s;
  argv_s.push_back(tool);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run(
      [&] {
        execv(path.c_str(), argv.data());
        _exit(127);
      },
      input, options);
}

Outcome run_child_impl(const std::function<int()> &body, const std::string &input,
                       const RunOptions &options) {
  return run(
      [&] {
        int r = body();
        fflush(stdout);
        fflush(stderr);
        // _exit skips the atexit handlers and static destructors inherited from the test program,
        // hence the explicit flushes; only the low eight bits of r arrive, so 256 reads as 0.
        _exit(r);
      },
      input, options);
}

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so the template has to be a writable string, which then
  // becomes the path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) abort();
  path = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string TempDir::write(const std::string &name, const std::string &contents) const {
  std::string p = file(name);
  std::ofstream f(p, std::ios::binary);
  f << contents;
  return p;
}
