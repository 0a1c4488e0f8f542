#include "orvo/launcher/transfer/side_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "orvo/base/side_file.h"

namespace orvo::launcher {
namespace {

constexpr off_t early_write_back_size = off_t{1} << 20;

}  // namespace

Result<void> write_atomically(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  auto written = base::write_file_atomically(path, bytes);
  if (!written)
    return std::unexpected(LauncherError::File{written.error().path, io_error_from_code(written.error().error)});
  return {};
}

Result<void> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return write_atomically(path, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::expected<void, std::error_code> close_side(base::UniqueFd fd, SideSync when) {
  if (when == SideSync::Now) return base::sync_and_close(std::move(fd));
  // A large file's write-back starts now, so that the disk writes it while
  // the next files download instead of all at the pass's sync; for small
  // files the call costs more CPU than it saves.
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size >= early_write_back_size)
    ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::close(fd.release()) != 0 && errno != EINTR)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace orvo::launcher
