#pragma once
// Whole-file reads that report failures as error codes.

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

} // namespace orvo::base
