#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

#include "orvo/test/log_capture.h"
#include "progress.h"

namespace orvo::app {
namespace {

using launcher::ProgressSnapshot;
using namespace std::chrono_literals;

// Gives the snapshots in turn; asks for the stop when handing out the last.
std::vector<std::string> printed(std::vector<ProgressSnapshot> snapshots, bool stop_first = false) {
  orvo::testing::LogCapture capture;
  std::stop_source stop;
  if (stop_first) stop.request_stop();
  std::size_t next = 0;
  const SnapshotSource source = [&] {
    if (next + 1 >= snapshots.size()) stop.request_stop();
    return snapshots.at(std::min(next++, snapshots.size() - 1));
  };
  print_progress(stop.get_token(), source, 10ms);
  return capture.messages(log::Level::Info, "OrvoLauncher::cli");
}

TEST(PrintProgress, PrintsOnlyChangedSnapshotsOfAPatchBeingApplied) {
  const ProgressSnapshot idle{};
  const ProgressSnapshot started{.total = 5'000'000, .done = 0, .current = 1, .latest = 3};
  const ProgressSnapshot further{.total = 5'000'000, .done = 2'000'000, .current = 1, .latest = 3};
  EXPECT_EQ(printed({idle, started, started, started, further}),
            (std::vector<std::string>{"patch 1 of 3: 0 of 5 MB", "patch 1 of 3: 2 of 5 MB"}));
}

// A delta's bytes arrive (`received`) while `done` waits for the patched
// file: one line, not one per cycle.
TEST(PrintProgress, BytesReceivedAloneAreNoChange) {
  const ProgressSnapshot at{.total = 4'000'000, .done = 2'000'000, .current = 2, .latest = 2, .received = 0};
  std::vector<ProgressSnapshot> cycles;
  for (std::uint64_t n = 0; n < 5; ++n) {
    ProgressSnapshot now = at;
    now.received = n * 400'000;
    cycles.push_back(now);
  }
  ProgressSnapshot later = at;
  later.done = 4'000'000;
  later.received = 2'000'000;
  cycles.push_back(later);
  EXPECT_EQ(printed(cycles), (std::vector<std::string>{"patch 2 of 2: 2 of 4 MB", "patch 2 of 2: 4 of 4 MB"}));
}

TEST(PrintProgress, WholeMegabytesAndNothingWhileIdle) {
  EXPECT_EQ(printed({{.total = 1'999'999, .done = 1'999'999, .current = 2, .latest = 2}}),
            (std::vector<std::string>{"patch 2 of 2: 1 of 1 MB"}));
  // Back to no patch and then the same values again: printed once more.
  const ProgressSnapshot busy{.total = 10, .done = 1, .current = 1, .latest = 1};
  EXPECT_EQ(printed({busy, {}, busy}).size(), 2u);
  EXPECT_TRUE(printed({{}, {}, {.total = 3, .latest = 3}}).empty());
}

TEST(PrintProgress, AStopBeforeTheFirstCycleEndsAtOnce) {
  EXPECT_TRUE(printed({{.total = 1, .done = 1, .current = 1, .latest = 1}}, true).empty());
}

}  // namespace
}  // namespace orvo::app
