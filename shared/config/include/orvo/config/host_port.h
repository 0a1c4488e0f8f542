#pragma once
// A host and port pair (lobby.address): judged, never parsed.

#include <string_view>

namespace orvo::config {

// Split at the last ":"; the port by the port text rule; the host non-empty,
// either "[" IPv6 text "]" or a run of ASCII letters, digits, "-" and ".".
bool parse_host_port(std::string_view text);

}  // namespace orvo::config
