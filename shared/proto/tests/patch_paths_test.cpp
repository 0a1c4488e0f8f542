/*
 * Tests how patch-store paths are built: zero-padded patch folders, and the files, deltas and
 * manifest inside them. It also covers the fixed document names, launcher build paths, the
 * build-time platform key, and picking the launcher build that matches that key from a list.
 */
#include "orvo/proto/patch_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orvo/proto/platform.h"

namespace orvo::proto {
namespace {

// Numbers below 100000 are padded to five digits; longer numbers are written in full, up to the
// largest u32.
TEST(PatchPaths, FolderIsPaddedToFiveDigitsAndNeverCut) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases{
      {0, "patches/00000"},
      {7, "patches/00007"},
      {12, "patches/00012"},
      {99999, "patches/99999"},
      {100000, "patches/100000"},
      {123456, "patches/123456"},
      {4294967295U, "patches/4294967295"},
  };
  for (const auto& [number, expected] : cases) {
    EXPECT_EQ(patch_folder(number), expected) << number;
  }
}

TEST(PatchPaths, FilesDeltasAndManifestLieInThePatchFolder) {
  EXPECT_EQ(patch_file_path(12, "Binaries/Orvo.exe"), "patches/00012/files/Binaries/Orvo.exe");
  EXPECT_EQ(patch_delta_path(12, "Binaries/Orvo.exe"), "patches/00012/deltas/Binaries/Orvo.exe");
  EXPECT_EQ(patch_manifest_path(12), "patches/00012/patch.json");
  // Inserted as written: encoding belongs to the HTTP layer.
  EXPECT_EQ(patch_file_path(123456, "a b/%20ü"), "patches/123456/files/a b/%20ü");
  EXPECT_EQ(versions_path, "versions.json");
  EXPECT_EQ(launchers_path, "launcher.json");
}

TEST(PatchPaths, LauncherBuildPathNamesPlatformThenFile) {
  const LauncherBuild build{.platform = "linux-x86_64", .name = "orvo-launcher", .size = 10, .sha256 = "ab"};
  EXPECT_EQ(launcher_build_path(build), "launcher/linux-x86_64/orvo-launcher");
}

TEST(PlatformBuild, KeyComesFromTheBuildTarget) {
#if defined(_WIN64)
  EXPECT_EQ(platform_key(), "windows-x86_64");
#elif defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(platform_key(), "linux-x86_64");
#endif
  // The key is usable in a static_assert, so it is known at compile time and is never empty on any
  // target this builds for.
  static_assert(!platform_key().empty());
}

LauncherBuild build_for(std::string platform, std::string name) {
  return LauncherBuild{.platform = std::move(platform), .name = std::move(name), .size = 1, .sha256 = "00"};
}

// Folds ASCII letters only, so any other byte of the key stays as it is.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// Matching is exact: a case-folded key or one with a trailing space finds nothing. With duplicates
// the first one wins. The result points into the caller's vector, or is nullptr when nothing
// matches.
TEST(PlatformBuild, FindsTheFirstExactMatchInTheCallersList) {
  const std::string key(platform_key());
  EXPECT_EQ(find_platform_build({}), nullptr);

  const std::vector<LauncherBuild> case_only{build_for(upper(key), "a"), build_for(key + " ", "b")};
  EXPECT_EQ(find_platform_build(case_only), nullptr);

  const std::vector<LauncherBuild> two{build_for(key, "first"), build_for(key, "second")};
  EXPECT_EQ(find_platform_build(two), &two[0]);

  const std::vector<LauncherBuild> later{build_for("other-arch", "x"), build_for(key, "mine")};
  EXPECT_EQ(find_platform_build(later), &later[1]);
}

}  // namespace
}  // namespace orvo::proto
