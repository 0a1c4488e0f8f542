// The password prompt on a real terminal: hidden while typed, echo back
// afterwards, also when a signal ends the launcher at the prompt.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher_run.h"
#include "realm_fixture.h"

namespace orvo::app::testing {
namespace {

// The launcher on the slave side of a pseudo-terminal.
class PtyLauncher {
 public:
  // Every argv and envp string is built into the members before the fork, and the child only uses
  // the prepared pointer arrays. The child gets only PATH and HOME from this process, the
  // sanitizer entries and ORVO_LOG_STYLE=never, so its output does not depend on the caller's log
  // settings.
  PtyLauncher(const std::filesystem::path& launcher, const std::vector<std::string>& args) {
    words_.push_back(launcher.string());
    words_.insert(words_.end(), args.begin(), args.end());
    for (const char* name : {"PATH", "HOME"}) {
      if (const char* value = std::getenv(name)) entries_.push_back(std::string(name) + "=" + value);
    }
    for (std::string& entry : sanitizer_environment()) entries_.push_back(std::move(entry));
    entries_.push_back("ORVO_LOG_STYLE=never");
    std::vector<char*> argv;
    // These pointers point into `words_` and `entries_`, so neither vector may change between here
    // and the execve.
    for (std::string& word : words_) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : entries_) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Everything the child needs is made before the fork.
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    // In the child, a failed execve ends it with status 127 through _exit, so the test's own
    // handlers and teardown never run there. If forkpty fails, `pid_` is -1 and started() is
    // false.
    if (pid_ == 0) {
      // A shell that runs the tests in the background ignores SIGINT and
      // SIGQUIT, and exec keeps what is ignored or blocked: the program must
      // meet the signals as a terminal sends them.
      for (const int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // SIGQUIT's default action dumps core; the test wants none.
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  // A child that was never reaped is killed and reaped, so a failed ASSERT leaves no launcher
  // running. That wait also checks its output for a sanitizer report.
  ~PtyLauncher() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Reads until `text` has been seen (true) or the terminal closed or the
  // time limit passed (false).
  bool read_until(std::string_view text) {
    // The 60 seconds hold for the whole call, not for each read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen_.find(text) == std::string::npos) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }
  // Reads until the slave side closes (the launcher has ended) or 60 seconds pass.
  void read_to_end() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_some(deadline)) {
    }
  }
  void type(std::string_view text) {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Reads the terminal settings through the master, so it shows what the launcher set on its side.
  // A failed tcgetattr reads as echo off.
  bool echo_on() const {
    termios settings{};
    if (::tcgetattr(master_, &settings) != 0) return false;
    return (settings.c_lflag & ECHO) != 0;
  }
  int wait() {
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    // A child ended by a signal is passed to the sanitizer check as -1.
    expect_no_sanitizer_report(WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen_);
    return status;
  }
  pid_t pid() const { return pid_; }
  const std::string& seen() const { return seen_; }

 private:
  // Returns true while reading on is worthwhile: after data, or after a poll or read cut short by
  // a signal. It returns false on timeout, on another poll error, on end of file or EIO. For
  // example, with 250 ms left, poll waits at most 250 ms.
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{master_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    // Zero ready descriptors means the time ran out.
    if (ready <= 0) return ready < 0 && errno == EINTR;
    char buffer[1024];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && errno == EINTR;  // EIO: the slave side closed
    seen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  std::vector<std::string> words_;
  std::vector<std::string> entries_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string seen_;
};

class PtyPrompt : public RealmFixture {
 protected:
  void SetUp() override { start_realm(); }
  std::vector<std::string> args(std::vector<std::string> command) const {
    std::vector<std::string> all = {"--config", realm_->realm_toml_path().string(),
                                    "--trust",  realm_->ca_pem_path().string(),
                                    "--client", (dir_ / "client").string()};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  // Each call copies the built launcher into a new folder, bin-1/OrvoLauncher, then
  // bin-2/OrvoLauncher and so on, so no run reuses an earlier run's launcher file.
  std::filesystem::path launcher() {
    const auto path = dir_ / ("bin-" + std::to_string(++runs_)) / "OrvoLauncher";
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(built_launcher(), path);
    return path;
  }

  int runs_ = 0;
};

TEST_F(PtyPrompt, ATypedPasswordIsNotEchoedAndSignsIn) {
  PtyLauncher pty(launcher(), args({"register", "--account", "pt", "--email", "pt@example.invalid"}));
  ASSERT_TRUE(pty.started());
  // On failure the text seen so far is printed.
  ASSERT_TRUE(pty.read_until("password: ")) << pty.seen();
  EXPECT_FALSE(pty.echo_on());
  pty.type("hunter2\n");
  pty.read_to_end();
  const int status = pty.wait();
  ASSERT_TRUE(WIFEXITED(status)) << pty.seen();
  EXPECT_EQ(WEXITSTATUS(status), 0) << pty.seen();
  // The typed characters must never appear in the terminal output.
  EXPECT_EQ(pty.seen().find("hunter2"), std::string::npos) << pty.seen();
  // The terminal turns the launcher's line end into "\r\n", and the next log line begins right
  // after it with its '['.
  EXPECT_NE(pty.seen().find("password: \r\n["), std::string::npos) << pty.seen();
  EXPECT_NE(pty.seen().find("account 'pt' made"), std::string::npos) << pty.seen();
  EXPECT_TRUE(pty.echo_on());

  // Signing in with the same password through ORVO_PASSWORD shows that the account was made with
  // the typed one.
  const auto played = run_launcher(launcher(), args({"play", "--account", "pt", "--avatar", "Pt", "--runner", "sh"}),
                                   {{"ORVO_PASSWORD", "hunter2"}});
  EXPECT_EQ(played.status, 0) << played.err;
}

TEST_F(PtyPrompt, CtrlDAtThePromptIsNoPassword) {
  PtyLauncher pty(launcher(), args({"register", "--account", "cd", "--email", "cd@example.invalid"}));
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.read_until("password: ")) << pty.seen();
  // Ctrl-D on an empty line is the end of input for the launcher.
  pty.type("\x04");
  pty.read_to_end();
  const int status = pty.wait();
  ASSERT_TRUE(WIFEXITED(status)) << pty.seen();
  EXPECT_EQ(WEXITSTATUS(status), 1) << pty.seen();
  // The prompt's line is ended before the ERROR line starts.
  EXPECT_NE(pty.seen().find("password: \r\n["), std::string::npos) << pty.seen();
  EXPECT_NE(pty.seen().find("no password given: set ORVO_PASSWORD or type it at the prompt"), std::string::npos)
      << pty.seen();
  EXPECT_TRUE(pty.echo_on());
}

TEST_F(PtyPrompt, ASignalAtThePromptPutsEchoBack) {
  // Each signal needs its own launcher because the previous one was killed. The child restored the
  // default actions, so the launcher must end by that very signal and still turn echo back on.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    PtyLauncher pty(launcher(), args({"register", "--account", "sig", "--email", "sig@example.invalid"}));
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.read_until("password: ")) << pty.seen();
    EXPECT_FALSE(pty.echo_on());
    ASSERT_EQ(::kill(pty.pid(), signal_number), 0);
    const int status = pty.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << pty.seen();
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(pty.echo_on());
  }
}

}  // namespace
}  // namespace orvo::app::testing
