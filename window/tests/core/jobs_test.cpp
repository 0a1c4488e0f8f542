// Jobs and their slots: cancelling, replacing, the Launcher's end, a handler
// that starts a job in its own slot, throwing jobs, and the report of a
// failed job.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo/launcher/errors/error.h"
#include "orvo/test/log_capture.h"
#include "orvo/window/test/harness.h"

namespace orvo::window::testing {
namespace {

using launcher::LauncherError;
using window::BusyState;
using window::Launcher;
using window::SlotId;

// What jobs and handlers did, shared by value with them.
struct Trace {
  std::vector<std::string> steps;
};

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    h.create();
    h.settle();  // the first check is applied
  }

  // A job that records its run and gives its name's length.
  void start(window::TaskSlot& slot, const std::string& name) {
    h.access().run_job(
        slot, name,
        [trace = trace, name] {
          trace->steps.push_back("ran " + name);
          return name.size();
        },
        [trace = trace](Launcher&, std::string_view job, std::size_t size) {
          trace->steps.push_back("handled " + std::string(job) + " " + std::to_string(size));
        });
  }

  window::TaskSlot& operation() { return h.access().slot(SlotId::Operation); }

  Harness h;
  std::shared_ptr<Trace> trace = std::make_shared<Trace>();
};

TEST_F(Jobs, ReplacedBeforeItRanNeverRuns) {
  start(operation(), "first");
  start(operation(), "second");
  h.settle();
  EXPECT_EQ(trace->steps, (std::vector<std::string>{"ran second", "handled second 6"}));
}

TEST_F(Jobs, ReplacedAfterItRanKeepsItsSideEffectButGetsNoHandler) {
  start(operation(), "first");
  ASSERT_TRUE(h.executor.run_next());
  start(operation(), "second");
  h.settle();
  EXPECT_EQ(trace->steps, (std::vector<std::string>{"ran first", "ran second", "handled second 6"}));
}

TEST_F(Jobs, ClearingTheSlotCancels) {
  start(h.access().slot(SlotId::Standing), "standing");
  h.access().slot(SlotId::Standing) = nullptr;
  h.settle();
  EXPECT_TRUE(trace->steps.empty());
}

TEST_F(Jobs, NothingAfterTheLauncherIsGone) {
  orvo::testing::LogCapture log;
  start(operation(), "waiting");
  start(h.access().slot(SlotId::Standing), "never");
  ASSERT_TRUE(h.executor.run_next());  // "waiting" ran; its result is posted, "never" waits
  h.access().run_unslotted_job(
      "unslotted", [trace = trace] { trace->steps.push_back("ran unslotted"); },
      [trace = trace](Launcher&, std::string_view) { trace->steps.push_back("handled"); });
  h.access().request_redraw();
  const std::size_t draws = h.view.draws();
  h.destroy();
  h.settle();
  EXPECT_EQ(trace->steps, (std::vector<std::string>{"ran waiting"}));
  EXPECT_EQ(h.view.draws(), draws);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_TRUE(h.fatal.messages().empty());
}

TEST_F(Jobs, UnslottedJobRunsItsHandler) {
  h.access().run_unslotted_job(
      "write", [trace = trace] { trace->steps.push_back("ran"); },
      [trace = trace](Launcher&, std::string_view name) { trace->steps.push_back("handled " + std::string(name)); });
  start(operation(), "operation");  // another slot's task does not cancel it
  h.settle();
  EXPECT_EQ(trace->steps, (std::vector<std::string>{"ran", "ran operation", "handled write", "handled operation 9"}));
}

TEST_F(Jobs, HandlerMayStartAJobInItsOwnSlot) {
  auto then = [this](Launcher& launcher, std::string_view, std::size_t) {
    trace->steps.push_back("first handled");
    // Replaces the very task whose result is being applied.
    LauncherAccess access(launcher);
    access.run_job(
        access.slot(SlotId::Operation), "second", [] { return 2; },
        [trace = trace](Launcher&, std::string_view name, int value) {
          trace->steps.push_back(std::string(name) + " " + std::to_string(value));
        });
    trace->steps.push_back("after the start");
  };
  h.access().run_job(
      operation(), "first", [] { return std::size_t{1}; }, then);
  h.settle();
  EXPECT_EQ(trace->steps, (std::vector<std::string>{"first handled", "after the start", "second 2"}));
}

TEST_F(Jobs, ThrowingJobTakesTheFatalPathOnce) {
  struct Row {
    std::string name;
    std::function<int()> job;
    std::string message;
  };
  const std::vector<Row> rows{
      {"boom", [] { return std::stoi("x"); }, "OrvoLauncher stopped: the job \"boom\" threw: stoi"},
      {"odd", []() -> int { throw 5; }, "OrvoLauncher stopped: the job \"odd\" threw: an unknown exception"},
  };
  for (const Row& row : rows) {
    Harness fresh;
    fresh.create();
    fresh.settle();
    bool handled = false;
    fresh.access().run_job(fresh.access().slot(SlotId::Operation), row.name, row.job,
                           [&handled](Launcher&, std::string_view, int) { handled = true; });
    fresh.settle();
    EXPECT_EQ(fresh.fatal.messages(), std::vector<std::string>{row.message});
    EXPECT_FALSE(handled);
  }
}

// The check an account job replaces never reaches on_checked, so it arms no
// timer (one coming due while the next check ran would start another the
// moment that one ended); it is owed instead, and made by the first render
// that finds the window idle again.
TEST_F(Jobs, AccountJobReplacingACheckArmsNoTimerAndOwesTheCheck) {
  h.access().slot(SlotId::Recheck) = nullptr;  // the first check's re-check
  h.access().check_now();
  ASSERT_TRUE(h.executor.run_next());  // the check's body ran; its result waits
  ASSERT_EQ(h.check_requests().size(), 2u);
  EXPECT_TRUE(h.timers.armed().empty());

  h.state().busy = BusyState::Account;
  start(operation(), "sign in");
  EXPECT_TRUE(h.timers.armed().empty());
  EXPECT_TRUE(h.state().recheck_due);

  h.state().login_status = {"held", window::ServiceLevel::Down};
  h.settle();
  // The check's result was dropped: on_checked never ran, and while the
  // account job's result keeps the window busy no check starts.
  EXPECT_EQ(h.state().login_status.text, "held");
  EXPECT_EQ(h.state().busy, BusyState::Account);
  EXPECT_EQ(trace->steps, (std::vector<std::string>{"ran sign in", "handled sign in 7"}));
  EXPECT_EQ(h.check_requests().size(), 2u);

  // The handler's Idle and redraw: the owed check starts, and only its end
  // arms the next.
  h.state().busy = BusyState::Idle;
  h.access().request_redraw();
  h.poster->drain();
  EXPECT_EQ(h.state().busy, BusyState::Checking);
  EXPECT_FALSE(h.state().recheck_due);
  EXPECT_TRUE(h.timers.armed().empty());
  h.settle();
  EXPECT_EQ(h.check_requests().size(), 3u);
  ASSERT_EQ(h.timers.armed().size(), 1u);
  EXPECT_EQ(h.timers.armed()[0].delay, std::chrono::seconds(600));
  // An operation after an applied check owes nothing.
  start(operation(), "later");
  EXPECT_FALSE(h.state().recheck_due);
}

// --- report_job_error ---------------------------------------------------------

launcher::IoError io_error(std::string text, std::shared_ptr<const launcher::Cause> cause = nullptr) {
  launcher::IoError error;
  error.code = std::make_error_code(std::errc::io_error);
  error.text = std::move(text);
  error.cause = std::move(cause);
  return error;
}

TEST(ReportJobError, LogsOnceWithJobAndCausesThenGivesTheSentence) {
  struct Row {
    std::string name;
    LauncherError error;
    std::string causes;  // "" : no causes field
  };
  auto a_then_b = std::make_shared<const launcher::Cause>(
      launcher::Cause{"A", std::make_shared<const launcher::Cause>(launcher::Cause{"B", nullptr})});
  const auto transport = launcher::HttpFailure::io_failure(io_error("connection reset"));
  const std::vector<Row> rows{
      {"RefusedHasNoCause", LauncherError{launcher::errors::Refused{409, "taken"}}, ""},
      // The transport failure's text, then its own cause.
      {"HttpCarriesItsTransport", LauncherError{launcher::errors::Http{transport}},
       launcher::describe_http_failure(transport) + ": connection reset"},
      {"IoChain", LauncherError{launcher::errors::Io{io_error("read failed", a_then_b)}}, "A: B"},
  };
  Harness h;
  h.create();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    orvo::testing::LogCapture log;
    const std::string sentence = h.access().report_job_error(row.error, "sign in");
    EXPECT_EQ(sentence, launcher::friendly_message(row.error));
    const auto events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, log::Level::Warn);
    EXPECT_EQ(events[0].target, "OrvoLauncher::jobs");
    EXPECT_EQ(events[0].message, launcher::describe_launcher_error(row.error));
    EXPECT_EQ(events[0].fields.at("job"), "sign in");
    EXPECT_EQ(events[0].fields.count("causes"), row.causes.empty() ? 0u : 1u);
    if (!row.causes.empty()) {
      EXPECT_EQ(events[0].fields.at("causes"), row.causes);
    }
    EXPECT_EQ(window::error_chain_text(row.error), row.causes);
  }
}

TEST(ReportJobError, ABansEndIsReadAtTheLaunchersClock) {
  Harness h;
  h.clock.set_unix_now(2'000'000'000);
  h.create();
  const LauncherError banned{launcher::errors::Banned{2'000'000'000 + 2 * 3600 + 5 * 60}};
  orvo::testing::LogCapture log;
  const std::string sentence = h.access().report_job_error(banned, "sign in");
  EXPECT_EQ(sentence, launcher::friendly_message_at(banned, 2'000'000'000));
  EXPECT_NE(sentence, launcher::friendly_message_at(banned, 2'000'000'000 - 86'400));
  EXPECT_EQ(log.count(log::Level::Warn, "OrvoLauncher::jobs"), 1u);
}

}  // namespace
}  // namespace orvo::window::testing
