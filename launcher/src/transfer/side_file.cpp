#include "orvo/launcher/transfer/side_file.h"

#include <unistd.h>

#include <cerrno>

#include "orvo/base/side_file.h"

namespace orvo::launcher {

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
  if (::close(fd.release()) != 0 && errno != EINTR)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace orvo::launcher
