#include "put_files_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orvo::launcher {

// One syncfs rather than an fdatasync per file, even one issued from a pool
// of threads at once: the file system writes the pass's files and commits
// its journal once (measured in bench/README.md).
Result<PutFilesSync> PutFilesSync::begin(const std::filesystem::path& root) {
  base::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(LauncherError::File{root, io_error_from_errno(errno)});
  return PutFilesSync(root, std::move(fd));
}

Result<void> PutFilesSync::finish() const {
  if (::syncfs(fd_.get()) != 0) return std::unexpected(LauncherError::File{root_, io_error_from_errno(errno)});
  return {};
}

}  // namespace orvo::launcher
