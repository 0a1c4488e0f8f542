#pragma once
// The launcher's own files beside its executable: OrvoLauncher.json, the
// per-user settings, and OrvoRealm.toml, the last realm configuration text
// fetched from the login service. Reading never fails (any problem gives the
// defaults or nothing, silently); a failed write is one WARN with target
// "OrvoLauncher::settings" naming the path. Both files are replaced whole
// through a side file of each write's own, so a crash never leaves half a
// file. No lock is taken: several launchers may share the files, and the last
// writer wins whole.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvo/config/valid_config.h"
#include "orvo/window/settings/device_tokens.h"

namespace orvo::window {

struct Settings {
  std::string account;                // "" when none
  std::string folder;                 // "" when none: the default install folder
  std::optional<std::int32_t> realm;  // none when none was picked
  friend bool operator==(const Settings&, const Settings&) = default;
  // `folder`/OrvoLauncher.json. Never fails; a "devices" map goes to `tokens`
  // and the file is written again without it.
  static Settings load_in(const std::filesystem::path& folder, DeviceTokens& tokens);
  // The whole file through a side file; a failure is one WARN naming the path.
  static void save_in(const std::filesystem::path& folder, const Settings& settings);
};
// The two files are read whole, but only up to this size: a larger one counts
// as absent, with one WARN naming it, so it cannot delay the window's start.
inline constexpr std::size_t small_file_limit = std::size_t{1} << 20;
// The file's bytes; none when it is missing, unreadable or too large.
std::optional<std::string> read_small_file(const std::filesystem::path& path);
std::string settings_text(const Settings& settings);  // the exact bytes save_in writes
std::filesystem::path settings_folder();              // launcher_path()'s folder, else "."
// `folder`/OrvoRealm.toml, through a side file; a failure is one WARN naming the path.
void save_realm_config_in(const std::filesystem::path& folder, std::string_view text);
std::optional<config::ValidConfig> load_realm_config();  // never fails
std::optional<config::ValidConfig> load_realm_config_in(const std::filesystem::path& folder);

}  // namespace orvo::window
