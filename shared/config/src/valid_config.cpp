/*
 * Builds a ValidConfig from its parts and rewrites its three file paths against a folder. Values
 * cross into std::filesystem::path and back as UTF-8 bytes through char8_t strings.
 */
#include "orvo/config/valid_config.h"

#include <optional>
#include <string>
#include <utility>

namespace orvo::config {
namespace {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size());
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string bytes = path.u8string();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void join(const std::filesystem::path& folder, std::string& value) {
  // operator/ keeps an absolute value as it is and appends a relative one to the folder.
  value = utf8_from_path(folder / path_from_utf8(value));
}

// An unset optional stays unset.
void join(const std::filesystem::path& folder, std::optional<std::string>& value) {
  if (value) join(folder, *value);
}

}  // namespace

ValidConfig::ValidConfig(File file, HttpsAddress url, HttpsAddress service, std::vector<Realm> realms)
    : file_(std::move(file)), url_(std::move(url)), service_(std::move(service)), realms_(std::move(realms)) {}

void ValidConfig::resolve_paths(const std::filesystem::path& folder) {
  join(folder, file_.patch.release);
  join(folder, file_.tls.certificate);
  join(folder, file_.tls.key);
}

}  // namespace orvo::config
