#pragma once
// The log targets of this library's events, one spelling for every file.

#include <string_view>

namespace orvo::window {

// The window's fonts.
inline constexpr std::string_view theme_target = "OrvoLauncher::theme";

}  // namespace orvo::window
