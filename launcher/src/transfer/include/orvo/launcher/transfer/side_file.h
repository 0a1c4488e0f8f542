#pragma once
// Small files replaced through a side file, failing as a LauncherError.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "orvo/launcher/errors/error.h"

namespace orvo::launcher {

// base::write_file_atomically (side file "<path>.new", flushed, renamed over
// path, path's folder synced; the target is always either the old file or
// the new one, and no failed write or rename leaves the side file), its
// failure as File with the file base names: the side when it cannot be
// written, path when the rename fails or the folder cannot be synced.
Result<void> write_atomically(const std::filesystem::path& path, std::span<const std::byte> bytes);
Result<void> write_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvo::launcher
