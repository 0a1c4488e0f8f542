#pragma once
// One installer per install folder: the advisory lock that an install,
// update, repair or Proton download holds on the install folder for as long
// as it runs, so that two launchers (two windows, or the command line beside
// a window) never write one folder at once.
//
// The lock is flock(2) on the file `.orvo-lock` inside the folder, taken
// without waiting: the kernel lets it go when its holder ends, however it
// ends, so no lock outlives a crash. Its descriptor is close-on-exec, so a
// game or runner started later never holds it. The lock file is one of the
// install's own side files: the passes never list it as part of the game,
// and the holder deletes it again when it lets go (one left by a killed
// holder is taken over by the next taker).

#include <filesystem>
#include <string>
#include <string_view>

#include "orvo/base/unique_fd.h"
#include "orvo/launcher/errors/error.h"

namespace orvo::launcher {

inline constexpr std::string_view lock_file_name = ".orvo-lock";

class InstallLock {
 public:
  // Takes the folder's lock at once, never waiting. Errors: Locked with the
  // folder while another holder has it (another process, or another
  // InstallLock of this one); File with the lock file when it cannot be made
  // or opened (a folder that is not there among the causes), or flock fails
  // otherwise. A file system that cannot lock at all (flock's ENOLCK,
  // EOPNOTSUPP, ENOSYS) gives a lock that holds nothing, after one WARN, and
  // leaves no lock file.
  static Result<InstallLock> take(const std::filesystem::path& folder);
  // The same lock on another file of the folder, `name`, for another kind
  // of writer (the launcher's own update holds one beside the program);
  // Locked{folder} while it is held.
  static Result<InstallLock> take(const std::filesystem::path& folder, std::string_view name);

  InstallLock(InstallLock&& other) noexcept = default;
  InstallLock& operator=(InstallLock&& other) noexcept;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  ~InstallLock();

  const std::filesystem::path& folder() const { return folder_; }
  // False for the lock that holds nothing (a file system without locks).
  bool held() const { return static_cast<bool>(fd_); }

 private:
  InstallLock(std::filesystem::path folder, std::string_view name, base::UniqueFd fd)
      : folder_(std::move(folder)), name_(name), fd_(std::move(fd)) {}
  void release();

  std::filesystem::path folder_;
  std::string name_;
  base::UniqueFd fd_;
};

}  // namespace orvo::launcher
