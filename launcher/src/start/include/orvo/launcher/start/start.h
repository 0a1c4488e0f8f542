#pragma once
// Preparing an installed game client for one start, and starting it:
// Binaries/orvo.toml, Binaries/trusted/trusted.crt, the screen's mode in the
// personal options, then Orvo.exe (directly or through a runner) with the
// start URL and the session in its environment. Log target
// "orvo_launcher::start". Nothing here logs the environment or the session.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/start/game_lock.h"
#include "orvo/launcher/start/process.h"

namespace orvo::launcher {

struct StartRequest {
  std::string reservation_name;     // the start URL's rsvname
  std::vector<std::string> runner;  // program and leading arguments; empty: Orvo.exe itself
  std::vector<std::pair<std::string, std::string>> environment;  // set for the game, in order
  std::vector<std::string> arguments;                            // after the start URL
  std::optional<std::string> session;                            // becomes ORVO_SESSION
  std::optional<std::string> certificate;                        // PEM bytes, written as trusted.crt
};

// The default display's current mode. Taken as a value: the window reads its
// screen on the UI thread; the command line on Linux passes none.
struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh = 0;  // Hz

  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// Names removed from the environment the game and its runner inherit.
inline constexpr std::string_view secret_variables[] = {"ORVO_PASSWORD", "ORVO_2FA_CODE"};

// A started game with its install folder's game lock, held for as long as
// this lives: until its launcher has looked for its kick file
// (wait_for_kick_file(game.lock(), ...)), or has stopped caring.
class RunningGame {
 public:
  RunningGame(ChildProcess process, GameLock lock) : process_(std::move(process)), lock_(std::move(lock)) {}

  pid_t id() const { return process_.id(); }
  // ChildProcess::wait.
  std::expected<int, IoError> wait() { return process_.wait(); }
  const GameLock& lock() const { return lock_; }

 private:
  ChildProcess process_;
  GameLock lock_;
};

// Starts the client in `install_folder`, in this order: Binaries/Orvo.exe
// must be a regular file (else NotAClient(install_folder), nothing written);
// the game lock (Playing while a game started from the folder runs, nothing
// written), then the kick file of an earlier run deleted; orvo.toml;
// trusted/trusted.crt when a certificate is given (else nothing is made or
// touched); the video settings when `mode` is usable (failures are one
// WARN, the start goes on); then the process, without waiting, in Binaries.
// Files are replaced through a side file. A file or folder that cannot be
// written is File naming it (its text "{path}: {error's text}"), and
// nothing is started; a process that cannot start is Io with the system's
// text and no path. The game's environment: the launcher's own less
// secret_variables, then request.environment in order (replacing by name),
// then ORVO_SESSION.
Result<RunningGame> start_game(const std::filesystem::path& install_folder, const config::ValidConfig& config,
                               StartRequest request, std::optional<DisplayMode> mode);
// The same with the inherited environment given ("NAME=value" entries).
Result<RunningGame> start_game(const std::filesystem::path& install_folder, const config::ValidConfig& config,
                               StartRequest request, std::optional<DisplayMode> mode,
                               std::span<const std::string> inherited);

// Whether start_game may write the game's files: the install's Binaries
// folder takes new files, as this process's own rights say (access(2), so
// root's pass and a read-only disk fails for everyone). File with the
// Binaries folder when not; nothing to say when there is no Binaries folder
// (start_game's NotAClient tells that). Asks the file system only.
Result<void> check_start_writable(const std::filesystem::path& install_folder);

// "DOD_Odevozuv?game=vazavo.vxacgame?login={host}?rsvname={reservation}?realmurl={realm_list}".
std::string start_url(const config::ValidConfig& config, std::string_view reservation);

// The inherited entries less secret_variables, then each pair replacing an
// entry of the same name (or appended), then ORVO_SESSION when given.
std::vector<std::string> game_environment(std::span<const std::string> inherited,
                                          std::span<const std::pair<std::string, std::string>> pairs,
                                          const std::optional<std::string>& session);

// The mode as the video step takes it: width >= 800 and 1 <= height <= 4095,
// a refresh below 2 taken as 0; none otherwise.
std::optional<DisplayMode> usable_display_mode(std::optional<DisplayMode> mode);

// "!{number}!{name}", "!{name}", or the fallback; every ASCII space becomes
// "_", nothing else changes.
std::string reservation_name(std::optional<std::string_view> name, std::optional<std::int32_t> number,
                             std::string_view fallback);

// Adds the screen size (entry 89) and, when refresh != 0, the refresh rate
// (entry 90) to VAZavo/Config/VXPersonalOptions.ini, unless entry 89 is
// already there (false, nothing written). A missing file counts as empty. A
// file that is not UTF-8 is left alone: Io (invalid data) "{path}: not UTF-8
// text". Other failures: Io naming the file or folder.
Result<bool> write_video_settings(const std::filesystem::path& install_folder, DisplayMode mode);

// Some line (split at LF, one trailing CR dropped, every U+0020 removed)
// contains "(optionID={id},".
bool has_personal_option(std::string_view text, std::uint32_t id);

// The same kind of error, its text "{path}: {error's text}".
IoError io_error_with_path(const std::filesystem::path& path, IoError error);

}  // namespace orvo::launcher
