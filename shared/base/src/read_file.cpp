#include "orvo/base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <limits>

namespace orvo::base {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes the descriptor on every way out of read_file.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::expected<void, std::error_code> check_kind(int fd, std::size_t& size_hint) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(last_error());
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  size_hint = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  return {};
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  return read_file(path, std::numeric_limits<std::size_t>::max());
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO without it waits for a writer for ever. It has
  // no effect on reads of the regular files that get past check_kind.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(last_error());
  std::size_t size_hint = 0;
  if (auto kind = check_kind(file.get(), size_hint); !kind) return std::unexpected(kind.error());
  // Told by the size before a byte is read, so a huge file costs nothing.
  const auto too_large = std::make_error_code(std::errc::file_too_large);
  if (size_hint > limit) return std::unexpected(too_large);

  std::string bytes;
  bytes.reserve(size_hint);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (static_cast<std::size_t>(got) > limit - bytes.size()) return std::unexpected(too_large);
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace orvo::base
