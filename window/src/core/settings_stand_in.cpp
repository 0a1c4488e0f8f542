// A stand-in for the settings module until it lands: the realm configuration
// is saved and loaded for real (the check relies on both), the settings file
// reads as the defaults and is written in a plain form. Removed at the merge.

#include <string>

#include "orvo/base/read_file.h"
#include "orvo/base/side_file.h"
#include "orvo/base/utf8.h"
#include "orvo/launcher/io_error.h"
#include "orvo/launcher/self_update.h"
#include "orvo/log/log.h"
#include "orvo/window/settings.h"

namespace orvo::window {
namespace {

constexpr std::string_view log_target = "OrvoLauncher::settings";

// Puts a backslash before each quote or backslash and wraps the text in quotes. For example, a"b\c
// becomes "a\"b\\c". No other character is changed.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Settings Settings::load(DeviceTokens& tokens) { return load_in(settings_folder(), tokens); }

// Both arguments go unused and the defaults come back, so load gives default settings whatever the
// folder holds.
Settings Settings::load_in(const std::filesystem::path&, DeviceTokens&) { return {}; }

void Settings::save(const Settings& settings) { save_in(settings_folder(), settings); }

// A write that fails is only logged. save returns nothing, so the caller is never told the
// settings were not kept.
void Settings::save_in(const std::filesystem::path& folder, const Settings& settings) {
  const auto path = folder / "OrvoLauncher.json";
  if (!base::write_file_atomically(path, settings_text(settings))) {
    ORVO_WARN(log_target, "{}: the settings were not saved", launcher::path_text(path));
  }
}

std::string settings_text(const Settings& settings) {
  // Keys are written in a fixed order: account, folder, realm. An empty realm becomes the JSON
  // literal null. For example, realm 4 writes "realm": 4, and no realm writes "realm": null.
  return "{\n  \"account\": " + json_string(settings.account) + ",\n  \"folder\": " +
         json_string(settings.folder) + ",\n  \"realm\": " +
         (settings.realm ? std::to_string(*settings.realm) : std::string("null")) + "\n}";
}

// The folder of the launcher's own program. When its path cannot be had or has no parent, the
// relative path "." stands for the current directory.
std::filesystem::path settings_folder() {
  auto own = launcher::launcher_path();
  if (!own || !own->has_parent_path()) return ".";
  return own->parent_path();
}

void save_realm_config(std::string_view text) { save_realm_config_in(settings_folder(), text); }

void save_realm_config_in(const std::filesystem::path& folder, std::string_view text) {
  const auto path = folder / "OrvoRealm.toml";
  if (!base::write_file_atomically(path, text)) {
    ORVO_WARN(log_target, "{}: the realm's settings were not kept", launcher::path_text(path));
  }
}

std::optional<config::ValidConfig> load_realm_config() { return load_realm_config_in(settings_folder()); }

std::optional<config::ValidConfig> load_realm_config_in(const std::filesystem::path& folder) {
  auto text = base::read_file(folder / "OrvoRealm.toml");
  // An unreadable file, text that is not UTF-8 and text that does not parse all give none, so a
  // caller cannot tell a missing file from a broken one.
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  auto config = config::parse_config(*text);
  if (!config) return std::nullopt;
  return std::move(*config);
}

}  // namespace orvo::window
