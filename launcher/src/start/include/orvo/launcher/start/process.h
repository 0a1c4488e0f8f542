#pragma once
// Starting programs and waiting for them (Linux: posix_spawn, never a shell),
// and this process's own command-line arguments.
//
// Every child started here:
// - gets its arguments as an argv vector, so no value can inject a command;
// - has a program path made absolute against the launcher's working folder
//   when it holds a "/" (the working-folder change happens before the exec, so
//   a relative path would otherwise be looked up from the new folder); a bare
//   name is searched on the PATH of the launcher's own environment;
// - starts in `working_folder` when one is given, else in the launcher's;
// - gets exactly `environment` ("NAME=value" entries) when given, else the
//   launcher's own environment;
// - inherits the standard streams (0, 1, 2) and no other descriptor, whether or
//   not it was opened with O_CLOEXEC;
// - starts with an empty signal mask and every signal at its default action
//   (the launcher ignores SIGPIPE; a game must not inherit that).

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvo/launcher/errors/io_error.h"

namespace orvo::launcher {

struct ProcessCommand {
  std::filesystem::path program{};                        // with a "/", or a bare name for PATH
  std::string argv0{};                                    // the child's argv[0]; empty: program as given
  std::vector<std::string> arguments{};                   // after argv[0], in order
  std::optional<std::filesystem::path> working_folder{};  // none: inherited
  std::optional<std::vector<std::string>> environment{};  // "NAME=value"; none: inherited
};

// A started child. The destructor neither waits nor kills: a child that is
// never waited for is left running (and reaped by nobody until we exit).
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() = default;

  pid_t id() const { return pid_; }

  // Blocks until the child ends: its exit code, or 128 + the signal number
  // when a signal ended it (never 0 then). A second call gives the same
  // value again. EINTR is retried; any other waitpid failure is returned.
  std::expected<int, IoError> wait();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts the command without waiting. Failure (program missing: ENOENT, a
// file the kernel cannot run: ENOEXEC, a working folder that cannot be
// entered, ...) is the system's error, its text the system's message with no
// path in it.
std::expected<ChildProcess, IoError> spawn_process(const ProcessCommand& command);

// The launcher's own environment as "NAME=value" entries, in order (a copy of
// environ; nothing here calls setenv).
std::vector<std::string> inherited_environment();

// The arguments this process was started with, after the program name, as
// /proc/self/cmdline holds them (the exec'd argv, unchanged by any toolkit
// that removes its own options from argv). Empty when it cannot be read.
std::vector<std::string> original_arguments();

}  // namespace orvo::launcher
