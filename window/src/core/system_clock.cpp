#include <chrono>

#include "orvo/window/core/ports.h"

namespace orvo::window {

std::chrono::steady_clock::time_point SystemClock::steady_now() const { return std::chrono::steady_clock::now(); }

// A clock set before 1970 reads as 0, so a ban's end is never reckoned from
// a negative now.
std::int64_t SystemClock::unix_now() const {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace orvo::window
