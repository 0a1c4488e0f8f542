#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orvo::log {

struct LogTimestamp {
  std::uint64_t seconds = 0;  // since 1970-01-01T00:00:00 UTC
  std::uint32_t millis = 0;   // 0..999
  bool show_millis = false;

  // From the time since the epoch; a clock before 1970 gives 0.
  static LogTimestamp from(std::chrono::system_clock::duration since_epoch, bool show_millis);

  // "YYYY-MM-DDTHH:MM:SS[.mmm]Z", the year in at least 4 digits.
  void append_to(std::string& out) const;
  std::string text() const;
};

}  // namespace orvo::log
