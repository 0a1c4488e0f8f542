#pragma once
// Runs a copy of the OrvoLauncher program as a child process: a clean
// environment, three pipes, a time limit, and its log lines parsed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo::app::testing {

struct LogLine {
  std::string time;
  std::string level;  // "INFO", "WARN", ...
  std::string target;
  std::string text;
};

struct LauncherRun {
  int status = -1;  // the exit status; 128 + the signal when one ended it
  bool timed_out = false;
  std::string out;
  std::string err;
  std::vector<LogLine> lines;            // stderr lines in the log format
  std::vector<std::string> other_lines;  // stderr lines that are not

  std::vector<std::string> texts(std::string_view level) const;
  std::vector<std::string> texts(std::string_view level, std::string_view target) const;
  std::size_t count(std::string_view level) const { return texts(level).size(); }
  bool has(std::string_view level, std::string_view text) const;
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

// The program this build made.
std::filesystem::path built_launcher();

// Copies the built program to `launcher` (its folder made as needed) unless
// it is there already, then runs it with the arguments. Its environment is
// PATH, HOME and `env`; `input` is its whole stdin.
LauncherRun run_launcher(const std::filesystem::path& launcher, const std::vector<std::string>& args,
                         const EnvList& env = {}, std::string_view input = {});

// The same for any program: copies `program` to `copy` unless it is there.
LauncherRun run_program(const std::filesystem::path& program, const std::filesystem::path& copy,
                        const std::vector<std::string>& args, const EnvList& env = {}, std::string_view input = {});

// Splits stderr into log lines and the rest.
void parse_log_lines(LauncherRun& run);

// The exit status a sanitizer report ends a program with, so that a crash
// or a report never passes as a status the test expects (AddressSanitizer's
// SEGV handler would otherwise end with 1, the fatal path's own status).
inline constexpr int sanitizer_exit_status = 86;

// The environment entries a child program gets for the sanitizers: the test's
// own ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS, each with the exit status
// above added (and UBSan made to stop at its first report).
std::vector<std::string> sanitizer_environment();

// Fails the test when `output` holds a sanitizer's report or the status is
// the sanitizers' own.
void expect_no_sanitizer_report(int status, std::string_view output);

}  // namespace orvo::app::testing
