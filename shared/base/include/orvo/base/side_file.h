#pragma once
// Files replaced whole: the bytes go to a side file beside the target, are
// flushed to disk, then renamed over it. A reader, or a crash at any moment,
// sees the old file or the new one, never a mix.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace orvo::base {

// Which file failed, and how.
struct FileFailure {
  std::filesystem::path path;
  std::error_code error;
};

// The path with "." and `extension` appended to its last component; existing
// extensions stay: "x.pak" + "orvo-download" is "x.pak.orvo-download".
std::filesystem::path with_added_extension(const std::filesystem::path& path,
                                           std::string_view extension);

// Writes `bytes` to `path` (created with `mode`, or truncated), flushed to
// disk and closed, so that it can be renamed into place. Not atomic itself.
std::expected<void, std::error_code> write_file_flushed(const std::filesystem::path& path,
                                                        std::span<const std::byte> bytes,
                                                        mode_t mode = 0644);

// Replaces `path` through the side file with_added_extension(path, "new"),
// created with `mode` (before the umask). On failure the target is untouched:
// the failure names the side file when writing it failed, the target when
// the rename failed (the side file then stays, complete).
std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::byte> bytes,
                                                       mode_t mode = 0644);
std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes,
                                                       mode_t mode = 0644);

} // namespace orvo::base
