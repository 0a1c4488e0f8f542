#pragma once
// The host character rule shared by https addresses and host:port pairs.

#include <algorithm>
#include <string_view>

namespace orvo::config {

inline bool is_host_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// One or more ASCII letters, digits, "-" and ".".
inline bool is_host_name(std::string_view host) { return !host.empty() && std::ranges::all_of(host, is_host_char); }

}  // namespace orvo::config
