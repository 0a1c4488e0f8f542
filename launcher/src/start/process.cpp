/*
 * Starts a child program with posix_spawn and reaps it later. For each call, SpawnSetup gives the
 * child an empty signal mask and default handling for every signal, and closes every descriptor
 * from 3 upward; it also changes into the working folder when one is given. spawn_process makes
 * relative paths absolute, builds null-terminated argv and envp arrays, and picks posix_spawn or
 * the PATH-searching posix_spawnp. ChildProcess::wait reaps the child once and caches its status
 * as a shell-style exit code. Two helpers read back the launcher's own environment and
 * command-line arguments.
 */
#include "orvo/launcher/start/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "orvo/base/read_file.h"

// The process environment: the default envp for the child and the source that
// inherited_environment copies.
extern char** environ;

namespace orvo::launcher {
namespace {

// Owns the spawn attributes and file actions for one call.
class SpawnSetup {
 public:
  // Each init result is recorded so that the destructor destroys only what was initialised, and so
  // that prepare can fail with ENOMEM instead of using a broken object.
  SpawnSetup() {
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
  }

  // 0 or an errno value.
  int prepare(const std::optional<std::filesystem::path>& folder) {
    if (!actions_ok_ || !attr_ok_) return ENOMEM;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty mask and default handling for all signals keep the child from inheriting signals
    // the launcher blocks or ignores; the flags set below are what make both attributes take
    // effect.
    if (int e = ::posix_spawnattr_setsigmask(&attr_, &none)) return e;
    if (int e = ::posix_spawnattr_setsigdefault(&attr_, &all)) return e;
    if (int e = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) return e;
    if (folder) {
      // The chdir runs in the child before its exec; spawn_process has already made the folder
      // absolute.
      if (int e = ::posix_spawn_file_actions_addchdir_np(&actions_, folder->c_str())) return e;
    }
    // Leaves only stdin, stdout and stderr open in the child.
    return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool actions_ok_ = false;
  bool attr_ok_ = false;
};

// The pointers borrow each string's buffer, so `texts` must outlive the returned array; the
// trailing nullptr is the terminator that exec needs.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

bool has_slash(const std::filesystem::path& program) { return program.native().find('/') != std::string::npos; }

// A relative program path is taken from the launcher's working folder, not
// the child's: the chdir of the file actions runs before the exec.
std::expected<std::filesystem::path, IoError> absolute_program(const std::filesystem::path& program) {
  // A bare name such as "wine" is left for posix_spawnp to find on PATH; only paths like "bin/x"
  // are made absolute.
  if (!has_slash(program) || program.is_absolute()) return program;
  std::error_code error;
  auto absolute = std::filesystem::absolute(program, error);
  if (error) return std::unexpected(io_error_from_code(error));
  return absolute;
}

}  // namespace

// The moved-from object gets pid -1, so its wait fails with ECHILD instead of reaping this child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  pid_ = std::exchange(other.pid_, -1);
  status_ = std::exchange(other.status_, std::nullopt);
  return *this;
}

std::expected<int, IoError> ChildProcess::wait() {
  // After the first reap the pid is gone, so later calls return the cached code without calling
  // waitpid again.
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(io_error_from_errno(ECHILD));
  int raw = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid_, &raw, 0);
    if (got == pid_) break;
    if (got < 0 && errno == EINTR) continue;
    // Any other result is an error: errno when waitpid failed, or ECHILD when it returned a
    // different pid.
    return std::unexpected(io_error_from_errno(got < 0 ? errno : ECHILD));
  }
  if (WIFEXITED(raw)) {
    status_ = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    // A death by signal maps as in a shell: SIGKILL (9) gives 137.
    status_ = 128 + WTERMSIG(raw);
  } else {
    status_ = 128;
  }
  return *status_;
}

std::expected<ChildProcess, IoError> spawn_process(const ProcessCommand& command) {
  auto program = absolute_program(command.program);
  if (!program) return std::unexpected(program.error());

  std::optional<std::filesystem::path> folder;
  if (command.working_folder) {
    std::error_code error;
    folder = std::filesystem::absolute(*command.working_folder, error);
    if (error) return std::unexpected(io_error_from_code(error));
  }

  SpawnSetup setup;
  if (int e = setup.prepare(folder)) return std::unexpected(io_error_from_errno(e));

  std::vector<std::string> argv;
  argv.reserve(command.arguments.size() + 1);
  // With no argv0 given, the program is named as the command gave it, before it was made absolute.
  argv.push_back(command.argv0.empty() ? command.program.string() : command.argv0);
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  auto argv_pointers = pointers(argv);

  std::vector<char*> env_pointers;
  char* const* envp = environ;
  if (command.environment) {
    env_pointers = pointers(*command.environment);
    envp = env_pointers.data();
  }

  pid_t pid = -1;
  // posix_spawnp searches PATH, so it is used only for names without a slash.
  const int e = has_slash(*program)
                    ? ::posix_spawn(&pid, program->c_str(), setup.actions(), setup.attr(), argv_pointers.data(), envp)
                    : ::posix_spawnp(&pid, program->c_str(), setup.actions(), setup.attr(), argv_pointers.data(), envp);
  if (e != 0) return std::unexpected(io_error_from_errno(e));
  return ChildProcess(pid);
}

std::vector<std::string> inherited_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
  return out;
}

std::vector<std::string> original_arguments() {
  // The file holds NUL-separated arguments, and the first one (the program) is dropped:
  // "game\0-x\0" gives {"-x"}. The final NUL leaves `rest` empty, so no extra empty argument is
  // added.
  auto bytes = base::read_file("/proc/self/cmdline");
  if (!bytes) return {};
  std::vector<std::string> out;
  std::string_view rest = *bytes;
  bool first = true;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    const auto word = rest.substr(0, end);
    if (!first) out.emplace_back(word);
    first = false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace orvo::launcher
