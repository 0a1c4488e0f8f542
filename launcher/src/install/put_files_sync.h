#pragma once
// Making the files a pass put durable together, once all of them are in
// place, instead of one flush per file on the download's path.

#include <filesystem>

#include "orvo/base/unique_fd.h"
#include "orvo/launcher/errors/error.h"

namespace orvo::launcher {

class PutFilesSync {
 public:
  // Opened on the install folder before the pass writes anything, so that
  // finish reports a write-back error of any file written after this
  // moment, however its write-back was started. File when the folder
  // cannot be opened.
  static Result<PutFilesSync> begin(const std::filesystem::path& root);

  // syncfs on the install folder's file system: the data of every file the
  // pass put reaches the disk, and so do the files it found already right,
  // which a killed run may have left in the page cache only. The failure as
  // File with the folder.
  Result<void> finish() const;

 private:
  PutFilesSync(std::filesystem::path root, base::UniqueFd fd) : root_(std::move(root)), fd_(std::move(fd)) {}

  std::filesystem::path root_;
  base::UniqueFd fd_;
};

}  // namespace orvo::launcher
