#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvo::dev_realm {

std::filesystem::path side_path(const std::filesystem::path& path) {
  auto side = path;
  side += ".part";
  return side;
}

std::string io_failure(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " +
         std::error_code(error, std::system_category()).message();
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes, bool executable) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(io_failure("cannot make the folder of", path, ec.value()));
  const auto side = side_path(path);
  const mode_t mode = executable ? 0755 : 0644;
  const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(io_failure("cannot write", side, errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(side.c_str());
      return std::unexpected(io_failure("cannot write", side, error));
    }
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    const int error = synced ? errno : sync_error;
    ::unlink(side.c_str());
    return std::unexpected(io_failure("cannot write", side, error));
  }
  if (::rename(side.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(side.c_str());
    return std::unexpected(io_failure("cannot replace", path, error));
  }
  return {};
}

}  // namespace orvo::dev_realm
