/*
 * Starts a copy of the built launcher, or of another program, as a child with posix_spawn. It
 * feeds the child's stdin through one pipe and collects its stdout and stderr through two more,
 * under one deadline, then reaps it and records its exit status. The child's environment is built
 * from scratch: PATH and HOME from this process, then the sanitizer options, then the test's own
 * entries, in that order. After the child ends, stderr is split into parsed log lines and other
 * lines, and the current test fails if a sanitizer report or the sanitizers' exit status shows up.
 * The LauncherRun helpers then filter the parsed lines by level, target or text.
 */
#include "launcher_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

extern char** environ;

namespace orvo::app::testing {
namespace {

// Bounds the whole drain of one run; once it passes, the child is sent SIGKILL and the run is
// marked timed_out.
constexpr auto time_limit = std::chrono::seconds(120);

// Both ends get O_CLOEXEC, so a spawned child keeps only the copies dup2'd onto 0, 1 and 2 (dup2
// clears the flag on the new descriptor). A failed pipe2 aborts the whole test binary. The ends
// are closed only through close_fd by the caller.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read = fds[0];
    write = fds[1];
  }
};

// Resetting fd to -1 makes a second call do nothing, so the error path in run_program can close
// every end without tracking which are already closed.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Loops because write may take only part of the bytes, for example when a pipe buffer is full.
// EINTR retries; any other failure or a zero-byte write gives up and leaves the rest unsent.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the child stopped reading
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads both streams to their ends or until the time limit.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  // The deadline is fixed once and each poll waits only the time left, so a child that keeps
  // writing a little still ends the drain at 120 seconds.
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  // Index 0 is stdout and index 1 stderr, matching sinks. A finished stream's fd becomes -1, which
  // poll skips, and open counts the streams still awaited.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A timeout returns 0 and any error other than EINTR returns -1; both end the drain as a
    // failure.
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP also sets revents, so the end of a stream is seen here and the following read
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Zero is end of stream. A read error other than EINTR is treated the same way, so that
      // stream is dropped rather than polled again.
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    }
  }
  return true;
}

}  // namespace

// Keeps the order the lines had in stderr. Levels are stored trimmed, so "INFO" matches but "INFO
// " does not.
std::vector<std::string> LauncherRun::texts(std::string_view level) const {
  std::vector<std::string> result;
  for (const LogLine& line : lines) {
    if (line.level == level) result.push_back(line.text);
  }
  return result;
}

// Also requires an exact match on the target, the text between the level and the closing bracket.
std::vector<std::string> LauncherRun::texts(std::string_view level, std::string_view target) const {
  std::vector<std::string> result;
  for (const LogLine& line : lines) {
    if (line.level == level && line.target == target) result.push_back(line.text);
  }
  return result;
}

// The text must match whole, not as a substring.
bool LauncherRun::has(std::string_view level, std::string_view text) const {
  for (const LogLine& line : lines) {
    if (line.level == level && line.text == text) return true;
  }
  return false;
}

std::filesystem::path built_launcher() { return ORVO_LAUNCHER_PROGRAM; }

void parse_log_lines(LauncherRun& run) {
  // The level is padded to five characters and the target holds no ']'. For example, a header
  // ending "WARN  net]" followed by " slow" gives level "WARN" after trimming, target "net" and
  // text "slow"; the target may be empty.
  static const std::regex pattern(
      R"(^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) (TRACE|DEBUG|INFO |WARN |ERROR) ([^\]]*)\] (.*)$)");
  std::istringstream lines(run.err);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_match(line, match, pattern)) {
      std::string level = match[2].str();
      while (!level.empty() && level.back() == ' ') level.pop_back();
      run.lines.push_back({match[1].str(), level, match[3].str(), match[4].str()});
    } else {
      // Any line that fails the pattern, including a blank one, is kept here in its original
      // order.
      run.other_lines.push_back(line);
    }
  }
}

// Always copies from this build's own program; launcher only names where that copy lives and runs.
LauncherRun run_launcher(const std::filesystem::path& launcher, const std::vector<std::string>& args,
                         const EnvList& env, std::string_view input) {
  return run_program(built_launcher(), launcher, args, env, input);
}

LauncherRun run_program(const std::filesystem::path& program, const std::filesystem::path& launcher,
                        const std::vector<std::string>& args, const EnvList& env, std::string_view input) {
  LauncherRun run;
  // A file already at launcher is run unchanged, even if it is not a copy of program.
  if (!std::filesystem::exists(launcher)) {
    std::filesystem::create_directories(launcher.parent_path());
    std::filesystem::copy_file(program, launcher);
  }
  // argv[0] is the copy's full path, which posix_spawn also uses as the file to run, because it
  // does not search PATH.
  std::vector<std::string> words{launcher.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> entries;
  // Only PATH and HOME pass through from this process's environment, and only when they are set.
  for (const char* name : {"PATH", "HOME"}) {
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  for (std::string& entry : sanitizer_environment()) entries.push_back(std::move(entry));
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> argv;
  // argv and envp point into words and entries, so those vectors must not change until posix_spawn
  // returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // The child gets in.read, out.write and err.write as its 0, 1 and 2; the parent keeps in.write,
  // out.read and err.read.
  Pipe in;
  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  // The test binary ignores SIGPIPE; the launcher must start as from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without this flag the sigdefault set would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its copies of the child's ends. Otherwise out.read and err.read never
  // reach end of stream, since a write end stays open here, and the child never sees the end of
  // stdin.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  // posix_spawn returns the error number instead of setting errno, hence strerror(spawned); run
  // keeps status -1.
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    return run;
  }
  // All input is written and stdin closed before any output is read, so the child sees end of
  // input right after it.
  write_all(in.write, input);
  close_fd(in.write);
  // On timeout the drain is not resumed; out and err keep only what arrived before the deadline.
  if (!drain(out.read, err.read, run.out, run.err)) {
    run.timed_out = true;
    ::kill(pid, SIGKILL);
    ADD_FAILURE() << "the launcher did not end within the time limit";
  }
  close_fd(out.read);
  close_fd(err.read);
  int status = 0;
  // Reaps the child in every case, including after SIGKILL, retrying on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGKILL (signal 9) gets status 137; a normal exit keeps its own code from 0
  // to 255.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Parsing also runs after a timeout. The sanitizer check searches stderr only, not stdout.
  parse_log_lines(run);
  expect_no_sanitizer_report(run.status, run.err);
  return run;
}

std::vector<std::string> sanitizer_environment() {
  // The test's own settings first, so a test build reports as it does in
  // CTest; the later setting of a flag wins.
  const std::string status = "exitcode=" + std::to_string(sanitizer_exit_status);
  const std::pair<const char*, std::string> added[] = {
      {"ASAN_OPTIONS", status},
      {"UBSAN_OPTIONS", status + ":halt_on_error=1:print_stacktrace=1"},
      {"LSAN_OPTIONS", status},
  };
  std::vector<std::string> entries;
  for (const auto& [name, own] : added) {
    std::string value;
    // For example, an inherited ASAN_OPTIONS of "detect_leaks=0" gives
    // "ASAN_OPTIONS=detect_leaks=0:exitcode=86". When the variable is unset or empty, only this
    // test's flags follow the '='.
    if (const char* inherited = std::getenv(name); inherited != nullptr && *inherited != '\0') {
      value = std::string(inherited) + ":";
    }
    entries.push_back(std::string(name) + "=" + value + own);
  }
  return entries;
}

void expect_no_sanitizer_report(int status, std::string_view output) {
  static constexpr std::string_view reports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                                 "runtime error: ", "SUMMARY: UndefinedBehaviorSanitizer",
                                                 "SUMMARY: AddressSanitizer"};
  // Uses EXPECT rather than ASSERT, so every marker and the status are checked and each hit prints
  // the whole output.
  for (const std::string_view report : reports) {
    EXPECT_EQ(output.find(report), std::string_view::npos) << "a sanitizer report:\n" << output;
  }
  // A status of 86 fails the test even when none of the markers appear in output.
  EXPECT_NE(status, sanitizer_exit_status) << "the sanitizers' own exit status:\n" << output;
}

}  // namespace orvo::app::testing
