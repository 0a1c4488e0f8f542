#pragma once
// The log targets of this library's events, one spelling for every file.

#include <string_view>

namespace orvo::window {

inline constexpr std::string_view jobs_target = "OrvoLauncher::jobs";
// The game's runs and the controls.
inline constexpr std::string_view launcher_target = "OrvoLauncher::launcher";

}  // namespace orvo::window
