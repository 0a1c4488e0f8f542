/*
 * Turns a duration since the Unix epoch into UTC text of the form YYYY-MM-DDTHH:MM:SSZ, with
 * optional three-digit milliseconds. Times at or before the epoch clamp to it. The day count goes
 * through civil_from_days, which uses unsigned arithmetic on years that start on March 1, so the
 * leap day falls at the end of each year.
 */
#include "orvo/log/log_timestamp.h"

#include <fmt/format.h>

namespace orvo::log {
namespace {

struct CivilDate {
  std::uint64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (non-negative).
CivilDate civil_from_days(std::uint64_t days) {
  const std::uint64_t z = days + 719468;  // days since 0000-03-01
  // An era is a 400-year cycle of 146097 days, so doe runs from 0 to 146096.
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  // Strips the leap days of the four-year, century and 400-year rules before dividing, which keeps
  // yoe between 0 and 399.
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counts months from March as 0, with 153 days in each five-month run.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next civil year.
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

LogTimestamp LogTimestamp::from(std::chrono::system_clock::duration since_epoch, bool show_millis) {
  // Negative and zero durations both give 1970-01-01T00:00:00, and the milliseconds are 0.
  if (since_epoch.count() <= 0) return LogTimestamp{0, 0, show_millis};
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // Truncates, never rounds: 999999999 ns gives 999.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - whole);
  return LogTimestamp{static_cast<std::uint64_t>(whole.count()), static_cast<std::uint32_t>(millis.count()),
                      show_millis};
}

void LogTimestamp::append_to(std::string& out) const {
  const CivilDate date = civil_from_days(seconds / 86400);
  const std::uint64_t of_day = seconds % 86400;
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                 of_day / 3600, of_day / 60 % 60, of_day % 60);
  if (show_millis) fmt::format_to(std::back_inserter(out), ".{:03}", millis);
  out += 'Z';
}

std::string LogTimestamp::text() const {
  std::string out;
  append_to(out);
  return out;
}

}  // namespace orvo::log
