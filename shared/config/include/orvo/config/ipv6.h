#pragma once
// IPv6 address text (RFC 4291 section 2.2), judged by hand so that this
// library needs no socket headers.

#include <string_view>

namespace orvo::config {

// Eight groups of 1-4 hex digits separated by ":"; one "::" standing for one
// or more zero groups; an optional dotted IPv4 tail counting as two groups
// (each part 0-255, no leading zeros). No zone index ("%eth0").
bool is_ipv6_text(std::string_view text);

}  // namespace orvo::config
