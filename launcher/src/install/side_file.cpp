/*
 * Writes a file through a sibling named with ".new" added, flushing the data before renaming it
 * over the target, so the target holds either its old bytes or all of the new ones.
 */
#include "orvo/launcher/side_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace orvo::launcher {

// Appends rather than replaces the extension: "a.json" with "new" gives "a.json.new", and "state"
// gives "state.new".
std::filesystem::path with_added_extension(const std::filesystem::path& path,
                                           std::string_view extension) {
  std::filesystem::path out = path;
  std::string name = path.filename().native();
  name += '.';
  name += extension;
  out.replace_filename(name);
  return out;
}

namespace {

// Writes all bytes, flushes them to disk and closes; the errno of the
// first failure, 0 for success.
int write_flushed(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int err = 0;
  std::size_t at = 0;
  // A short write moves `at` forward and asks again for the rest; EINTR retries without counting
  // as a failure.
  while (at < bytes.size() && err == 0) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    at += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  // Close runs even after a failure so the descriptor is not leaked, but its errno counts only
  // when nothing failed before.
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

}  // namespace

Result<void> write_atomically(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  const std::filesystem::path side = with_added_extension(path, "new");
  if (const int err = write_flushed(side, bytes); err != 0)
    return std::unexpected(LauncherError::File{side, io_error_from_errno(err)});
  if (::rename(side.c_str(), path.c_str()) != 0)
    return std::unexpected(LauncherError::File{path, io_error_from_errno(errno)});
  return {};
}

Result<void> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return write_atomically(path, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

}  // namespace orvo::launcher
