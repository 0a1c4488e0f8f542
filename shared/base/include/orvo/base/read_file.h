#pragma once
// Whole-file reads that report failures as error codes.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvo::base {

// The bytes of a regular file. A folder is std::errc::is_a_directory and any
// other kind of file (a FIFO, a device, a socket) std::errc::invalid_argument:
// a folder must never read as an empty text, a FIFO must never block the
// caller and an endless device must never fill memory. No UTF-8 check here;
// callers that want text check it themselves.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// The same for a small file of our own: one of more than `limit` bytes is
// std::errc::file_too_large, told by its size before anything is read (and
// while reading, should it grow), so a huge file never delays the caller.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace orvo::base
