/*
 * Starts the lock-holder helper named at build time by ORVO_LOCK_HOLDER, with pipes on its stdin
 * and stdout. run waits until the helper prints "held\n" and keeps the write end of its input.
 * start passes a folder followed by a program's words; start_updating passes --launcher and a
 * path. release closes that input end and reaps the child. kill sends SIGKILL and reaps. The
 * destructor releases.
 */
#include "orvo/test/lock_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

// Passed to posix_spawn so the holder inherits the test's environment.
extern char** environ;

namespace orvo::testing {
namespace {

// A guard against a holder that hangs before it says anything; never reached
// by a working one, which answers at once.
constexpr int answer_limit_ms = 60'000;

constexpr std::string_view held_line = "held\n";

// Both ends close-on-exec: no other child of the test (a launcher it runs
// next) may keep the holder's input open, or ending it would not end it.
bool make_pipe(int (&fds)[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

// What the holder writes until it says it holds the lock or its output ends.
std::string read_answer(int fd) {
  std::string text;
  pollfd ready{fd, POLLIN, 0};
  while (!text.ends_with(held_line)) {
    // A timeout or poll error returns the text plus a marker that never ends in held_line, so run
    // treats it as failure. EINTR retries.
    const int polled = ::poll(&ready, 1, answer_limit_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return text + "(no answer from orvo-lock-holder)";
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of output or a read error stops reading. The check runs on all text gathered so far, so
    // a "held" line split across reads is still found.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

std::expected<std::unique_ptr<LockHolder>, std::string> LockHolder::start(const std::filesystem::path& folder,
                                                                          const std::vector<std::string>& program) {
  std::vector<std::string> arguments{folder.string()};
  arguments.insert(arguments.end(), program.begin(), program.end());
  return run(arguments);
}

std::expected<std::unique_ptr<LockHolder>, std::string> LockHolder::start_updating(
    const std::filesystem::path& launcher) {
  return run({"--launcher", launcher.string()});
}

std::expected<std::unique_ptr<LockHolder>, std::string> LockHolder::run(const std::vector<std::string>& arguments) {
  int input[2];
  int output[2];
  if (!make_pipe(input)) return std::unexpected("pipe failed");
  if (!make_pipe(output)) {
    ::close(input[0]);
    ::close(input[1]);
    return std::unexpected("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets the input's read end as stdin and the output's write end as stdout. The dup2
  // copies lose close-on-exec, while the originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  const std::string holder_program = ORVO_LOCK_HOLDER;
  std::vector<char*> argv{const_cast<char*>(holder_program.c_str())};
  for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, holder_program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(input[1]);
    ::close(output[0]);
    return std::unexpected(holder_program + ": cannot be started");
  }
  // Built before the answer is read, so a failed start can reap the child through release.
  std::unique_ptr<LockHolder> holder(new LockHolder(pid, input[1]));
  const std::string answer = read_answer(output[0]);
  ::close(output[0]);
  if (!answer.ends_with(held_line)) {
    const int status = holder->release();
    // The status is -1 when the holder did not exit normally.
    return std::unexpected("orvo-lock-holder ended with status " + std::to_string(status) + " (its stderr says why)" +
                           (answer.empty() ? "" : ": " + answer));
  }
  return holder;
}

LockHolder::~LockHolder() { release(); }

// Only the process is ended; the input end stays open until release or the destructor. Once the
// child has been reaped, this does nothing.
void LockHolder::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait();
}

// Can be called again; the second call returns -1, since pid_ is already -1.
int LockHolder::release() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (pid_ <= 0) return -1;
  return wait();
}

int LockHolder::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orvo::testing
