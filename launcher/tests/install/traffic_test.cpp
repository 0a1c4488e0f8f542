// A patch server that says "later" (429, 503) or refuses connections for a
// moment: the waits, the downloads at once, the end after two minutes, and
// the stops that wake every wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "install_helpers.h"
#include "orvo/launcher/install/file_jobs.h"
#include "orvo/proto/patch_paths.h"
#include "orvo/test/fake_patch_source.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/temp_dir.h"

namespace orvo::launcher {
namespace traffic_test {

using namespace testing;
using namespace std::chrono_literals;
using orvo::testing::FakePatchSource;
using std::chrono::milliseconds;

LauncherError later(std::uint16_t status, std::optional<std::chrono::seconds> retry_after = std::nullopt) {
  LauncherError::Refused refused{status, "busy", Service::PatchServer};
  refused.retry_after = retry_after;
  return refused;
}

Pacing quick_pacing() {
  Pacing pacing;
  pacing.first_pause = 10ms;
  pacing.longest_pause = 40ms;
  pacing.longest_retry_after = 30ms;
  pacing.give_up_after = 60s;
  return pacing;
}

// Answers each path's first calls from a script of errors, then as the
// fake does; records every call.
class Scripted final : public PatchSource {
 public:
  explicit Scripted(const FakePatchSource& rest) : rest_(rest) {}
  // The next `n` calls for `path` answer `error` (n < 0: every call).
  void fail(std::string path, LauncherError error, int n) {
    std::lock_guard lock(mutex_);
    script_.push_back({std::move(path), std::move(error), n});
  }
  // Called with each call's path before it is answered.
  std::function<void(std::string_view)> before;

  Result<Download> download(std::string_view path, std::uint64_t offset) const override {
    if (before) before(path);
    {
      std::lock_guard lock(mutex_);
      ++calls_[std::string(path)];
      for (auto& step : script_) {
        if (step.path != path || step.left == 0) continue;
        if (step.left > 0) --step.left;
        return std::unexpected(step.error);
      }
    }
    return rest_.download(path, offset);
  }
  int calls(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = calls_.find(path);
    return it == calls_.end() ? 0 : it->second;
  }

 private:
  struct Step {
    std::string path;
    LauncherError error;
    int left;
  };
  const FakePatchSource& rest_;
  mutable std::mutex mutex_;
  mutable std::vector<Step> script_;
  mutable std::map<std::string, int> calls_;
};

// Lets `at_once` downloads run at once (a body counts until its reader
// goes) and answers `refusal` to the rest, as a server that limits its
// clients does.
class AtOnce final : public PatchSource {
 public:
  AtOnce(const FakePatchSource& rest, int at_once, LauncherError refusal)
      : rest_(rest), at_once_(at_once), refusal_(std::move(refusal)), state_(std::make_shared<State>()) {}

  Result<Download> download(std::string_view path, std::uint64_t offset) const override {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->busy >= at_once_) {
        ++state_->refused;
        return std::unexpected(refusal_);
      }
      state_->peak = std::max(state_->peak, ++state_->busy);
    }
    auto d = rest_.download(path, offset);
    if (!d) {
      std::lock_guard lock(state_->mutex);
      --state_->busy;
      return d;
    }
    d->body = std::make_unique<Counted>(std::move(d->body), state_);
    return d;
  }
  int refused() const {
    std::lock_guard lock(state_->mutex);
    return state_->refused;
  }
  int peak() const {
    std::lock_guard lock(state_->mutex);
    return state_->peak;
  }

 private:
  struct State {
    std::mutex mutex;
    int busy = 0;
    int peak = 0;
    int refused = 0;
  };
  class Counted final : public BodyReader {
   public:
    Counted(std::unique_ptr<BodyReader> body, std::shared_ptr<State> state)
        : body_(std::move(body)), state_(std::move(state)) {}
    ~Counted() override {
      std::lock_guard lock(state_->mutex);
      --state_->busy;
    }
    std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override { return body_->read(buf); }

   private:
    std::unique_ptr<BodyReader> body_;
    std::shared_ptr<State> state_;
  };
  const FakePatchSource& rest_;
  const int at_once_;
  const LauncherError refusal_;
  std::shared_ptr<State> state_;
};

std::vector<FileJob> many_jobs(FakePatchSource& source, int n) {
  std::vector<FileJob> jobs;
  for (int i = 0; i < n; ++i) {
    const std::string name = "d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin";
    const std::string content = pattern(200 + static_cast<std::size_t>(i % 50), static_cast<unsigned>(i));
    jobs.push_back({1, put_change(name, content)});
    source.serve(proto::patch_file_path(1, name), content);
  }
  return jobs;
}

// Set once, by whichever thread comes first; waited for by the test.
class Once {
 public:
  void set() {
    if (!set_.exchange(true)) latch_.count_down();
  }
  void wait() const { latch_.wait(); }

 private:
  std::atomic<bool> set_{false};
  mutable std::latch latch_{1};
};

bool about(milliseconds got, milliseconds want) { return got >= want * 4 / 5 && got <= want * 6 / 5; }

TEST(Traffic, HalvesOnceARoundAndRisesSlowlyToWhatWasRefused) {
  Traffic traffic(8, quick_pacing(), {});
  const LauncherError error = later(503);
  const auto& refusal = std::get<LauncherError::Refused>(error);
  {
    std::vector<Traffic::Slot> round;
    for (int i = 0; i < 8; ++i) round.push_back(*traffic.enter());
    // Six of one round refused: one cut, as they answer one "later".
    for (std::size_t i = 0; i < 6; ++i) ASSERT_TRUE(traffic.refused(round[i], refusal, 1, "f").wait);
    EXPECT_EQ(traffic.limit(), 4u);
  }
  const auto refuse_one = [&] {
    auto slot = traffic.enter();
    ASSERT_TRUE(slot);
    traffic.refused(*slot, refusal, 1, "f");
  };
  const auto answer = [&](int n) {
    for (int i = 0; i < n; ++i) traffic.answered(*traffic.enter());
  };
  answer(3);
  EXPECT_EQ(traffic.limit(), 4u);
  answer(1);  // as many answers as slots: one more
  EXPECT_EQ(traffic.limit(), 5u);
  refuse_one();
  EXPECT_EQ(traffic.limit(), 2u);
  answer(2);
  answer(3);
  EXPECT_EQ(traffic.limit(), 4u);
  // Five was refused last: asking for it again takes many answers.
  answer(127);
  EXPECT_EQ(traffic.limit(), 4u);
  answer(1);
  EXPECT_EQ(traffic.limit(), 5u);
  refuse_one();
  refuse_one();
  refuse_one();
  EXPECT_EQ(traffic.limit(), 1u);  // never below one
  answer(31);
  EXPECT_EQ(traffic.limit(), 1u);
  answer(1);
  EXPECT_EQ(traffic.limit(), 2u);
}

// A 429 or 503 is waited out and counts as no attempt: five of them, then
// the file. The waits grow (about 1, 2, 4 times the first, then the
// longest again) unless the server said how long.
TEST(InstallFile, WaitsOutLaterWithoutCountingAttempts) {
  struct LaterRow {
    std::string name;
    LauncherError refusal;
    std::vector<milliseconds> waits;  // about; none: up to the quarter of the first pause more
    milliseconds retry_wait{0};
  };
  const std::vector<LaterRow> rows{
      {"503", later(503), {10ms, 20ms, 40ms, 40ms, 40ms}},
      {"429", later(429), {10ms, 20ms, 40ms, 40ms, 40ms}},
      {"429, Retry-After 0", later(429, 0s), {}, 0ms},
      {"503, Retry-After past the longest", later(503, 3600s), {}, 30ms},
  };
  const std::string path = "Data/a.pak";
  const std::string content = pattern(3000, 4);
  for (const LaterRow& row : rows) {
    SCOPED_TRACE(row.name);
    orvo::testing::TempDir root;
    FakePatchSource rest;
    rest.serve(proto::patch_file_path(2, path), content);
    Scripted source(rest);
    source.fail(proto::patch_file_path(2, path), row.refusal, 5);
    std::vector<milliseconds> waits;
    Pacing pacing = quick_pacing();
    pacing.on_pause = [&](milliseconds d) { waits.push_back(d); };
    Traffic traffic(1, pacing, {});
    DeltaBudget budget(1 << 20);
    ProgressState progress;
    orvo::testing::LogCapture capture;
    auto r = install_file(root.path(), 2, put_change(path, content), source, progress, budget, traffic);
    ASSERT_TRUE(r) << describe_launcher_error(r.error());
    EXPECT_TRUE(*r);
    EXPECT_EQ(read_all(root / path), content);
    EXPECT_EQ(source.calls(proto::patch_file_path(2, path)), 6);
    EXPECT_EQ(progress.done.load(), content.size());
    ASSERT_EQ(waits.size(), 5u);
    for (std::size_t i = 0; i < waits.size(); ++i) {
      if (!row.waits.empty()) {
        EXPECT_TRUE(about(waits[i], row.waits[i])) << i << ": " << waits[i].count();
      } else {
        EXPECT_GE(waits[i], row.retry_wait) << i;
        EXPECT_LE(waits[i], row.retry_wait + 10ms / 4) << i;
      }
    }
    // Once a pass, not once a refusal; no "trying again".
    const auto infos = capture.messages(log::Level::Info, "orvo_launcher::install");
    const auto slow = std::count_if(infos.begin(), infos.end(), [](const std::string& m) {
      return m.starts_with("the patch server asked to slow");
    });
    EXPECT_EQ(slow, 1);
    EXPECT_TRUE(capture.messages(log::Level::Warn, "orvo_launcher::install").empty());
  }
}

// A "later" for a delta is waited out like one for the file: the delta is
// asked for again, and the whole file, which would be refused as well, is
// not (nor is a delta that failed logged).
TEST(InstallFile, WaitsOutLaterForADeltaAndAsksForTheDeltaAgain) {
  const std::string path = "Data/e.pak";
  const std::string old_content = pattern(4000, 7);
  std::string new_content = old_content;
  new_content.replace(100, 4, "ABCD");
  const std::string delta = make_bsdiff(old_content, new_content);
  ASSERT_FALSE(delta.empty()) << "bsdiff is not installed: run scripts/setup";
  orvo::testing::TempDir root;
  root.write_file(path, old_content);
  FakePatchSource rest;
  rest.serve(proto::patch_file_path(2, path), new_content);
  rest.serve(proto::patch_delta_path(2, path), delta);
  Scripted source(rest);
  source.fail(proto::patch_delta_path(2, path), later(503), 2);
  proto::Change change = put_change(path, new_content);
  std::get<proto::Put>(change.action).delta = proto::Delta{sha256_of(old_content), delta.size(), sha256_of(delta)};
  int waits = 0;
  Pacing pacing = quick_pacing();
  pacing.on_pause = [&](milliseconds) { ++waits; };
  Traffic traffic(1, pacing, {});
  DeltaBudget budget(1 << 20);
  ProgressState progress;
  orvo::testing::LogCapture capture;
  auto r = install_file(root.path(), 2, change, source, progress, budget, traffic);
  ASSERT_TRUE(r) << describe_launcher_error(r.error());
  EXPECT_EQ(read_all(root / path), new_content);
  EXPECT_EQ(source.calls(proto::patch_delta_path(2, path)), 3);
  EXPECT_EQ(source.calls(proto::patch_file_path(2, path)), 0);
  EXPECT_EQ(waits, 2);
  EXPECT_TRUE(capture.messages(log::Level::Warn, "orvo_launcher::install").empty());
}

// A connection refused or reset before an answer waits a growing moment
// before the second and third attempts; other failures go again at once,
// and refusals that are not "later" are not tried again at all.
TEST(InstallFile, ConnectionsThatFailWaitBeforeTheNextAttempts) {
  const auto http = [](HttpFailure f) {
    return LauncherError(LauncherError::Http{std::move(f), Service::PatchServer});
  };
  struct FailRow {
    std::string name;
    LauncherError error;
    int times;
    bool written;
    int calls;
    std::vector<milliseconds> waits;
  };
  const std::vector<FailRow> rows{
      {"refused twice", http(HttpFailure::of(HttpFailureKind::ConnectionFailed)), 2, true, 3, {10ms, 20ms}},
      {"reset every time", http(HttpFailure::io_failure(io_error_from_errno(ECONNRESET))), -1, false, 3, {10ms, 20ms}},
      {"timed out every time", http(HttpFailure::timed_out(TimeoutKind::Connect)), -1, false, 3, {}},
      {"a 500", LauncherError::Refused{500, "oops", Service::PatchServer}, -1, false, 1, {}},
      {"a 503 of another server", LauncherError::Refused{503, "busy", Service::Login}, -1, false, 1, {}},
  };
  const std::string path = "Data/b.pak";
  const std::string content = pattern(2000, 5);
  for (const FailRow& row : rows) {
    SCOPED_TRACE(row.name);
    orvo::testing::TempDir root;
    FakePatchSource rest;
    rest.serve(proto::patch_file_path(2, path), content);
    Scripted source(rest);
    source.fail(proto::patch_file_path(2, path), row.error, row.times);
    std::vector<milliseconds> waits;
    Pacing pacing = quick_pacing();
    pacing.on_pause = [&](milliseconds d) { waits.push_back(d); };
    Traffic traffic(1, pacing, {});
    DeltaBudget budget(1 << 20);
    ProgressState progress;
    auto r = install_file(root.path(), 2, put_change(path, content), source, progress, budget, traffic);
    EXPECT_EQ(r.has_value(), row.written);
    EXPECT_EQ(source.calls(proto::patch_file_path(2, path)), row.calls);
    ASSERT_EQ(waits.size(), row.waits.size());
    for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_TRUE(about(waits[i], row.waits[i])) << waits[i].count();
  }
}

// Only a server that refused every file for the whole time ends the pass,
// naming the file and the answer; the window says the realm is busy.
TEST(InstallFile, EndsWhenTheServerRefusedEverythingForTheWholeTime) {
  const std::string path = "Data/c.pak";
  const std::string content = pattern(1000, 6);
  orvo::testing::TempDir root;
  FakePatchSource rest;
  rest.serve(proto::patch_file_path(2, path), content);
  Scripted source(rest);
  source.fail(proto::patch_file_path(2, path), later(503), -1);
  Pacing pacing = quick_pacing();
  pacing.give_up_after = 100ms;
  Traffic traffic(1, pacing, {});
  DeltaBudget budget(1 << 20);
  ProgressState progress;
  auto r = install_file(root.path(), 2, put_change(path, content), source, progress, budget, traffic);
  ASSERT_FALSE(r);
  const auto* refused = std::get_if<LauncherError::Refused>(&r.error());
  ASSERT_NE(refused, nullptr) << describe_launcher_error(r.error());
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->path, path);
  EXPECT_EQ(describe_launcher_error(r.error()),
            "Data/c.pak: the patch server answered 503 (Service Unavailable) for 1 s; try again later");
  EXPECT_GE(source.calls(proto::patch_file_path(2, path)), 3);
  EXPECT_EQ(progress.done.load(), 0u);
  EXPECT_FALSE(fs::exists(root / path));

  // As the default two minutes word it.
  LauncherError::Refused lasted{429, "", Service::PatchServer};
  lasted.lasted = 123s;
  lasted.path = "Data/d.pak";
  EXPECT_EQ(describe_launcher_error(lasted),
            "Data/d.pak: the patch server answered 429 (Too Many Requests) for 2 minutes; try again later");
  EXPECT_EQ(friendly_message(lasted), "The realm had a problem on its side. Try again in a few minutes.");
}

// 2,000 files from a server that runs two downloads at once and refuses
// the rest: all of them in one pass, never more than two at once, and far
// fewer refusals than files.
TEST(RunFileJobs, AServerOfTwoAtOnceGetsEveryFileInOnePass) {
  for (const LauncherError& refusal : {later(503), later(429, 1s)}) {
    const auto status = std::get<LauncherError::Refused>(refusal).status;
    SCOPED_TRACE(status);
    orvo::testing::TempDir root;
    FakePatchSource rest;
    auto jobs = many_jobs(rest, 2000);
    AtOnce source(rest, 2, refusal);
    detail::FileJobHooks hooks;
    hooks.pacing = quick_pacing();
    ProgressState progress;
    auto r = detail::run_file_jobs(root.path(), jobs, source, progress, hooks);
    ASSERT_TRUE(r) << describe_launcher_error(r.error());
    EXPECT_EQ(*r, 2000u);
    EXPECT_EQ(read_all(root / "d7/f1987.bin"), pattern(200 + 1987 % 50, 1987));
    EXPECT_LE(source.peak(), 2);
    EXPECT_GT(source.refused(), 0);
    EXPECT_LE(source.refused(), 300);
  }
}

// A stop from outside wakes a file that waits out a long Retry-After, and
// the pass ends as cancelled, at once.
TEST(RunFileJobs, AStopWakesTheWaits) {
  orvo::testing::TempDir root;
  FakePatchSource rest;
  auto jobs = many_jobs(rest, 3);
  Scripted source(rest);
  for (const auto& job : jobs) source.fail(proto::patch_file_path(1, job.change.path), later(503, 60s), -1);
  std::stop_source stop;
  Once waiting;
  detail::FileJobHooks hooks;
  hooks.stop = stop.get_token();
  hooks.pacing.on_pause = [&](milliseconds) { waiting.set(); };
  ProgressState progress;
  Result<std::uint64_t> r = 0;
  std::jthread pass([&] { r = detail::run_file_jobs(root.path(), jobs, source, progress, hooks); });
  waiting.wait();
  stop.request_stop();
  pass.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_launcher_error(r.error()), "cancelled");
  // Each file was asked for once: none waited its minute out.
  for (const auto& job : jobs) EXPECT_LE(source.calls(proto::patch_file_path(1, job.change.path)), 1);
}

// The first failure of one file ends the waits of the others: the pass
// returns that failure, not after a minute's Retry-After.
TEST(RunFileJobs, AFailureWakesTheWaitsOfTheOtherFiles) {
  orvo::testing::TempDir root;
  FakePatchSource rest;
  auto jobs = many_jobs(rest, 2);
  const std::string waits = proto::patch_file_path(1, jobs[0].change.path);
  const std::string fails = proto::patch_file_path(1, jobs[1].change.path);
  Scripted source(rest);
  source.fail(waits, later(503, 60s), -1);
  source.fail(fails, LauncherError::Missing{fails}, -1);
  Once waiting;
  // The failing file asks only once the other waits.
  source.before = [&](std::string_view asked) {
    if (asked == fails) waiting.wait();
  };
  detail::FileJobHooks hooks;
  hooks.pacing.on_pause = [&](milliseconds) { waiting.set(); };
  ProgressState progress;
  auto r = detail::run_file_jobs(root.path(), jobs, source, progress, hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Missing");
  EXPECT_EQ(source.calls(waits), 1);
}

}  // namespace traffic_test
}  // namespace orvo::launcher
