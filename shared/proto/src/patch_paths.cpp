/*
 * Builds the relative locations of patch files, deltas and launcher builds, and picks the launcher
 * build meant for the running platform.
 */
#include "orvo/proto/patch_paths.h"

#include <fmt/format.h>

#include "orvo/proto/platform.h"

namespace orvo::proto {

// Pads to at least five digits: 7 gives "patches/00007", while 123456 stays "patches/123456".
std::string patch_folder(std::uint32_t patch) { return fmt::format("patches/{:05}", patch); }

std::string patch_manifest_path(std::uint32_t patch) { return patch_folder(patch) + "/patch.json"; }

// path is joined exactly as given.
std::string patch_file_path(std::uint32_t patch, std::string_view path) {
  return fmt::format("{}/files/{}", patch_folder(patch), path);
}

std::string patch_delta_path(std::uint32_t patch, std::string_view path) {
  return fmt::format("{}/deltas/{}", patch_folder(patch), path);
}

std::string launcher_build_path(const LauncherBuild& build) {
  return fmt::format("launcher/{}/{}", build.platform, build.name);
}

// Returns the first build whose platform equals platform_key(), or nullptr if none matches.
const LauncherBuild* find_platform_build(std::span<const LauncherBuild> builds) {
  for (const LauncherBuild& build : builds) {
    if (build.platform == platform_key()) {
      return &build;
    }
  }
  return nullptr;
}

}  // namespace orvo::proto
