#pragma once
// Why one of the window's own files was not saved, for its one WARN.

#include <filesystem>
#include <string>

#include "orvo/base/side_file.h"

namespace orvo::window {

// The cause in the words the player's file sentences use ("it is a folder,
// not a file"), after the path that failed when it is not `target` itself
// (its side file).
std::string save_failure_cause(const std::filesystem::path& target, const base::FileFailure& failure);

}  // namespace orvo::window
