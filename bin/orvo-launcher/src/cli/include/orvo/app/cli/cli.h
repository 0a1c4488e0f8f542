#pragma once
// The command-line mode: register an account, update an install, or sign
// in, update and start the game. Every event has the target
// "OrvoLauncher::cli". Statuses: 0 done (help included), 1 one ERROR line,
// 2 a usage error on stderr.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvo/config/config_error.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/errors/io_error.h"

namespace orvo::app {

inline constexpr std::string_view cli_target = "OrvoLauncher::cli";

// Everything the mode takes from its process, so tests can give their own.
struct CliContext {
  // An environment variable's bytes; none when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> env;
  int stdin_fd = 0;
  bool stdin_is_console = false;
  // Whole texts for the standard output and error streams (help, usage
  // reports, prompts). Log lines go through the logging set-up.
  std::function<void(std::string_view text)> write_out;
  std::function<void(std::string_view text)> write_err;
  // Where the realm configuration is fetched without --config/ORVO_CONFIG.
  std::string service_address;
  std::chrono::milliseconds progress_period{2000};
  // Runs the launcher at the path in place of this process, with this
  // process's arguments and environment. Returns only on failure.
  std::function<launcher::IoError(const std::filesystem::path& launcher)> exec;
  // The launcher file that self-update and the leftover clean-up work on;
  // none: this process's own executable.
  std::optional<std::filesystem::path> launcher_file;
};

// The context of the real process: getenv, fd 0, fds 1 and 2, the built-in
// address, 2 s, execv.
CliContext process_cli_context();

namespace cli_command {
struct Register {
  std::string account;
  std::string email;
  friend bool operator==(const Register&, const Register&) = default;
};
struct Update {
  friend bool operator==(const Update&, const Update&) = default;
};
struct Play {
  std::string account;
  std::string avatar;
  std::vector<std::string> runner;     // one word per --runner, in order
  std::vector<std::string> arguments;  // the words after "--", unparsed
  friend bool operator==(const Play&, const Play&) = default;
};
}  // namespace cli_command

using CliCommand = std::variant<cli_command::Register, cli_command::Update, cli_command::Play>;

struct Cli {
  std::filesystem::path client;
  std::optional<std::filesystem::path> config;  // --config, else ORVO_CONFIG when set (even empty)
  std::optional<std::filesystem::path> trust;
  CliCommand command;
  bool config_from_variable = false;  // config is ORVO_CONFIG's
  friend bool operator==(const Cli&, const Cli&) = default;
};

// Help or a usage error: what to print and the status to end with.
struct CliExit {
  int status = 0;
  std::string out;  // for the standard output
  std::string err;  // for the standard error stream
};

// The arguments after the program name. Checks that each is UTF-8, splits at
// the first "--" (what follows is play's ARGUMENTS), parses the rest.
std::expected<Cli, CliExit> parse_cli(std::span<const std::string> args,
                                      const std::function<std::optional<std::string>(std::string_view)>& env);

// The failures of a command, each shown by its own text alone: an I/O error
// (the system's text, no path), a configuration error or a launcher error.
using CliFailure = std::variant<launcher::IoError, config::ConfigError, launcher::LauncherError>;
std::string cli_failure_text(const CliFailure& failure);

// The mode's entry with the full argument list (program name first).
int run_command_line(std::span<const std::string> argv, CliContext& context);

// A secret the command line asks for: the variable it may come from, the
// prompt, and its name in the error for an input that ends without it.
struct SecretSource {
  std::string_view variable;
  std::string_view prompt;
  std::string_view name;
};
inline constexpr SecretSource password_source{"ORVO_PASSWORD", "password", "password"};
inline constexpr SecretSource two_factor_code_source{"ORVO_2FA_CODE", "code from your authenticator app",
                                                     "two-factor code"};

// A set variable whose value is UTF-8 (empty included); else "<prompt>: " on
// stderr and one line of stdin, not echoed on a console (the terminal is
// restored on return and on SIGINT, SIGTERM, SIGHUP and SIGQUIT), then a
// line break on stderr. Only trailing CR and LF are removed, so an empty
// line is an empty secret; an input that ends before its first byte (Ctrl-D
// at the prompt) is the error "no {name} given: set {variable} or type it
// at the prompt".
std::expected<std::string, launcher::IoError> read_secret(const SecretSource& source, const CliContext& context);

}  // namespace orvo::app
