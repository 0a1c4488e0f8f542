// The check's pure functions: texts of durations and statuses, pairing.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orvo/launcher/errors/error.h"
#include "orvo/window/core/check.h"

namespace orvo::window {
namespace {

using namespace std::chrono_literals;
using launcher::LauncherError;
using std::chrono::nanoseconds;

// Under a second the text shows whole milliseconds, cut down rather than rounded, so 999'900us
// gives 999 ms and not 1000. From one second on it shows seconds to one decimal, rounded, so
// 1499ms gives 1.5 s and 59'999ms gives 60.0 s. A no-break space joins the number and its unit.
TEST(CheckDurationText, MillisecondsUnderASecondThenOneDecimal) {
  const std::vector<std::pair<nanoseconds, std::string>> rows{
      {0ns, "0\u00a0ms"},     {250ms, "250\u00a0ms"}, {999'900us, "999\u00a0ms"}, {1s, "1.0\u00a0s"},
      {1499ms, "1.5\u00a0s"}, {2345ms, "2.3\u00a0s"}, {59'999ms, "60.0\u00a0s"},
  };
  // The raw count in nanoseconds names the row that failed.
  for (const auto& [duration, text] : rows) EXPECT_EQ(duration_text(duration), text) << duration.count();
}

// An empty text stays empty, and a first character with no upper case, such as a digit, is left as
// it is. The ß row shows that one character can become two.
TEST(CapitalizeFirst, FullUpperCaseOfTheFirstCharacterOnly) {
  EXPECT_EQ(capitalize_first(""), "");
  EXPECT_EQ(capitalize_first("no answer"), "No answer");
  EXPECT_EQ(capitalize_first("\xc3\x9f"
                             "e"),
            "SSe");                                                       // ß
  EXPECT_EQ(capitalize_first("\xc3\xa9t\xc3\xa9"), "\xc3\x89t\xc3\xa9");  // été
  EXPECT_EQ(capitalize_first("1 thing"), "1 thing");
}

// Builds the error of a failed address lookup, so the status shows the text for that kind of
// error.
LauncherError host_not_found() {
  return LauncherError{launcher::errors::Http{launcher::HttpFailure::of(launcher::HttpFailureKind::HostNotFound)}};
}

// The level is chosen on the unrounded duration: 1499ms and 1500ms both show 1.5 s, yet only the
// second is Slow. A null error means the service answered, and the duration then goes into the
// text.
TEST(LoginServiceStatus, UpUnderOneAndAHalfSecondsSlowFromThere) {
  EXPECT_EQ(login_service_status(nullptr, 1499ms), (ServiceStatus{"Up: answered in 1.5\u00a0s.", ServiceLevel::Up}));
  EXPECT_EQ(login_service_status(nullptr, 1500ms),
            (ServiceStatus{"Slow: answered in 1.5\u00a0s.", ServiceLevel::Degraded}));
  EXPECT_EQ(login_service_status(nullptr, 40ms), (ServiceStatus{"Up: answered in 40\u00a0ms.", ServiceLevel::Up}));
  // With an error the text comes from the error's kind, and the level is Down whatever the
  // duration.
  const LauncherError lookup = host_not_found();
  EXPECT_EQ(login_service_status(&lookup, 10ms),
            (ServiceStatus{"Its address can't be looked up.", ServiceLevel::Down}));
  const LauncherError refused{launcher::errors::Refused{500, ""}};
  EXPECT_EQ(login_service_status(&refused, 10ms).level, ServiceLevel::Down);
}

// Builds a listing with the given id and status and names it from the id, so 2 gives "Realm 2".
proto::Listing listing(std::int32_t id, proto::ListingStatus status) {
  proto::Listing made;
  made.id = id;
  made.name = "Realm " + std::to_string(id);
  made.status = status;
  return made;
}

// Full counts as open, while Offline and Maintenance do not, so Online, Full and Offline give 2 of
// 3. An empty or all-closed list is Degraded even at 3s. A slow answer puts its time before the
// count, and a fast one puts it after.
TEST(RealmManagerStatus, TheTableInItsOrder) {
  using S = proto::ListingStatus;
  const std::vector<proto::Listing> three{listing(1, S::Online), listing(2, S::Full), listing(3, S::Offline)};
  const std::vector<proto::Listing> closed{listing(1, S::Offline), listing(2, S::Maintenance)};
  struct Row {
    std::string name;
    launcher::Result<std::vector<proto::Listing>> list;
    nanoseconds duration;
    ServiceStatus status;
  };
  const std::vector<Row> rows{
      {"empty even when slow",
       std::vector<proto::Listing>{},
       3s,
       {"Up, but it lists no realm.", ServiceLevel::Degraded}},
      {"none open even when slow", closed, 3s, {"Up, but no realm is open (0 of 2).", ServiceLevel::Degraded}},
      {"fast", three, 250ms, {"Up: 2 of 3 realms open, answered in 250\u00a0ms.", ServiceLevel::Up}},
      {"slow", three, 1600ms, {"Slow: answered in 1.6\u00a0s; 2 of 3 realms open.", ServiceLevel::Degraded}},
      {"failed",
       std::unexpected(LauncherError{launcher::errors::Refused{503, ""}}),
       1ms,
       {"An error on its side.", ServiceLevel::Down}},
  };
  for (const Row& row : rows) EXPECT_EQ(realm_manager_status(row.list, row.duration), row.status) << row.name;
  EXPECT_EQ(realm_manager_not_asked(),
            (ServiceStatus{"Not asked yet: the login service has to answer first.", ServiceLevel::Checking}));
}

// Three listings with two pings give two rows, and the third listing is dropped. A nullopt ping
// stays nullopt in its row.
TEST(ZipPingResults, PairsInOrderAsManyAsTheShorter) {
  using S = proto::ListingStatus;
  const std::vector<proto::Listing> listings{listing(1, S::Online), listing(2, S::Online), listing(3, S::Online)};
  const auto rows = zip_ping_results(listings, {5ms, std::nullopt});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (RealmRow{listings[0], 5ms}));
  EXPECT_EQ(rows[1], (RealmRow{listings[1], std::nullopt}));
}

}  // namespace
}  // namespace orvo::window
