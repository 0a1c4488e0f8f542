#pragma once
// Files the realm writes: each one goes to a side file, is flushed, and is
// renamed over its target, so a reader never sees half of it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::dev_realm {

// Through base::write_file_atomically (a side file of each write's own beside
// the path, removed again on failure). Parent folders are made as needed. The error is one line
// naming the path.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   bool executable = false);

// "<path>.part": where a file another program writes (bsdiff's delta) is made
// before it is renamed over `path`.
std::filesystem::path side_path(const std::filesystem::path& path);

// "<what> <path>: <system text>"
std::string io_failure(std::string_view what, const std::filesystem::path& path, int error);

}  // namespace orvo::dev_realm
