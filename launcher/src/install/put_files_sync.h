#pragma once
// Making the files a pass put durable together, once all of them are in
// place, instead of one flush per file on the download's path; on every
// file system the pass wrote to, not only the install folder's (a folder of
// the game linked onto another drive).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/base/unique_fd.h"
#include "orvo/launcher/errors/error.h"

namespace orvo::launcher {

// Whether syncfs on a file system of this type (statfs's f_type) makes the
// data and the names of everything written to it durable: the journalling
// and copy-on-write file systems of a disk, and those that hold nothing
// across a power cut. Elsewhere (FUSE, which an NTFS drive mostly is; FAT;
// network file systems) syncfs may only hand the data on, and each file is
// flushed instead.
bool syncfs_makes_durable(long type);

class PutFilesSync {
 public:
  // Opened before the pass writes anything: one folder on each file system
  // that the files at these change paths will lie on (found from the
  // nearest folder of each that exists already: a folder made later lies
  // where its parent lies), the install folder's first. So finish reports
  // a write-back error of any file written after this moment, however its
  // write-back was started. File when the root cannot be opened.
  static Result<PutFilesSync> begin(const std::filesystem::path& root, const std::vector<std::string_view>& put_paths);

  // Makes the pass's work durable: syncfs on each file system where that
  // makes it so (it covers the files the pass found already right too,
  // which a killed run may have left in the page cache only, and every
  // rename and removal in it), else an fdatasync of each file put there;
  // then an fsync of each of the changed `folders` (relative, deepest
  // first; the root is last) that no syncfs covered. A failed flush of the
  // files' data as File with the folder or file and words that say the
  // installed files could not be written to the disk.
  Result<void> finish(const std::vector<std::string>& folders) const;

 private:
  struct Volume {
    dev_t device = 0;
    std::filesystem::path folder;  // where fd was opened
    base::UniqueFd fd;
    bool batch = true;               // syncfs makes it durable
    std::vector<std::string> files;  // the change paths put there, flushed one by one unless batch
  };

  explicit PutFilesSync(std::filesystem::path root) : root_(std::move(root)) {}
  Result<void> flush_files(const Volume& volume) const;
  const Volume* volume_of(const std::filesystem::path& folder) const;

  std::filesystem::path root_;
  std::vector<Volume> volumes_;
};

}  // namespace orvo::launcher
