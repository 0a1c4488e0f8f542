#include "orvo/window/settings/log_targets.h"
#include "save_failure.h"

#include <utility>

#include "orvo/base/read_file.h"
#include "orvo/base/side_file.h"
#include "orvo/base/utf8.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/log/log.h"
#include "orvo/window/settings/settings.h"

namespace orvo::window {
namespace {

constexpr std::string_view realm_file_name = "OrvoRealm.toml";

}  // namespace

void save_realm_config_in(const std::filesystem::path& folder, std::string_view text) {
  const auto path = folder / realm_file_name;
  auto written = base::write_file_atomically(path, text, 0644);
  if (!written) {
    ORVO_WARN(settings_target, "{}: the realm's settings were not kept ({})", launcher::path_text(path),
              save_failure_cause(path, written.error()));
  }
}

std::optional<config::ValidConfig> load_realm_config() { return load_realm_config_in(settings_folder()); }

std::optional<config::ValidConfig> load_realm_config_in(const std::filesystem::path& folder) {
  // Unlike a file named by ORVO_CONFIG, relative paths in the saved text stay
  // as written: it came from the login service, not from this folder.
  auto text = read_small_file(folder / realm_file_name);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  auto config = config::parse_config(*text);
  if (!config) return std::nullopt;
  return std::move(*config);
}

}  // namespace orvo::window
