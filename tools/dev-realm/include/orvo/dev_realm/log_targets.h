#pragma once
// The log targets of this library's events, one spelling for every file.

#include <string_view>

namespace orvo::dev_realm {

inline constexpr std::string_view dev_realm_target = "orvo_dev_realm";

}  // namespace orvo::dev_realm
