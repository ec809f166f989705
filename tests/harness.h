// SPDX-License-Identifier: MIT
// Black-box test harness: runs a built tool (or a function, in a forked
// child) with given arguments and standard input, and captures standard
// output, standard error and the exit status exactly.
#ifndef TESTS_HARNESS_H
#define TESTS_HARNESS_H

#include <sys/resource.h>

#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

struct Outcome {
  std::string out;
  std::string err;
  // Exit status when the process exited; 128 + signal number when a signal
  // ended it (as a shell reports it).
  int status = -1;

  bool operator==(const Outcome &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Outcome &o);

enum class StdoutMode {
  Pipe,     // captured into Outcome::out
  Closed,   // file descriptor 1 closed
  DevFull,  // /dev/full: every write fails with ENOSPC
  File,     // appended to RunOptions::stdout_path
};

struct RunOptions {
  StdoutMode stdout_mode = StdoutMode::Pipe;
  std::string stdout_path;  // for StdoutMode::File
  std::string stdin_path;   // when set, standard input is this file instead of `input`
  bool ignore_sigpipe = false;
  std::string cwd;               // run in this directory when set
  long address_space_limit = 0;  // RLIMIT_AS in bytes when nonzero (not under ASan)
  // With StdoutMode::Pipe, when nonzero: keep only the first this many bytes
  // of standard output, then close the pipe (the child's next write meets a
  // broken pipe). For tools that never end by themselves.
  size_t stdout_limit = 0;
  // When set, receives the child's resource usage. Its peak resident set
  // (ru_maxrss, KiB) also counts the memory the child inherited at fork, so
  // a caller that measures keeps its own memory small (large inputs in files).
  struct rusage *usage = nullptr;
  // When the tests run as root, the child runs as the unprivileged user
  // nobody, so that file permissions apply to it.
  bool unprivileged = false;
  // When set, the child starts a session of its own, so that it has no
  // controlling terminal (/dev/tty does not open).
  bool no_terminal = false;
};

// True when built with AddressSanitizer: address-space limits then cannot be
// applied (the sanitizer reserves a huge shadow), so RunOptions ignores them.
bool sanitized_build();

// True when `err` is the tools' report of exhausted memory: exactly
// "Virtual memory exhausted.\n", after the allocator's own announcement of
// the failed request in a sanitized build.
bool reports_exhaustion(const std::string &err);

// Full path of a built tool.
std::string tool_path(const std::string &tool);
// Full path of a fixture under tests/data.
std::string data_path(const std::string &name);
// The bytes of a file.
std::string read_file(const std::string &path);

// Replaces the calling (forked) process with a built tool run with `args`;
// exits with status 127 if that fails.
[[noreturn]] void exec_tool(const std::string &tool, const std::vector<std::string> &args);

Outcome run_tool(const std::string &tool, const std::vector<std::string> &args,
                 const std::string &input = "", const RunOptions &options = {});

Outcome run_child_impl(const std::function<int()> &body, const std::string &input,
                       const RunOptions &options);

// Runs `body` in a forked child with the given standard input; the child
// exits with body's result (0 for a body returning nothing) after flushing
// standard output, or earlier, when body ends the process itself, as die does.
template <class F>
Outcome run_child(F &&body, const std::string &input = "", const RunOptions &options = {}) {
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    return run_child_impl(
        [&] {
          body();
          return 0;
        },
        input, options);
  } else {
    return run_child_impl([&] { return static_cast<int>(body()); }, input, options);
  }
}

// A directory under the system's temporary directory, removed with its
// contents when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string file(const std::string &name) const { return path + "/" + name; }
  // Writes `contents` to file(name) and returns its path.
  std::string write(const std::string &name, const std::string &contents) const;
};

#endif
