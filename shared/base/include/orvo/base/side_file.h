#pragma once
// Files replaced whole: the bytes go to a side file beside the target, are
// flushed to disk, then renamed over it. A reader, or a crash at any moment,
// sees the old file or the new one, never a mix, and two writers at once
// leave one of their texts whole.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "orvo/base/unique_fd.h"

namespace orvo::base {

// Which file failed, and how.
struct FileFailure {
  std::filesystem::path path;
  std::error_code error;
};

// The path with "." and `extension` appended to its last component; existing
// extensions stay: "x.pak" + "orvo-download" is "x.pak.orvo-download".
std::filesystem::path with_added_extension(const std::filesystem::path& path, std::string_view extension);

// Clears the way for a file of ours at `path`: anything there that is
// neither a regular file nor a folder (a symbolic link, a FIFO, a socket, a
// device) is unlinked, never followed or opened, so a link's target is left
// alone. Nothing there, or a regular file: nothing done. A folder is
// std::errc::is_a_directory (never removed).
std::expected<void, std::error_code> remove_unless_regular(const std::filesystem::path& path);
// remove_unless_regular, telling what is left: the regular file's length,
// or none when nothing is there (any more). One lookup of the path.
std::expected<std::optional<std::uint64_t>, std::error_code> clear_for_regular_file(const std::filesystem::path& path);

// Opens `path` as a regular file of ours, so that no read or write can go
// through a link or reach anything but a regular file (`flags`: O_WRONLY or
// O_RDWR, with O_CREAT, O_TRUNC or O_APPEND as wanted, to write; O_RDONLY
// for a file only read, hashed, synced or given its mode, which needs no
// write permission on it): remove_unless_regular first, then the open with
// O_NOFOLLOW and O_CLOEXEC (and O_NONBLOCK, so a FIFO slipped in meanwhile
// fails instead of blocking), then fstat, which must show a regular file
// (anything else is std::errc::invalid_argument). The descriptor is
// returned blocking.
std::expected<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path, int flags,
                                                           mode_t mode = 0644);
// open_regular_file without its remove_unless_regular, for a path the caller
// has just cleared: the open and the fstat still refuse anything but a
// regular file, so a link or FIFO slipped in meanwhile is an error, never
// followed.
std::expected<UniqueFd, std::error_code> open_cleared_regular_file(const std::filesystem::path& path, int flags,
                                                                   mode_t mode = 0644);

// Writes all of `bytes` to `fd`, again after EINTR.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes);

// fdatasyncs `fd`, then closes it, so that a rename can follow; the first
// failure (an EINTR from close is none). The descriptor is closed either way.
std::expected<void, std::error_code> sync_and_close(UniqueFd fd);

// fsyncs the folder itself, so the renames and removals in it are on disk.
// A file system that cannot sync a folder (EINVAL) is not an error. An empty
// path is the working folder.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);

// Writes `bytes` to `path` (created with `mode`, or truncated, through
// open_regular_file), flushed to disk and closed, so that it can be renamed
// into place. Not atomic itself.
std::expected<void, std::error_code> write_file_flushed(const std::filesystem::path& path,
                                                        std::span<const std::byte> bytes, mode_t mode = 0644);

// Replaces `path` through a side file of this write's own beside it,
// "<name>.new.<16 hex digits>", created exclusively with `mode` (before the
// umask) and locked (flock) until it is renamed over `path`; then syncs the
// target's folder, so the new file is on disk when this returns. Writers of
// one file, in this process or others, never share a side file: the last
// rename wins and the file is always one writer's whole text. Side files of
// `path` that writers which died mid-write left (unlocked; where the file
// system cannot lock, older than ten minutes) are removed first. On failure
// the target is untouched and the failure names the target (the side file's
// name says nothing to anyone), except that a failed folder sync comes after
// the new file is in place. A failed write or rename removes its side file.
std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::byte> bytes, mode_t mode = 0644);
std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       mode_t mode = 0644);

}  // namespace orvo::base
