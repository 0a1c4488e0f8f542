// The progress ticker and the download rate, and the re-check timer with the
// render's due step.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orvo/window/test/harness.h"

namespace orvo::window::testing {
namespace {

using namespace std::chrono_literals;
using window::BusyState;
using window::CheckStart;
using window::MessageKind;
using window::SlotId;

class Ticker : public ::testing::Test {
 protected:
  void SetUp() override {
    h.create();
    h.settle();
    h.access().slot(SlotId::Recheck) = nullptr;
    h.state().busy = BusyState::Installing;
    h.access().begin_transfer();
  }

  window::LauncherState& state() { return h.state(); }
  // One tick after `elapsed`, with `received` bytes counted (and as many
  // done).
  void tick(std::chrono::milliseconds elapsed, std::uint64_t received) { tick_with(elapsed, received, received); }
  void tick_with(std::chrono::milliseconds elapsed, std::uint64_t done, std::uint64_t received) {
    h.clock.advance(elapsed);
    state().progress->done.store(done);
    state().progress->received.store(received);
    ASSERT_TRUE(h.timers.fire_delay(100ms));
  }

  Harness h;
};

TEST_F(Ticker, RunsEvery100msFromAFreshStart) {
  const auto armed = h.timers.armed();
  ASSERT_EQ(armed.size(), 1u);
  EXPECT_EQ(armed[0].delay, 100ms);
  EXPECT_TRUE(armed[0].repeating);
  EXPECT_TRUE(h.access().has_task(SlotId::Ticker));
}

TEST_F(Ticker, BaselineFirstThenWholeSampleThenSmoothed) {
  tick(100ms, 5'000);
  ASSERT_TRUE(state().speed.sampled_at);
  EXPECT_EQ(state().speed.sampled_received, 5'000u);
  EXPECT_EQ(state().speed.rate, 0.0);

  // Under half a second: no sample, the baseline stays.
  tick(400ms, 300'000);
  EXPECT_EQ(state().speed.sampled_received, 5'000u);
  EXPECT_EQ(state().speed.rate, 0.0);

  // 1,000,000 bytes in one second, taken whole.
  tick(600ms, 1'005'000);
  EXPECT_DOUBLE_EQ(state().speed.rate, 1'000'000.0);
  EXPECT_EQ(state().speed.sampled_received, 1'005'000u);

  // A sample of 2,000,000: 0.3 of it and 0.7 of the old rate.
  tick(1000ms, 3'005'000);
  EXPECT_DOUBLE_EQ(state().speed.rate, 1'300'000.0);

  // A count that went back counts as nothing: 0.7 of the rate.
  tick(1000ms, 2'000'000);
  EXPECT_DOUBLE_EQ(state().speed.rate, 910'000.0);
  EXPECT_EQ(state().speed.sampled_received, 2'000'000u);
}

// A resume: `done` jumps by the 10 MB already on disk and by a 4 MB file
// already in place, while 15,000 bytes arrive each half second; the rate is
// the link's 30 KB/s all along.
TEST_F(Ticker, TheRateCountsOnlyTheBytesReceivedInThisRun) {
  const struct {
    std::chrono::milliseconds elapsed;
    std::uint64_t done, received;
    double rate;
  } rows[] = {
      {100ms, 0, 0, 0.0},
      {500ms, 10'015'000, 15'000, 30'000.0},
      {500ms, 10'030'000, 30'000, 30'000.0},
      {500ms, 14'045'000, 45'000, 30'000.0},
      {500ms, 14'060'000, 60'000, 30'000.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.done);
    tick_with(row.elapsed, row.done, row.received);
    EXPECT_DOUBLE_EQ(state().speed.rate, row.rate);
  }
}

TEST_F(Ticker, ZeroAtRateZeroStaysZeroAndTheNextIsTakenWhole) {
  tick(100ms, 0);
  tick(500ms, 0);
  EXPECT_EQ(state().speed.rate, 0.0);
  tick(500ms, 1'000);
  EXPECT_DOUBLE_EQ(state().speed.rate, 2'000.0);
}

TEST_F(Ticker, EveryTickRedraws) {
  const auto before = h.access().redraw_requests();
  tick(100ms, 0);
  tick(100ms, 0);
  EXPECT_EQ(h.access().redraw_requests(), before + 2);
}

TEST_F(Ticker, ANewTransferResetsTheMeterButNotSampledDone) {
  tick(100ms, 10);
  tick(1000ms, 1'010);
  auto old_progress = state().progress;
  h.access().begin_transfer();
  EXPECT_NE(state().progress, old_progress);
  EXPECT_FALSE(state().speed.sampled_at);
  EXPECT_EQ(state().speed.rate, 0.0);
  EXPECT_EQ(state().speed.sampled_received, 1'010u);
  EXPECT_EQ(h.timers.armed().size(), 1u);  // the new ticker replaced the old one
}

TEST_F(Ticker, StopsAtTheFirstTickOutsideATransfer) {
  struct Row {
    BusyState busy;
    bool runs;
  };
  for (const Row row :
       {Row{BusyState::Installing, true}, Row{BusyState::Verifying, true}, Row{BusyState::DownloadingProton, true},
        Row{BusyState::Idle, false}, Row{BusyState::Checking, false}, Row{BusyState::Playing, false}}) {
    SCOPED_TRACE(static_cast<int>(row.busy));
    h.access().begin_transfer();
    state().busy = row.busy;
    tick(100ms, 0);
    EXPECT_EQ(h.timers.armed().size(), row.runs ? 1u : 0u);
  }
}

// --- Re-check ---------------------------------------------------------------

class Recheck : public ::testing::Test {
 protected:
  window::LauncherState& state() { return h.state(); }
  std::size_t checks() const { return h.check_requests().size(); }

  Harness h;
};

TEST_F(Recheck, DelayFollowsTheErrorTexts) {
  struct Row {
    std::string name;
    bool list_error, versions_error;
    std::chrono::seconds delay;
  };
  for (const Row& row : {Row{"well", false, false, 600s}, Row{"list", true, false, 15s},
                         Row{"versions", false, true, 15s}, Row{"both", true, true, 15s}}) {
    SCOPED_TRACE(row.name);
    Harness fresh;
    fresh.script_check([row](const window::CheckRequest& request) {
      auto result = Harness::well_check(request);
      auto& done = std::get<window::CheckDone>(result.outcome);
      if (row.list_error)
        done.realm_list = std::unexpected(launcher::LauncherError{launcher::errors::Refused{500, ""}});
      if (row.versions_error)
        done.versions = std::unexpected(launcher::LauncherError{launcher::errors::Missing{"versions.json"}});
      return result;
    });
    fresh.create();
    fresh.settle();
    const auto armed = fresh.timers.armed();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].delay, row.delay);
    EXPECT_FALSE(armed[0].repeating);
  }
}

TEST_F(Recheck, DueWhenIdleStartsACheckAtTheRender) {
  h.create();
  h.settle();
  ASSERT_EQ(checks(), 1u);
  ASSERT_TRUE(h.timers.fire_delay(600s));
  EXPECT_TRUE(state().recheck_due);
  EXPECT_GT(h.poster->drain(), 0u);  // the render ran the due step
  EXPECT_FALSE(state().recheck_due);
  EXPECT_EQ(state().busy, BusyState::Checking);
  EXPECT_EQ(h.view.frames().back().busy, BusyState::Checking);
  h.settle();
  EXPECT_EQ(checks(), 2u);
  EXPECT_EQ(h.timers.armed().size(), 1u);  // and that check armed the next
}

TEST_F(Recheck, WhileBusyItWaitsForTheHandlersRedraw) {
  for (const BusyState busy : {BusyState::Installing, BusyState::Playing}) {
    SCOPED_TRACE(static_cast<int>(busy));
    Harness fresh;
    fresh.create();
    fresh.settle();
    fresh.state().busy = busy;
    ASSERT_TRUE(fresh.timers.fire_delay(600s));
    fresh.settle();
    EXPECT_TRUE(fresh.state().recheck_due);
    EXPECT_EQ(fresh.check_requests().size(), 1u);
    // The result handler: Idle first, then a redraw.
    fresh.state().busy = BusyState::Idle;
    fresh.access().request_redraw();
    fresh.poster->drain();
    EXPECT_FALSE(fresh.state().recheck_due);
    EXPECT_EQ(fresh.state().busy, BusyState::Checking);
    fresh.settle();
    EXPECT_EQ(fresh.check_requests().size(), 2u);
  }
}

TEST_F(Recheck, ADueCheckKeepsAFailureAnAskedOneClearsIt) {
  h.create();
  h.settle();
  h.access().set_message(MessageKind::Failure, "The install failed.");
  ASSERT_TRUE(h.timers.fire_delay(600s));
  h.poster->drain();
  ASSERT_EQ(state().busy, BusyState::Checking);
  EXPECT_EQ(state().message_kind, MessageKind::Failure);  // at the start
  h.settle();
  EXPECT_EQ(state().message_kind, MessageKind::Failure);  // and at the end
  EXPECT_EQ(state().message_text, "The install failed.");

  h.access().check_now(CheckStart::Asked);
  EXPECT_EQ(state().message_kind, MessageKind::Plain);
  EXPECT_EQ(state().message_text, "");
  h.access().set_message(MessageKind::Failure, "Again.");
  h.settle();
  EXPECT_EQ(state().message_text, "");  // an asked check's result clears it off Home
}

TEST_F(Recheck, ADueCheckPutsTheNewLauncherTextOnlyOnAnEmptyLine) {
  h.script_check([this](const window::CheckRequest& request) {
    auto result = Harness::well_check(request);
    result.update_launcher = [built = h.dir / "OrvoLauncher"] { return std::optional(built); };
    return result;
  });
  h.create();
  h.settle();
  const std::string ready = "A new launcher is ready: restart to use it.";
  EXPECT_EQ(state().message_text, ready);  // the first, asked check

  h.access().set_message(MessageKind::Failure, "The install failed.");
  ASSERT_TRUE(h.timers.fire_delay(600s));
  h.settle();
  EXPECT_EQ(state().message_text, "The install failed.");

  h.access().clear_message();
  ASSERT_TRUE(h.timers.fire_delay(600s));
  h.settle();
  EXPECT_EQ(state().message_text, ready);
  EXPECT_EQ(h.check_requests().size(), 3u);
}

TEST_F(Recheck, RedrawRequestsCoalesceIntoOneRender) {
  h.create();
  h.settle();
  const std::size_t draws = h.view.draws();
  h.access().request_redraw();
  h.access().request_redraw();
  h.access().request_redraw();
  EXPECT_EQ(h.poster->pending(), 1u);
  h.poster->drain();
  EXPECT_EQ(h.view.draws(), draws + 1);
}

TEST_F(Recheck, ATimerWhoseHandleIsGoneNeverFires) {
  h.create();
  h.settle();
  h.access().arm_recheck(15s);  // replaces the 600 s timer
  const auto armed = h.timers.armed();
  ASSERT_EQ(armed.size(), 1u);
  EXPECT_EQ(armed[0].delay, 15s);
  h.destroy();
  EXPECT_TRUE(h.timers.armed().empty());
}

// --- The timer double itself --------------------------------------------------

// A timer that ended (a single-shot fired, a tick returned false) is freed,
// and the next timer is likely to get its address: the old handle going
// later must leave that one armed.
TEST(FakeTimersDouble, TheHandleOfAnEndedTimerLeavesTheNextOneArmed) {
  struct Row {
    std::string name;
    bool repeating;
  };
  for (const Row& row : {Row{"single-shot", false}, Row{"repeating", true}}) {
    SCOPED_TRACE(row.name);
    FakeTimers timers;
    TaskSlot ended = row.repeating ? timers.every(1s, [] { return false; }) : timers.once(1s, [] {});
    ASSERT_TRUE(timers.fire(0));
    ASSERT_TRUE(timers.armed().empty());
    int fired = 0;
    TaskSlot next = row.repeating ? timers.every(1s, [&] { return ++fired < 2; }) : timers.once(1s, [&] { ++fired; });
    ended.reset();
    ASSERT_EQ(timers.armed().size(), 1u);
    ASSERT_TRUE(timers.fire(0));
    EXPECT_EQ(fired, 1);
    next.reset();
    EXPECT_TRUE(timers.armed().empty());
  }
}

}  // namespace
}  // namespace orvo::window::testing
