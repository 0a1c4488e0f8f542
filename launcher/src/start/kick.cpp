#include "orvo/launcher/start/kick.h"

#include "log_targets.h"

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "orvo/base/read_file.h"
#include "orvo/base/utf8.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/log/log.h"

namespace orvo::launcher {
namespace {

constexpr auto kick_poll = std::chrono::milliseconds(100);
constexpr auto kick_grace = std::chrono::seconds(3);
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Splits text at runs of White_Space. A byte that does not decode counts as
// one character that is not white space.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = base::decode_code_point(text.substr(at));
    const std::size_t length = decoded ? decoded->length : 1;
    const bool space = decoded && base::is_white_space(decoded->value);
    if (space && start != std::string_view::npos) {
      out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    at += length;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// The kick file read and deleted, by a caller that holds the game lock.
std::optional<KickReason> read_kick_file_held(const std::filesystem::path& install_folder) {
  const auto path = kick_file_path(install_folder);
  // read_file opens without blocking and takes regular files only: a FIFO
  // here must never hold up the window's start, nor a huge file.
  const auto text = base::read_file(path, kick_file_limit);
  const bool too_large = !text && text.error() == std::errc::file_too_large;
  if (!text && !too_large) return std::nullopt;
  // Whatever it holds, a file found is read once: one left in place would
  // stay for ever and never show its notice.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (too_large) {
    ORVO_WARN(start_target, "{}: a kick file of more than {} bytes, read as an unknown reason", path_text(path),
              kick_file_limit);
    return KickReason::Unknown;
  }
  if (!base::is_valid_utf8(*text)) return KickReason::Unknown;

  std::string_view content = *text;
  // Windows editors begin a UTF-8 file with a byte-order mark.
  if (content.starts_with(byte_order_mark)) content.remove_prefix(byte_order_mark.size());
  const auto found = words(content);
  if (found.size() >= 2 && base::ascii_lowered(found[0]) == "kick") return parse_kick_reason(found[1]);
  return KickReason::Unknown;
}

}  // namespace

std::string_view kick_reason_name(KickReason reason) {
  switch (reason) {
    case KickReason::Kicked: return "Kicked";
    case KickReason::Banned: return "Banned";
    case KickReason::LoggedInElsewhere: return "LoggedInElsewhere";
    case KickReason::Unknown: break;
  }
  return "Unknown";
}

KickReason parse_kick_reason(std::string_view word) {
  const std::string lowered = base::ascii_lowered(base::trim_white_space(word));
  if (lowered == "kick") return KickReason::Kicked;
  if (lowered == "ban") return KickReason::Banned;
  if (lowered == "login") return KickReason::LoggedInElsewhere;
  return KickReason::Unknown;
}

std::filesystem::path kick_file_path(const std::filesystem::path& install_folder) {
  return install_folder / "Binaries" / "OrvoKick.txt";
}

void remove_kick_file(const std::filesystem::path& install_folder) {
  std::error_code ignored;
  std::filesystem::remove(kick_file_path(install_folder), ignored);
}

std::optional<KickReason> read_kick_file(const std::filesystem::path& install_folder) {
  // A game started from the folder runs: whatever file is there is its
  // launcher's to read.
  const auto lock = GameLock::take_if_free(install_folder);
  if (!lock) return std::nullopt;
  return read_kick_file_held(install_folder);
}

std::optional<KickReason> wait_for_kick_file(const GameLock& lock, bool quick, const KickClock& now,
                                             const KickSleep& sleep) {
  const auto deadline = quick ? now() : now() + kick_grace;
  for (;;) {
    if (auto reason = read_kick_file_held(lock.install_folder())) return reason;
    if (now() >= deadline) return std::nullopt;
    sleep(kick_poll);
  }
}

std::optional<KickReason> wait_for_kick_file(const GameLock& lock, bool quick) {
  return wait_for_kick_file(
      lock, quick, [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

}  // namespace orvo::launcher
