/*
 * Builds the version file's path and reads the installed patch number from it; any failure, from a
 * missing file to a value past 32 bits, reads as 0.
 */
#include "orvo/launcher/transfer/version_file.h"

#include <charconv>
#include <string>

#include "orvo/base/read_file.h"
#include "orvo/base/utf8.h"

namespace orvo::launcher {

std::filesystem::path version_file_path(const std::filesystem::path& install_folder) {
  return install_folder / version_file_name;
}

std::uint32_t read_installed_version(const std::filesystem::path& install_folder) {
  const auto bytes = base::read_file(version_file_path(install_folder));
  if (!bytes || !base::is_valid_utf8(*bytes)) return 0;
  std::string_view text = base::trim_white_space(*bytes);
  // from_chars takes no "+": strip one, then the whole rest must be digits.
  if (text.starts_with('+')) text.remove_prefix(1);
  // Rejects empty text and a second sign such as "++5" before from_chars parses.
  if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "4294967296" gives result_out_of_range and "12a" leaves end short; both read as 0.
  if (ec != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace orvo::launcher
