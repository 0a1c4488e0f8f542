#pragma once
// Side-file names, and small files replaced through a side file.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "orvo/launcher/errors/error.h"

namespace orvo::launcher {

// The path with "." and extension appended to its last component; existing
// extensions stay: "x.pak" + "orvo-download" is "x.pak.orvo-download",
// "OrvoLauncher.exe" + "new" is "OrvoLauncher.exe.new".
std::filesystem::path with_added_extension(const std::filesystem::path& path, std::string_view extension);

// Replaces the file at path with bytes: writes them to
// with_added_extension(path, "new") (created or truncated, never through a
// link or into anything but a regular file: base::open_for_writing),
// flushes that to disk, renames it over path (a link at path is replaced,
// its target left alone) and syncs path's folder. The target is always
// either the old file or the new one. Errors: File(side) when the side
// cannot be written (target untouched); File(path) when the rename fails
// (the side stays) or the folder cannot be synced (the new file in place).
Result<void> write_atomically(const std::filesystem::path& path, std::span<const std::byte> bytes);
Result<void> write_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvo::launcher
