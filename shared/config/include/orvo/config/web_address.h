#pragma once
// Web addresses (realm list, web pages, patch server): judged, never parsed.

#include <string_view>

namespace orvo::config {

// "http://" or "https://" (lower case), a non-empty host part running to the
// first "/", "?", ":" or "#", and every byte of the value in 33..126.
bool check_web_address(std::string_view value);

}  // namespace orvo::config
