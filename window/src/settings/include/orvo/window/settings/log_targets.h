#pragma once
// The log targets of this library's events, one spelling for every file.

#include <string_view>

namespace orvo::window {

inline constexpr std::string_view settings_target = "OrvoLauncher::settings";

}  // namespace orvo::window
