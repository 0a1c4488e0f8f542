#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvo/proto/patch_records.h"

namespace orvo::proto {

// Paths on the patch server, relative to the patch base. Parts are inserted
// as written; the HTTP layer percent-encodes a path when it becomes a URL.
inline constexpr std::string_view versions_path = "versions.json";
inline constexpr std::string_view launchers_path = "launcher.json";

// "patches/" and the number zero-padded to at least five digits.
std::string patch_folder(std::uint32_t patch);
// The patch's list of changes: patch_folder + "/patch.json".
std::string patch_manifest_path(std::uint32_t patch);
// Where a patch serves a file's full content: patch_folder + "/files/" + path.
std::string patch_file_path(std::uint32_t patch, std::string_view path);
// Where a patch serves a file's delta: patch_folder + "/deltas/" + path.
std::string patch_delta_path(std::uint32_t patch, std::string_view path);
// "launcher/" + platform + "/" + name.
std::string launcher_build_path(const LauncherBuild& build);

// The first build whose platform equals platform_key() exactly; nullptr for
// none. The pointer points into `builds`.
const LauncherBuild* find_platform_build(std::span<const LauncherBuild> builds);

}  // namespace orvo::proto
