#pragma once
// The kick file: why the realm sent the player out of the game. The game
// writes Binaries/OrvoKick.txt before it ends ("kick" and a reason word); the
// launcher reads it once after the game ended, or when the window starts.
// Its name is the game's, so two launchers of one install folder tell their
// games' files apart only by the game lock (game_lock.h): one game at a time.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "orvo/launcher/start/game_lock.h"

namespace orvo::launcher {

enum class KickReason { Kicked, Banned, LoggedInElsewhere, Unknown };

// "Kicked", "Banned", "LoggedInElsewhere", "Unknown": the text in log lines.
std::string_view kick_reason_name(KickReason reason);

// White_Space trimmed at both ends, ASCII capitals lowered (nothing else):
// "kick" Kicked, "ban" Banned, "login" LoggedInElsewhere, anything else
// (the empty word too) Unknown. Bytes that are not UTF-8 give Unknown.
KickReason parse_kick_reason(std::string_view word);

// install folder / "Binaries" / "OrvoKick.txt".
std::filesystem::path kick_file_path(const std::filesystem::path& install_folder);

// Deletes the kick file; every failure (a missing file too) is ignored.
// start_game calls it under the game lock, before the game starts.
void remove_kick_file(const std::filesystem::path& install_folder);

// The largest kick file read; a larger one is Unknown, with one WARN.
inline constexpr std::size_t kick_file_limit = 4096;

// A kick file left from an earlier run, looked at while no game started from
// the folder runs (the game lock is free; it is held for the look): absent,
// with the file kept, while one runs, for that file is its launcher's. The
// reason in the file, which is deleted once found (a failed delete is
// ignored). Absent, with the file kept: no file, not a regular file (a FIFO or
// a folder never blocks or reads as text), or unreadable. A regular file
// always gives a reason: after a leading UTF-8 byte-order mark, "kick" (any
// ASCII case) then a word gives parse_kick_reason of that word; anything else,
// a file that is not UTF-8 and one larger than kick_file_limit are Unknown.
std::optional<KickReason> read_kick_file(const std::filesystem::path& install_folder);

// Looks for the kick file of the game started under `lock` (its install
// folder's), read as read_kick_file reads it, until the deadline: now when
// quick (exactly one look), else now + 3 s on the steady clock; a look
// first, then 100 ms of sleep between looks; the first look at or after the
// deadline that finds nothing ends with absent. Blocks the calling thread.
std::optional<KickReason> wait_for_kick_file(const GameLock& lock, bool quick);

// The same with the clock and the sleep given, for tests.
using KickClock = std::function<std::chrono::steady_clock::time_point()>;
using KickSleep = std::function<void(std::chrono::milliseconds)>;
std::optional<KickReason> wait_for_kick_file(const GameLock& lock, bool quick, const KickClock& now,
                                             const KickSleep& sleep);

}  // namespace orvo::launcher
