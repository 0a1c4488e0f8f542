#include "orvo/launcher/self_update.h"
#include "orvo/window/settings.h"

namespace orvo::window {

std::filesystem::path settings_folder() {
  // launcher_path() has the ".old" suffixes stripped already, so a launcher
  // started from a moved-aside file still finds the files beside L.
  auto launcher = launcher::launcher_path();
  if (!launcher || !launcher->has_parent_path()) return ".";
  return launcher->parent_path();
}

}  // namespace orvo::window
