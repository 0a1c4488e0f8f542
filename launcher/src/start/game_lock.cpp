#include "orvo/launcher/start/game_lock.h"

#include "log_targets.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "orvo/base/file_lock.h"
#include "orvo/base/side_file.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/log/log.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;

fs::path lock_path(const fs::path& install_folder) { return install_folder / "Binaries" / game_lock_name; }

std::unexpected<LauncherError> file_error(const fs::path& path, std::error_code code) {
  return std::unexpected<LauncherError>(LauncherError::File{path, io_error_from_code(code)});
}

// The lock file, made when missing; opened for reading only where it may
// not be written (flock needs no write permission).
std::expected<base::UniqueFd, std::error_code> open_lock_file(const fs::path& path) {
  auto fd = base::open_regular_file(path, O_RDWR | O_CREAT);
  if (fd) return fd;
  if (auto read_only = base::open_regular_file(path, O_RDONLY)) return read_only;
  return std::unexpected(fd.error());
}

}  // namespace

Result<GameLock> GameLock::take(const fs::path& install_folder) {
  const fs::path path = lock_path(install_folder);
  auto fd = open_lock_file(path);
  if (!fd) return file_error(path.parent_path(), fd.error());
  const int err = base::try_lock_exclusive(fd->get());
  if (err == EWOULDBLOCK) return std::unexpected(LauncherError::Playing{install_folder});
  // Refusing where nothing can be locked would mean never playing there.
  if (base::locks_unsupported(err)) {
    ORVO_WARN(start_target, "{}: the file system cannot lock files ({}); starting the game without the lock",
              path_text(path), std::error_code(err, std::generic_category()).message());
    return GameLock(install_folder, base::UniqueFd{});
  }
  if (err != 0) return file_error(path, std::error_code(err, std::generic_category()));
  return GameLock(install_folder, std::move(*fd));
}

std::optional<GameLock> GameLock::take_if_free(const fs::path& install_folder) {
  const fs::path path = lock_path(install_folder);
  // O_NONBLOCK: whatever stands there, a FIFO included, never holds up the
  // window's start.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return GameLock(install_folder, base::UniqueFd{});
  const int err = base::try_lock_exclusive(fd.get());
  if (err == EWOULDBLOCK) return std::nullopt;
  if (err != 0) return GameLock(install_folder, base::UniqueFd{});
  return GameLock(install_folder, std::move(fd));
}

}  // namespace orvo::launcher
