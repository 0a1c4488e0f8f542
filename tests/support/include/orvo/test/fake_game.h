#pragma once
// A fake game client for start tests: a #!/bin/sh script at
// Binaries/Orvo.exe (mode 0755) that appends a report of each run to
// ../game-run.txt (beside Binaries) and then behaves as
// Binaries/fake-game-mode says.
//
// The report of one run, one line each:
//   $0=<the path the kernel ran>
//   arg=<argument>            (one line per argument, in order)
//   pwd=<working folder>
//   session=<ORVO_SESSION, or "unset">
//   password=set|unset       (ORVO_PASSWORD)
//   code=set|unset           (ORVO_2FA_CODE)
//   SigIgn:\t<hex mask>       (the game's ignored signals)
//   fd<N>=open|closed         (N = fake_game_probe_fd)
//   end
//
// Modes (no mode file: exit 0):
//   "exit N"    exits with status N;
//   "kick WORD" writes "kick WORD" to OrvoKick.txt and exits 1 ("kick ban",
//               "kick kick", "kick login", ...);
//   "hold"      runs until Binaries/fake-game-release exists (at most a
//               minute), then exits 0: a test can see the game running;
//   "late"      exits 2 and writes "kick login" to OrvoKick.txt half a
//               second later from a background process (well inside the
//               launcher's three seconds of grace, even on a loaded machine).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::testing {

inline constexpr int fake_game_probe_fd = 57;

// Writes the fake game into install_folder/Binaries (made as needed) and
// gives the path of Orvo.exe. A failure ends the process with a message.
std::filesystem::path write_fake_game(const std::filesystem::path& install_folder);

// Writes install_folder/Binaries/fake-game-mode.
void set_fake_game_mode(const std::filesystem::path& install_folder, std::string_view mode);

// Lets a game in mode "hold" end.
void release_fake_game(const std::filesystem::path& install_folder);

// A runner script at path (mode 0755): appends "runner-arg=<argument>" per
// argument and "runner-pwd=<folder>" to ../game-run.txt as seen from its
// working folder, then drops its first argument and runs the rest with sh
// ("-x" Orvo.exe URL ... becomes sh Orvo.exe URL ...).
void write_fake_runner(const std::filesystem::path& path);

// The reports in install_folder/game-run.txt, split into lines; empty when
// the game never ran.
std::vector<std::string> fake_game_report(const std::filesystem::path& install_folder);

// The values of the report lines that begin with key + "=", in order.
std::vector<std::string> report_values(const std::vector<std::string>& report, std::string_view key);

}  // namespace orvo::testing
