#pragma once
// The patch server's documents and the code-hosting service's latest-release
// answer, with their readers.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/proto/json_read.h"
#include "orvo/proto/patch_records.h"

namespace orvo::proto {

// One patch of versions.json.
struct PatchSummary {
  std::uint32_t version = 0;
  std::uint64_t size = 0;
  std::string notes;

  friend bool operator==(const PatchSummary&, const PatchSummary&) = default;
};

// versions.json.
struct Versions {
  std::uint32_t latest = 0;
  std::vector<PatchSummary> patches;

  friend bool operator==(const Versions&, const Versions&) = default;
};

// patch.json of one patch.
struct PatchManifest {
  std::uint32_t version = 0;
  std::vector<Change> changes;

  friend bool operator==(const PatchManifest&, const PatchManifest&) = default;
};

// launcher.json.
struct Launchers {
  std::vector<LauncherBuild> builds;

  friend bool operator==(const Launchers&, const Launchers&) = default;
};

// One downloadable file of a release.
struct Asset {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;

  friend bool operator==(const Asset&, const Asset&) = default;
};

// The latest-release answer.
struct LatestRelease {
  std::string tag_name;
  std::vector<Asset> assets;

  friend bool operator==(const LatestRelease&, const LatestRelease&) = default;
};

std::expected<Versions, ReadError> read_versions(std::string_view body);
std::expected<PatchManifest, ReadError> read_patch_manifest(std::string_view body);
std::expected<Launchers, ReadError> read_launchers(std::string_view body);
std::expected<LatestRelease, ReadError> read_latest_release(std::string_view body);

}  // namespace orvo::proto
