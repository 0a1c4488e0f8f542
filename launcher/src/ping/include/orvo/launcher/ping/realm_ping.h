#pragma once
// The realm ping as the window calls it, one realm per thread.

#include <chrono>
#include <optional>
#include <string_view>

namespace orvo::launcher {

// The median round trip of three probes (1 s each) to the realm's UDP echo
// at "host:port", or none, with one DEBUG event "ping <address>: no answer"
// (target orvo_launcher::ping). Never fails otherwise.
std::optional<std::chrono::nanoseconds> ping_realm(std::string_view address);

}  // namespace orvo::launcher
