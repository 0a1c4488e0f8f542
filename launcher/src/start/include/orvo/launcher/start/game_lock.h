#pragma once
// One game at a time per install folder, so that the kick file a game
// writes (Binaries/OrvoKick.txt, a name the game chooses) is read only by
// the launcher that started that game: two accounts playing from one folder
// would otherwise each take the other's file for their own.
//
// The lock is flock(2) on Binaries/OrvoKick.lock, taken without waiting by
// start_game before it clears an old kick file and held (RunningGame) until
// the launcher has looked for its game's file; a look at a kick file left
// from an earlier run (read_kick_file) is made only while nobody holds it.
// The kernel lets the lock go when its holder ends, however it ends, and
// its descriptor is never inherited by the game. The lock file stays in
// Binaries (an empty file), so a launcher that may only read the install
// can still tell whether a game runs.

#include <filesystem>
#include <optional>
#include <string_view>

#include "orvo/base/unique_fd.h"
#include "orvo/launcher/errors/error.h"

namespace orvo::launcher {

inline constexpr std::string_view game_lock_name = "OrvoKick.lock";

class GameLock {
 public:
  // Takes the install folder's game lock at once, never waiting. Errors:
  // Playing with the install folder while another holder has it (another
  // process, or another GameLock of this one); File with the Binaries folder
  // when the lock file can be neither made nor opened, with the lock file
  // when flock fails otherwise. A file system that cannot lock at all gives
  // a lock that holds nothing, after one WARN.
  static Result<GameLock> take(const std::filesystem::path& install_folder);
  // The lock for a look at a kick file while no game runs: none while
  // someone holds it. Makes nothing: without a lock file, or where nothing
  // can be locked, a lock that holds nothing.
  static std::optional<GameLock> take_if_free(const std::filesystem::path& install_folder);

  GameLock(GameLock&&) noexcept = default;
  GameLock& operator=(GameLock&&) noexcept = default;
  GameLock(const GameLock&) = delete;
  GameLock& operator=(const GameLock&) = delete;
  ~GameLock() = default;

  const std::filesystem::path& install_folder() const { return install_folder_; }
  // False for the lock that holds nothing.
  bool held() const { return static_cast<bool>(fd_); }

 private:
  GameLock(std::filesystem::path install_folder, base::UniqueFd fd)
      : install_folder_(std::move(install_folder)), fd_(std::move(fd)) {}

  std::filesystem::path install_folder_;
  base::UniqueFd fd_;
};

}  // namespace orvo::launcher
