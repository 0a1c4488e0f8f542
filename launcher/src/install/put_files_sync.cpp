#include "put_files_sync.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "orvo/base/side_file.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;

// Not in every kernel's headers.
constexpr long zfs_magic = 0x2fc12fc1;
constexpr long bcachefs_magic = 0xca451a4e;

// The data of installed files that did not reach the disk: what the player
// needs to hear is that, not only the system's two words. No parentheses:
// the window's sentence puts these words in its own.
LauncherError not_on_disk(const fs::path& path, int err) {
  IoError error = io_error_from_errno(err);
  error.text = std::string("the installed files could not be written to the disk") +
               (err == EIO ? ", which may be failing: " : ": ") + error.text;
  return LauncherError::File{path, std::move(error)};
}

// The change path's folder, "" for a file in the root.
std::string_view folder_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

}  // namespace

bool syncfs_makes_durable(long type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case zfs_magic:
    case bcachefs_magic:
    case OVERLAYFS_SUPER_MAGIC:  // syncs the file system it writes to
    case TMPFS_MAGIC:            // nothing outlives a power cut there anyway
    case RAMFS_MAGIC: return true;
    default: return false;
  }
}

// One syncfs rather than an fdatasync per file, even one issued from a pool
// of threads at once: the file system writes the pass's files and commits
// its journal once (measured in bench/README.md).
Result<PutFilesSync> PutFilesSync::begin(const fs::path& root, const std::vector<std::string_view>& put_paths) {
  PutFilesSync sync(root);
  // The root's volume comes first and must be there.
  base::UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat root_st {};
  if (!root_fd || ::fstat(root_fd.get(), &root_st) != 0)
    return std::unexpected(LauncherError::File{root, io_error_from_errno(errno)});
  struct statfs root_fs {};
  const bool root_batch = ::fstatfs(root_fd.get(), &root_fs) == 0 && syncfs_makes_durable(root_fs.f_type);
  sync.volumes_.push_back(Volume{root_st.st_dev, root, std::move(root_fd), root_batch, {}});
  // Each folder looked at once; a missing one is where its parent is.
  std::map<std::string, std::size_t, std::less<>> seen{{std::string(), 0}};
  const auto volume_at = [&](std::string_view folder, const auto& self) -> std::size_t {
    if (auto it = seen.find(folder); it != seen.end()) return it->second;
    const fs::path at = root / folder;
    struct stat st {};
    std::size_t index = 0;
    if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      index = self(folder_of(folder), self);
    } else {
      index = sync.volumes_.size();
      for (std::size_t k = 0; k < sync.volumes_.size(); ++k)
        if (sync.volumes_[k].device == st.st_dev) index = k;
      if (index == sync.volumes_.size()) {
        base::UniqueFd fd(::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct statfs fs_info {};
        const bool batch = fd && ::fstatfs(fd.get(), &fs_info) == 0 && syncfs_makes_durable(fs_info.f_type);
        sync.volumes_.push_back(Volume{st.st_dev, at, std::move(fd), batch, {}});
      }
    }
    seen.emplace(std::string(folder), index);
    return index;
  };
  for (std::string_view path : put_paths) {
    Volume& volume = sync.volumes_[volume_at(folder_of(path), volume_at)];
    if (!volume.batch) volume.files.emplace_back(path);
  }
  return sync;
}

Result<void> PutFilesSync::flush_files(const Volume& volume) const {
  for (const std::string& path : volume.files) {
    const fs::path file = root_ / path;
    const base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
      if (errno == ENOENT) continue;  // a file the pass did not leave there
      return std::unexpected(LauncherError::File{file, io_error_from_errno(errno)});
    }
    if (::fdatasync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(not_on_disk(file, errno));
  }
  return {};
}

const PutFilesSync::Volume* PutFilesSync::volume_of(const fs::path& folder) const {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return nullptr;
  for (const Volume& volume : volumes_)
    if (volume.device == st.st_dev) return &volume;
  return nullptr;
}

Result<void> PutFilesSync::finish(const std::vector<std::string>& folders) const {
  for (const Volume& volume : volumes_) {
    if (!volume.batch) {
      if (auto flushed = flush_files(volume); !flushed) return flushed;
    } else if (::syncfs(volume.fd.get()) != 0) {
      return std::unexpected(not_on_disk(volume.folder, errno));
    }
  }
  // A folder on a file system that syncfs made durable holds its renames
  // and removals on disk already; the others need their own fsync. A folder
  // that is not there (a removal under a folder that never existed) held
  // nothing to sync.
  const auto sync = [this](const fs::path& folder) -> Result<void> {
    if (const Volume* volume = volume_of(folder); volume != nullptr && volume->batch) return {};
    auto synced = base::sync_folder(folder);
    if (synced || synced.error() == std::errc::no_such_file_or_directory ||
        synced.error() == std::errc::not_a_directory)
      return {};
    return std::unexpected(LauncherError::File{folder, io_error_from_code(synced.error())});
  };
  for (const std::string& folder : folders)
    if (auto synced = sync(root_ / folder); !synced) return synced;
  return sync(root_);
}

}  // namespace orvo::launcher
