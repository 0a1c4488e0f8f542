#pragma once
// The install's version file, `.orvo-version`: the installed patch number in
// decimal ASCII digits, no sign, spaces or line end.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orvo::launcher {

inline constexpr std::string_view version_file_name = ".orvo-version";

// install_folder / ".orvo-version".
std::filesystem::path version_file_path(const std::filesystem::path& install_folder);

// The installed version. Never fails: a missing, unreadable or malformed
// file (a folder in its place, not UTF-8, anything but White_Space around
// one optional "+" and ASCII digits, a value past 32 bits) reads as 0,
// silently, which makes the next update a full install.
std::uint32_t read_installed_version(const std::filesystem::path& install_folder);

}  // namespace orvo::launcher
