#include "orvo/base/side_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace orvo::base {
namespace {

// Writes all bytes, flushes them to disk and closes; the errno of the first
// failure, 0 for success.
int write_flushed(const std::filesystem::path& path, std::span<const std::byte> bytes,
                  mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int err = 0;
  std::size_t at = 0;
  while (at < bytes.size() && err == 0) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    at += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

// Generic category, as read_file gives, so callers compare codes alike.
std::error_code system_error_code(int err) { return {err, std::generic_category()}; }

} // namespace

std::filesystem::path with_added_extension(const std::filesystem::path& path,
                                           std::string_view extension) {
  std::filesystem::path out = path;
  std::string name = path.filename().native();
  name += '.';
  name += extension;
  out.replace_filename(name);
  return out;
}

std::expected<void, std::error_code> write_file_flushed(const std::filesystem::path& path,
                                                        std::span<const std::byte> bytes,
                                                        mode_t mode) {
  if (const int err = write_flushed(path, bytes, mode); err != 0)
    return std::unexpected(system_error_code(err));
  return {};
}

std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::byte> bytes,
                                                       mode_t mode) {
  const std::filesystem::path side = with_added_extension(path, "new");
  if (auto written = write_file_flushed(side, bytes, mode); !written)
    return std::unexpected(FileFailure{side, written.error()});
  if (::rename(side.c_str(), path.c_str()) != 0)
    return std::unexpected(FileFailure{path, system_error_code(errno)});
  return {};
}

std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, mode_t mode) {
  return write_file_atomically(path, std::as_bytes(std::span(bytes.data(), bytes.size())), mode);
}

} // namespace orvo::base
