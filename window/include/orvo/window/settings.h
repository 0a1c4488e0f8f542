#pragma once
// The launcher's settings file (OrvoLauncher.json) and the saved realm
// configuration (OrvoRealm.toml), both beside the executable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvo/config/valid_config.h"
#include "orvo/window/device_tokens.h"

namespace orvo::window {

struct Settings {
  std::string account;                // "" when none
  std::string folder;                 // "" when none: the default install folder
  std::optional<std::int32_t> realm;  // none when none was picked
  friend bool operator==(const Settings&, const Settings&) = default;
  // settings_folder()/OrvoLauncher.json. Never fails; a "devices" map goes to `tokens`
  // and the file is written again without it.
  static Settings load(DeviceTokens& tokens);
  static Settings load_in(const std::filesystem::path& folder, DeviceTokens& tokens);
  // The whole file through a side file; a failure is one WARN naming the path.
  static void save(const Settings& settings);
  static void save_in(const std::filesystem::path& folder, const Settings& settings);
};

std::string settings_text(const Settings& settings);  // the exact bytes save writes
std::filesystem::path settings_folder();              // launcher_path()'s folder, else "."
void save_realm_config(std::string_view text);        // settings_folder()/OrvoRealm.toml
void save_realm_config_in(const std::filesystem::path& folder, std::string_view text);
std::optional<config::ValidConfig> load_realm_config();  // never fails
std::optional<config::ValidConfig> load_realm_config_in(const std::filesystem::path& folder);

}  // namespace orvo::window
