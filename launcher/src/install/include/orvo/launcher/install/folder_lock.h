#pragma once
// One writer per folder: the advisory lock that an install, update, repair
// or Proton download holds on the install folder for as long as it runs, so
// that two launchers (two windows, or the command line beside a window)
// never write one folder at once; the launcher's own update holds the same
// kind of lock on a file beside the program.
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

// Who takes a lock, for its one WARN on a file system that cannot lock:
// the log target it writes under and what it goes on doing without the
// lock ("installing", "updating the launcher").
struct LockTaker {
  std::string_view target;
  std::string_view work;
};

class FolderLock {
 public:
  // Takes the install folder's lock at once, never waiting, for an install,
  // update, repair or Proton download. Errors: Locked with the folder while
  // another holder has it (another process, or another FolderLock of this
  // one); File with the lock file when it cannot be made or opened (a folder
  // that is not there among the causes), or flock fails otherwise. A file
  // system that cannot lock at all (flock's ENOLCK, EOPNOTSUPP, ENOSYS)
  // gives a lock that holds nothing, after one WARN of the install's
  // ("installing without the lock"), and leaves no lock file.
  static Result<FolderLock> take(const std::filesystem::path& folder);
  // The same lock on another file of the folder, `name`, for another kind
  // of writer (the launcher's own update holds one beside the program), whose
  // WARN is `taker`'s; Locked{folder} while it is held.
  static Result<FolderLock> take(const std::filesystem::path& folder, std::string_view name, const LockTaker& taker);

  FolderLock(FolderLock&& other) noexcept = default;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  const std::filesystem::path& folder() const { return folder_; }
  // False for the lock that holds nothing (a file system without locks).
  bool held() const { return static_cast<bool>(fd_); }

 private:
  FolderLock(std::filesystem::path folder, std::string_view name, base::UniqueFd fd)
      : folder_(std::move(folder)), name_(name), fd_(std::move(fd)) {}
  void release();

  std::filesystem::path folder_;
  std::string name_;
  base::UniqueFd fd_;
};

}  // namespace orvo::launcher
