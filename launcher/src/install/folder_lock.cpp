#include "orvo/launcher/install/folder_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "log_targets.h"
#include "orvo/base/file_lock.h"
#include "orvo/base/side_file.h"
#include "orvo/log/log.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;

// Takers that each find the file they locked already let go of (unlinked by
// its holder in between) try again; past this many the folder counts as busy.
constexpr int max_lock_attempts = 8;

std::unexpected<LauncherError> file_error(const fs::path& path, std::error_code code) {
  return std::unexpected<LauncherError>(LauncherError::File{path, io_error_from_code(code)});
}

}  // namespace

Result<FolderLock> FolderLock::take(const fs::path& folder) {
  return take(folder, lock_file_name, LockTaker{.target = install_target, .work = "installing"});
}

Result<FolderLock> FolderLock::take(const fs::path& folder, std::string_view name, const LockTaker& taker) {
  const fs::path file = folder / name;
  for (int attempt = 0; attempt < max_lock_attempts; ++attempt) {
    // open_regular_file: a link planted at the name is removed, never followed.
    auto fd = base::open_regular_file(file, O_WRONLY | O_CREAT);
    if (!fd) return file_error(file, fd.error());
    const int err = base::try_lock_exclusive(fd->get());
    if (err == EWOULDBLOCK) return std::unexpected(LauncherError::Locked{folder});
    // Refusing where nothing can be locked would mean never installing there.
    if (base::locks_unsupported(err)) {
      ORVO_WARN(taker.target, "{}: the file system cannot lock files ({}); {} without the lock", path_text(file),
                std::error_code(err, std::generic_category()).message(), taker.work);
      if (base::names_file(file, fd->get())) ::unlink(file.c_str());
      return FolderLock(folder, name, base::UniqueFd{});
    }
    if (err != 0) return file_error(file, std::error_code(err, std::generic_category()));
    // A holder deletes the file while it still holds it: a file locked after
    // that is no longer the folder's lock, and the next open makes a new one.
    if (base::names_file(file, fd->get())) return FolderLock(folder, name, std::move(*fd));
  }
  return std::unexpected(LauncherError::Locked{folder});
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    fd_ = std::move(other.fd_);
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  if (!fd_) return;
  // Deleted while still held, so that whoever opened it meanwhile finds it
  // gone once it gets the lock (see take). Only our own file: anything else
  // standing at the name now is left alone.
  const fs::path file = folder_ / name_;
  if (base::names_file(file, fd_.get())) ::unlink(file.c_str());
  fd_.reset();
}

}  // namespace orvo::launcher
