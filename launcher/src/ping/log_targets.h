#pragma once
// The log targets of this library's events, one spelling for every file.

#include <string_view>

namespace orvo::launcher {

inline constexpr std::string_view ping_target = "orvo_launcher::ping";

}  // namespace orvo::launcher
