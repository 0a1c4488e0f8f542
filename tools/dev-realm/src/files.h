#pragma once
// Files the realm writes: each one goes to a side file, is flushed, and is
// renamed over its target, so a reader never sees half of it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::dev_realm {

// Parent folders are made as needed. The error is one line naming the path.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   bool executable = false);

// The side file next to `path` that write_file_atomic uses.
std::filesystem::path side_path(const std::filesystem::path& path);

// "<what> <path>: <system text>"
std::string io_failure(std::string_view what, const std::filesystem::path& path, int error);

}  // namespace orvo::dev_realm
