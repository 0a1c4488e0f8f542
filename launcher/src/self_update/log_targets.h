#pragma once
// The log target of this library's events, one spelling for every file.

#include <string_view>

namespace orvo::launcher {

inline constexpr std::string_view self_update_target = "orvo_launcher::self_update";

}  // namespace orvo::launcher
