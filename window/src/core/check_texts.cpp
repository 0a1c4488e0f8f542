// The check's pure functions: the two services' status texts, the duration
// text, and the pairing of listings with their round trips.

#include <fmt/format.h>

#include <algorithm>

#include "orvo/base/utf8.h"
#include "orvo/window/core/check.h"

namespace orvo::window {
namespace {

using std::chrono::nanoseconds;

// 1.5 s or more is slow.
bool is_slow(nanoseconds duration) { return duration >= std::chrono::milliseconds(1500); }

// Capitalizes the first letter of the failure phrase and adds a period, so a phrase such as "timed
// out" shows as "Timed out." beside a Down level.
std::string phrase_status_text(const launcher::LauncherError& error) {
  return capitalize_first(launcher::failure_phrase(error)) + ".";
}

// A Full realm still counts as open. Every other status counts as closed in the "open of all"
// counts below.
bool is_open(const proto::Listing& listing) {
  return listing.status == proto::ListingStatus::Online || listing.status == proto::ListingStatus::Full;
}

}  // namespace

// A no-break space before the unit: the status tip wraps its texts, and a
// number parted from its unit ("answered in 47" / "ms.") reads wrong.
std::string duration_text(nanoseconds duration) {
  // The cast truncates, so 999.9 ms reads "999 ms". From 1000 ms on, the text switches to seconds
  // with one decimal: 1540 ms reads "1.5 s".
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  if (ms < 1000) return fmt::format("{}\u00a0ms", ms);
  return fmt::format("{:.1f}\u00a0s", std::chrono::duration<double>(duration).count());
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  // Decoding the whole first code point lets a letter of several bytes be upper-cased as one. Text
  // whose first bytes do not decode is returned as it is.
  const auto first = base::decode_code_point(text);
  if (!first) return std::string(text);
  return base::full_upper_case(first->value) + std::string(text.substr(first->length));
}

ServiceStatus login_service_status(const launcher::LauncherError* error, nanoseconds duration) {
  // An error wins over slowness. A duration of exactly 1500 ms already counts as slow.
  if (error != nullptr) return {phrase_status_text(*error), ServiceLevel::Down};
  if (is_slow(duration)) return {fmt::format("Slow: answered in {}.", duration_text(duration)), ServiceLevel::Degraded};
  return {fmt::format("Up: answered in {}.", duration_text(duration)), ServiceLevel::Up};
}

// Checked in order: failure, empty list, no realm open, slow, up. For example, 3 listings with 2
// open, answered in 2 s, give "Slow: answered in 2.0 s; 2 of 3 realms open."
ServiceStatus realm_manager_status(const launcher::Result<std::vector<proto::Listing>>& list, nanoseconds duration) {
  if (!list) return {phrase_status_text(list.error()), ServiceLevel::Down};
  const std::size_t all = list->size();
  if (all == 0) return {"Up, but it lists no realm.", ServiceLevel::Degraded};
  const auto open = static_cast<std::size_t>(std::count_if(list->begin(), list->end(), is_open));
  if (open == 0) return {fmt::format("Up, but no realm is open (0 of {}).", all), ServiceLevel::Degraded};
  if (is_slow(duration)) {
    return {fmt::format("Slow: answered in {}; {} of {} realms open.", duration_text(duration), open, all),
            ServiceLevel::Degraded};
  }
  return {fmt::format("Up: {} of {} realms open, answered in {}.", open, all, duration_text(duration)),
          ServiceLevel::Up};
}

// Here the phrase sits mid-sentence, so it is not capitalized.
ServiceStatus settings_not_refreshed_status(const launcher::LauncherError& error) {
  return {fmt::format("The realm's settings could not be refreshed: {}. The last saved ones are in use.",
                      launcher::failure_phrase(error)),
          ServiceLevel::Degraded};
}

ServiceStatus realm_manager_not_asked() {
  return {"Not asked yet: the login service has to answer first.", ServiceLevel::Checking};
}

std::vector<RealmRow> zip_ping_results(const std::vector<proto::Listing>& listings,
                                       const std::vector<std::optional<nanoseconds>>& round_trips) {
  // Pairs by index. Extra entries in the longer list are dropped, so 3 listings with 2 round trips
  // give 2 rows. An empty round trip stays with its listing.
  const std::size_t count = std::min(listings.size(), round_trips.size());
  std::vector<RealmRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) rows.push_back({listings[i], round_trips[i]});
  return rows;
}

}  // namespace orvo::window
