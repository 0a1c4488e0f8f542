#include "orvo/base/read_file.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/log/log.h"
#include "orvo/window/settings/log_targets.h"
#include "orvo/window/settings/settings.h"

namespace orvo::window {

std::filesystem::path settings_folder() {
  // launcher_path() has the ".old" suffixes stripped already, so a launcher
  // started from a moved-aside file still finds the files beside L.
  auto launcher = launcher::launcher_path();
  if (!launcher || !launcher->has_parent_path()) return ".";
  return launcher->parent_path();
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  auto bytes = base::read_file(path, small_file_limit);
  if (bytes) return std::move(*bytes);
  // Every other failure is silent, as a missing file is; this one is worth a
  // line, since the file is there and the player may wonder why it counts for nothing.
  if (bytes.error() == std::errc::file_too_large) {
    ORVO_WARN(settings_target, "{}: larger than {} bytes, so it counts as absent", launcher::path_text(path),
              small_file_limit);
  }
  return std::nullopt;
}

}  // namespace orvo::window
