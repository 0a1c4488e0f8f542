#include "orvo/base/side_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace orvo::base {
namespace {

// Generic category, as read_file gives, so callers compare codes alike.
std::error_code system_error_code(int err) { return {err, std::generic_category()}; }
std::unexpected<std::error_code> failure(int err) { return std::unexpected(system_error_code(err)); }

}  // namespace

std::filesystem::path with_added_extension(const std::filesystem::path& path, std::string_view extension) {
  std::filesystem::path out = path;
  std::string name = path.filename().native();
  name += '.';
  name += extension;
  out.replace_filename(name);
  return out;
}

std::expected<std::optional<std::uint64_t>, std::error_code> clear_for_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return failure(errno);
  }
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  if (S_ISDIR(st.st_mode)) return failure(EISDIR);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failure(errno);
  return std::nullopt;
}

std::expected<void, std::error_code> remove_unless_regular(const std::filesystem::path& path) {
  if (auto cleared = clear_for_regular_file(path); !cleared) return std::unexpected(cleared.error());
  return {};
}

std::expected<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode) {
  if (auto cleared = remove_unless_regular(path); !cleared) return std::unexpected(cleared.error());
  return open_cleared_regular_file(path, flags, mode);
}

std::expected<UniqueFd, std::error_code> open_cleared_regular_file(const std::filesystem::path& path, int flags,
                                                                   mode_t mode) {
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode));
  if (!fd) return failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure(errno);
  if (!S_ISREG(st.st_mode)) return failure(EINVAL);
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return failure(errno);
  return fd;
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> sync_and_close(UniqueFd fd) {
  int err = ::fdatasync(fd.get()) == 0 ? 0 : errno;
  if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) return failure(err);
  return {};
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
  const char* name = folder.empty() ? "." : folder.c_str();
  const UniqueFd fd(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return failure(errno);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return failure(errno);
  return {};
}

std::expected<void, std::error_code> write_file_flushed(const std::filesystem::path& path,
                                                        std::span<const std::byte> bytes, mode_t mode) {
  auto fd = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = write_all(fd->get(), bytes); !written) return written;
  return sync_and_close(std::move(*fd));
}

std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::byte> bytes, mode_t mode) {
  const std::filesystem::path side = with_added_extension(path, "new");
  // A side file left by a failed write would lie beside the target for ever
  // (nothing else ever looks at it); whatever thread writes, it goes again.
  // unlink takes only the file: a folder standing at the side path stays.
  const auto drop_side = [&side] { ::unlink(side.c_str()); };
  if (auto written = write_file_flushed(side, bytes, mode); !written) {
    drop_side();
    return std::unexpected(FileFailure{side, written.error()});
  }
  if (::rename(side.c_str(), path.c_str()) != 0) {
    const std::error_code error = system_error_code(errno);
    drop_side();
    return std::unexpected(FileFailure{path, error});
  }
  if (auto synced = sync_folder(path.parent_path()); !synced) return std::unexpected(FileFailure{path, synced.error()});
  return {};
}

std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       mode_t mode) {
  return write_file_atomically(path, std::as_bytes(std::span(bytes.data(), bytes.size())), mode);
}

}  // namespace orvo::base
