#pragma once
// Small files replaced through a side file, failing as a LauncherError.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "orvo/base/unique_fd.h"
#include "orvo/launcher/errors/error.h"

namespace orvo::launcher {

// base::write_file_atomically (a side file of this write's own beside path,
// flushed, renamed over path, path's folder synced; the target is always
// either the old file or the new one, and no failed write or rename leaves
// the side file), its failure as File naming path.
Result<void> write_atomically(const std::filesystem::path& path, std::span<const std::byte> bytes);
Result<void> write_atomically(const std::filesystem::path& path, std::string_view bytes);

// When a verified side file's bytes must be on disk. Now: before the call
// that wrote it returns (fdatasync; what a caller that renames it and goes
// on at once needs). Later: the caller makes it durable before anything
// records it as put: an install pass syncs all the files it put together
// before its version file, which costs far less than one flush per file.
enum class SideSync { Now, Later };

// Closes a side file that was written whole, with SideSync::Now fdatasynced
// first (base::sync_and_close); with Later, a file of 1 MiB or more has its
// write-back started first (sync_file_range, a hint whose failure is none).
// The first failure; the descriptor is closed either way.
std::expected<void, std::error_code> close_side(base::UniqueFd fd, SideSync when);

}  // namespace orvo::launcher
