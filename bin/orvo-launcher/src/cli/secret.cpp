// Secrets from the environment or one line of stdin, hidden on a terminal.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

#include "orvo/app/cli/cli.h"
#include "orvo/base/utf8.h"

#include <fmt/format.h>

namespace orvo::app {
namespace {

// The terminal as it was before a hidden read, for the signal handler: a
// signal that ends the process while echo is off must not leave the user's
// terminal without echo. Only one hidden read runs at a time (the command
// line is single-threaded), so plain process-wide slots suffice.
termios saved_terminal{};
volatile sig_atomic_t saved_fd = -1;

constexpr int restoring_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_and_reraise(int signal_number) {
  // tcsetattr, signal and raise are async-signal-safe.
  if (saved_fd >= 0) ::tcsetattr(saved_fd, TCSANOW, &saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Echo off for its lifetime; the terminal and the signal dispositions are
// put back by the destructor.
class HiddenInput {
 public:
  explicit HiddenInput(int fd) {
    termios current{};
    if (::tcgetattr(fd, &current) != 0) return;
    saved_terminal = current;
    saved_fd = fd;
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
      ::sigaction(restoring_signals[i], nullptr, &previous_[i]);
      // A signal the process ignores (nohup) stays ignored.
      if (previous_[i].sa_handler == SIG_IGN) continue;
      ::sigaction(restoring_signals[i], &action, nullptr);
    }
    current.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &current);
    active_ = true;
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;
  ~HiddenInput() {
    if (!active_) return;
    ::tcsetattr(saved_fd, TCSANOW, &saved_terminal);
    for (std::size_t i = 0; i < std::size(restoring_signals); ++i) {
      ::sigaction(restoring_signals[i], &previous_[i], nullptr);
    }
    saved_fd = -1;
  }
  bool active() const { return active_; }

 private:
  bool active_ = false;
  struct sigaction previous_[std::size(restoring_signals)]{};
};

// One line, byte by byte so nothing after its line feed is taken from the
// stream (a code may follow the password on the same input). None: the
// input ended before its first byte.
std::expected<std::optional<std::string>, launcher::IoError> read_line(int fd) {
  std::string line;
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(launcher::io_error_from_errno(errno));
    }
    if (n == 0) return line.empty() ? std::nullopt : std::optional(std::move(line));
    line.push_back(byte);
    if (byte == '\n') return line;
  }
}

// cron, CI or "< /dev/null" must not make an account with an empty password.
launcher::IoError nothing_given(const SecretSource& source) {
  return launcher::io_error_with_text(
      make_error_code(launcher::IoErrc::unexpected_eof),
      fmt::format("no {} given: set {} or type it at the prompt", source.name, source.variable));
}

void strip_line_end(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

}  // namespace

std::expected<std::string, launcher::IoError> read_secret(const SecretSource& source, const CliContext& context) {
  if (std::optional<std::string> value = context.env(source.variable); value && base::is_valid_utf8(*value)) {
    return *value;
  }
  std::expected<std::optional<std::string>, launcher::IoError> line;
  {
    // Echo goes off before the prompt shows, so nothing typed at it is seen.
    std::optional<HiddenInput> hidden;
    if (context.stdin_is_console) hidden.emplace(context.stdin_fd);
    context.write_err(fmt::format("{}: ", source.prompt));
    line = read_line(context.stdin_fd);
    // Nothing of the answer was shown, its line feed included, so the next
    // line would go on after the prompt; only a terminal that kept its echo
    // ended the line itself.
    const bool echoed = hidden && !hidden->active();
    if (!echoed) context.write_err("\n");
  }
  if (!line) return std::unexpected(std::move(line.error()));
  if (!*line) return std::unexpected(nothing_given(source));
  std::string secret = std::move(**line);
  strip_line_end(secret);
  if (!base::is_valid_utf8(secret)) {
    return std::unexpected(launcher::io_error_with_text(std::make_error_code(std::errc::illegal_byte_sequence),
                                                        "stream did not contain valid UTF-8"));
  }
  return secret;
}

}  // namespace orvo::app
