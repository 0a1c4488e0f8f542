/*
 * Writes a shell script that stands in for the game executable, and reads back what it recorded.
 * write_fake_game puts the script at Binaries/Orvo.exe. Each run appends a block of key=value
 * lines to ../game-run.txt, relative to its working directory, and ends the block with "end". It
 * then acts on the mode file that set_fake_game_mode writes. release_fake_game ends a "hold" run.
 * fake_game_report and report_values read the blocks back. The report reaches the file that
 * fake_game_report opens only when the script runs from inside Binaries.
 */
#include "orvo/test/fake_game.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace orvo::testing {
namespace {

// Modes are read from fake-game-mode in the working directory. "exit N" exits with N. "kick TEXT"
// writes the whole mode line to OrvoKick.txt and exits 1. "hold" polls for fake-game-release every
// 0.1 s, at most 600 times, which is about 60 s, and then exits 0. "late" exits 2 at once, while a
// background subshell writes "kick login" about half a second later. A missing or unknown mode
// exits 0.
constexpr std::string_view game_script = R"sh(#!/bin/sh
{
  printf '$0=%s\n' "$0"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  printf 'pwd=%s\n' "$(pwd)"
  printf 'session=%s\n' "${ORVO_SESSION-unset}"
  if [ "${ORVO_PASSWORD+set}" = set ]; then echo password=set; else echo password=unset; fi
  if [ "${ORVO_2FA_CODE+set}" = set ]; then echo code=set; else echo code=unset; fi
  grep '^SigIgn:' /proc/$$/status
  if [ -e /proc/$$/fd/57 ]; then echo fd57=open; else echo fd57=closed; fi
  echo end
} >> ../game-run.txt
mode=$(cat fake-game-mode 2>/dev/null)
case "$mode" in
  "exit "*) exit "${mode#exit }" ;;
  "kick "*) printf '%s' "$mode" > OrvoKick.txt; exit 1 ;;
  hold)
    i=0
    while [ ! -e fake-game-release ] && [ "$i" -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
    exit 0 ;;
  late) (sleep 0.5; printf 'kick login' > OrvoKick.txt) > /dev/null 2>&1 & exit 2 ;;
esac
exit 0
)sh";

// Logs each argument and its working directory, then drops its first argument and runs the rest
// with sh. For example, "runner X /p/Orvo.exe a b" runs "sh /p/Orvo.exe a b".
constexpr std::string_view runner_script = R"sh(#!/bin/sh
{
  for a in "$@"; do printf 'runner-arg=%s\n' "$a"; done
  printf 'runner-pwd=%s\n' "$(pwd)"
} >> ../game-run.txt
shift
exec sh "$@"
)sh";

// Writes the path and reason to stderr and aborts, so callers never get a failure back.
[[noreturn]] void fail(const fs::path& path, const std::string& reason) {
  std::fprintf(stderr, "fake game: %s: %s\n", path.c_str(), reason.c_str());
  std::abort();
}

// Creates missing parent folders, replaces any existing content with the exact bytes, and when
// executable sets mode rwxr-xr-x; any failure aborts through fail.
void write_text(const fs::path& path, std::string_view text, bool executable) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) fail(path.parent_path(), error.message());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed write leaves the stream bad, so the flush result also catches write errors.
    if (!out.flush()) fail(path, "cannot write");
  }
  if (!executable) return;
  fs::permissions(path,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  error);
  if (error) fail(path, error.message());
}

}  // namespace

fs::path write_fake_game(const fs::path& install_folder) {
  const fs::path exe = install_folder / "Binaries" / "Orvo.exe";
  write_text(exe, game_script, true);
  return exe;
}

void set_fake_game_mode(const fs::path& install_folder, std::string_view mode) {
  write_text(install_folder / "Binaries" / "fake-game-mode", mode, false);
}

void release_fake_game(const fs::path& install_folder) {
  write_text(install_folder / "Binaries" / "fake-game-release", "", false);
}

void write_fake_runner(const fs::path& path) { write_text(path, runner_script, true); }

// A missing report file gives an empty list. Runs append, so the lines of every run so far come
// back in order.
std::vector<std::string> fake_game_report(const fs::path& install_folder) {
  std::ifstream in(install_folder / "game-run.txt", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The prefix includes '=', so key "arg" matches "arg=a=b" and gives "a=b" but skips "args=x".
std::vector<std::string> report_values(const std::vector<std::string>& report, std::string_view key) {
  std::vector<std::string> values;
  const std::string prefix = std::string(key) + "=";
  for (const auto& line : report)
    if (line.starts_with(prefix)) values.push_back(line.substr(prefix.size()));
  return values;
}

}  // namespace orvo::testing
