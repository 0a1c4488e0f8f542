// QtExecutor, QtUiPoster and QtTimers on a real event loop and real threads,
// and a Launcher running its real check on them.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo/test/fake_login_service.h"
#include "orvo/test/temp_dir.h"
#include "orvo/test/test_pki.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/qt/qt_ports.h"
#include "orvo/window/test/launcher_access.h"
#include "orvo/window/test/port_doubles.h"

namespace orvo::window {
namespace {

using namespace std::chrono_literals;
using orvo::testing::FakeLoginService;

// Runs the event loop until `done` holds; the cap only keeps a broken
// adapter from hanging the suite.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds cap = 20s) {
  QElapsedTimer clock;
  clock.start();
  // Loops until `done` holds and returns false only once more than `cap` has passed without it;
  // with the default 20 s cap that is the only way this gives false.
  while (!done()) {
    if (clock.elapsed() > cap.count()) return false;
    // Blocks until an event arrives or 20 ms pass, so `done` and the cap are checked again at
    // least every 20 ms even when nothing is posted.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// The application object is made in main on the main thread, so its thread is the UI thread that
// posts and timeouts should run on.
bool on_ui_thread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Fires after `delay`: everything armed to fire before it has fired by then.
void wait_past(QtTimers& timers, std::chrono::milliseconds delay) {
  bool passed = false;
  // The sentinel is kept in a named slot until `passed` is set, since a dropped slot never fires.
  TaskSlot sentinel = timers.once(delay, [&passed] { passed = true; });
  ASSERT_TRUE(run_until([&] { return passed; }));
}

using window::testing::RecordingFatal;

class QtPorts : public ::testing::Test {
 protected:
  // Frees the timers that released handles passed to deleteLater during the test, before the next
  // test makes its own.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  QtTimers timers;
};

TEST_F(QtPorts, AHandleDestroyedInItsOwnTimeoutFiresNoMore) {
  int ticks = 0;
  TaskSlot slot;
  // The tick returns true, so the reset inside its own timeout is the only thing that can stop it;
  // 50 ms later `ticks` must still be 1.
  slot = timers.every(1ms, [&] {
    ++ticks;
    slot.reset();
    return true;
  });
  ASSERT_TRUE(run_until([&] { return ticks > 0; }));
  wait_past(timers, 50ms);
  EXPECT_EQ(ticks, 1);
}

TEST_F(QtPorts, ADroppedSingleShotNeverFires) {
  bool fired = false;
  TaskSlot slot = timers.once(1ms, [&fired] { fired = true; });
  // No events are processed between arming and reset, so the 1 ms timer cannot have fired before
  // the handle is dropped.
  slot.reset();
  wait_past(timers, 50ms);
  EXPECT_FALSE(fired);
}

TEST_F(QtPorts, EveryStopsWhenATickReturnsFalse) {
  int ticks = 0;
  // `++ticks < 3` gives true at 1 and 2 and false at 3, so exactly three ticks run.
  TaskSlot slot = timers.every(1ms, [&ticks] { return ++ticks < 3; });
  ASSERT_TRUE(run_until([&] { return ticks >= 3; }));
  wait_past(timers, 50ms);
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtPorts, PostsFromAWorkerRunOnTheUiThreadInOrder) {
  auto poster = std::make_shared<QtUiPoster>();
  QtExecutor executor([](std::string_view) {});
  std::vector<int> order;
  bool all_on_ui = true;
  executor.submit([poster, &order, &all_on_ui] {
    // All 50 posts come from one worker in one burst; the loop below checks that they arrive in
    // the order posted.
    for (int i = 0; i < 50; ++i) {
      poster->post([i, &order, &all_on_ui] {
        all_on_ui = all_on_ui && on_ui_thread();
        order.push_back(i);
      });
    }
  });
  ASSERT_TRUE(run_until([&] { return order.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(all_on_ui);
}

TEST_F(QtPorts, ExecutorUsesItsOwnPoolAndReportsThrowingWork) {
  // The adapter's pool is not Qt's global one and has room for at least 8 threads.
  EXPECT_GE(QtExecutor::pool().maxThreadCount(), 8);
  EXPECT_NE(&QtExecutor::pool(), QThreadPool::globalInstance());
  RecordingFatal fatal;
  QtExecutor executor(fatal.hook());
  executor.submit([] { throw std::runtime_error("broken"); });
  ASSERT_TRUE(run_until([&] { return !fatal.messages().empty(); }));
  // A throw inside submitted work reaches the fatal hook as one message carrying the exception's
  // text.
  EXPECT_EQ(fatal.messages(), std::vector<std::string>{"OrvoLauncher stopped: a background task threw: broken"});
}

// --- A Launcher on the Qt adapters --------------------------------------------

// Records, at each draw, the thread and the busy state.
class ThreadView final : public View {
 public:
  // One frame per draw, so a draw made off the UI thread shows up as a false `on_ui`.
  void draw(const Launcher& launcher) override { frames.push_back({on_ui_thread(), launcher.state().busy}); }
  struct Frame {
    bool on_ui;
    BusyState busy;
  };
  std::vector<Frame> frames;
};

class QtLauncher : public QtPorts {
 protected:
  void SetUp() override {
    auto started = FakeLoginService::start(&orvo::testing::shared_pki());
    ASSERT_TRUE(started) << started.error();
    fake = std::move(*started);
    // The file that `launcher_file` points at in `create`.
    dir.write_file("OrvoLauncher", "the running launcher");
  }

  std::unique_ptr<Launcher> create() {
    LauncherOptions options;
    options.jobs.settings_folder = dir.path();
    options.jobs.service_address = fake->base();
    options.jobs.trust_pem = orvo::testing::shared_pki().ca_pem();
    options.jobs.launcher_file = dir / "OrvoLauncher";
    // Ports takes the fixture's members, so they must outlive the launcher that `create` returns.
    Ports ports{executor, poster, timers, clock, inputs, view, services, tokens, fatal.hook()};
    return Launcher::create(ports, std::move(options), std::nullopt, std::nullopt);
  }

  void TearDown() override {
    // The launcher goes first so that timer handles it drops are freed by the base TearDown's
    // flush.
    launcher.reset();
    QtPorts::TearDown();
  }

  orvo::testing::TempDir dir;
  std::unique_ptr<FakeLoginService> fake;
  RecordingFatal fatal;
  // Declared after `fatal` because its initializer uses `fatal.hook()`; members are built in
  // declaration order.
  QtExecutor executor{fatal.hook()};
  std::shared_ptr<QtUiPoster> poster = std::make_shared<QtUiPoster>();
  SystemClock clock;
  window::testing::FakeInputs inputs;
  ThreadView view;
  window::testing::FakeServices services;
  std::shared_ptr<window::testing::FakeDeviceTokens> tokens = std::make_shared<window::testing::FakeDeviceTokens>();
  std::unique_ptr<Launcher> launcher;
};

TEST_F(QtLauncher, TheRealCheckRunsOnThePoolAndItsResultOnTheUiThread) {
  // Every address at the fake; what it was not given to serve is a 404.
  const std::string text = "[login]\nservice = \"" + fake->base() + "\"\nrealm_list = \"" + fake->base() +
                           "list/realms\"\n[tls]\npublic_roots = false\n";
  auto slow = FakeLoginService::reply(200, text);
  // The delay keeps the check waiting long enough for the post below to see it still Checking.
  slow.head_delay = 500ms;
  fake->on("GET", "/launcher.toml", slow);
  launcher = create();
  // Creating the launcher starts the check at once, so it is already busy before the loop runs.
  ASSERT_EQ(launcher->state().busy, BusyState::Checking);

  // While the check waits for its answer, the UI thread is free.
  bool posted_ran = false;
  BusyState busy_then = BusyState::Idle;
  bool posted_on_ui = false;
  poster->post([&] {
    posted_ran = true;
    posted_on_ui = on_ui_thread();
    busy_then = launcher->state().busy;
  });
  ASSERT_TRUE(run_until([&] { return posted_ran; }));
  EXPECT_TRUE(posted_on_ui);
  EXPECT_EQ(busy_then, BusyState::Checking);

  // Once the delayed reply lands, the check ends Idle with the service Up, a config, and a recheck
  // armed.
  ASSERT_TRUE(run_until([&] { return launcher->state().busy == BusyState::Idle; }));
  EXPECT_EQ(launcher->state().login_status.level, ServiceLevel::Up);
  ASSERT_TRUE(launcher->state().config);
  ASSERT_TRUE(run_until([&] { return !view.frames.empty() && view.frames.back().busy == BusyState::Idle; }));
  for (const auto& frame : view.frames) EXPECT_TRUE(frame.on_ui);
  EXPECT_TRUE(window::testing::LauncherAccess(*launcher).has_task(SlotId::Recheck));

  // A job of our own: on a worker of the dedicated pool, never the global one.
  struct Seen {
    bool off_ui = false;
    int global_active = -1;
  };
  bool handled = false;
  Seen seen;
  window::testing::LauncherAccess access(*launcher);
  // The work runs on a pool thread and returns Seen; the handler gets it back on the UI thread.
  access.run_job(
      access.slot(SlotId::Standing), "probe",
      [] {
        return Seen{!on_ui_thread(), QThreadPool::globalInstance()->activeThreadCount()};
      },
      [&](Launcher&, std::string_view, Seen got) {
        handled = on_ui_thread();
        seen = got;
      });
  ASSERT_TRUE(run_until([&] { return handled; }));
  EXPECT_TRUE(seen.off_ui);
  // Zero active threads in the global pool while the job runs shows the job used the dedicated
  // pool.
  EXPECT_EQ(seen.global_active, 0);
  EXPECT_TRUE(fatal.messages().empty());
}

TEST_F(QtLauncher, AThrowingJobReachesTheFatalHook) {
  // A 500 for the config still lets the check end Idle, clearing the way for the job below.
  fake->on("GET", "/launcher.toml", FakeLoginService::reply(500, "{}"));
  launcher = create();
  ASSERT_TRUE(run_until([&] { return launcher->state().busy == BusyState::Idle; }));
  bool handled = false;
  window::testing::LauncherAccess access(*launcher);
  access.run_job(
      access.slot(SlotId::Operation), "boom", []() -> int { throw std::runtime_error("bad input"); },
      [&handled](Launcher&, std::string_view, int) { handled = true; });
  ASSERT_TRUE(run_until([&] { return !fatal.messages().empty(); }));
  // The job's name and the exception's text both appear in the fatal message.
  EXPECT_EQ(fatal.messages(), std::vector<std::string>{"OrvoLauncher stopped: the job \"boom\" threw: bad input"});
  // Nothing is posted for it.
  wait_past(timers, 50ms);
  EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace orvo::window
