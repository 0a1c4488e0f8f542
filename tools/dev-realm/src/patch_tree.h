#pragma once
// The realm's patch tree: two patches, their lists and a launcher list,
// the same bytes on every run.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace orvo::dev_realm {

// The fake game's text: a shell script that reports what it was given.
std::string fake_game_script();

// Removes `dir` and writes the tree anew below it. The delta of patch 2 is
// made by Debian's bsdiff. With `offer_launcher`, launcher.json offers that
// file as the linux-x86_64 build.
std::expected<void, std::string> build_patch_tree(const std::filesystem::path& dir,
                                                  const std::optional<std::filesystem::path>& offer_launcher);

}  // namespace orvo::dev_realm
