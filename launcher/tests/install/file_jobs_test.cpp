/*
 * Tests run_file_jobs, which spreads a list of file jobs over up to eight threads against one
 * patch source, and tests DeltaBudget, which limits the memory taken by concurrent deltas.
 * ten_jobs builds ten jobs and serves their files from a FakePatchSource. Switch wraps that fake
 * so a test can answer chosen paths itself, with an error or a throw. The tests hold the fake's
 * downloads to watch how many run at once, and use the detail hooks to see thread starts, to make
 * them fail, or to release the held fake once the first error is stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "install_helpers.h"
#include "orvo/launcher/install/file_jobs.h"
#include "orvo/proto/patch_paths.h"
#include "orvo/test/fake_patch_source.h"
#include "orvo/test/temp_dir.h"

namespace orvo::launcher {
namespace {

using namespace testing;
using orvo::testing::FakePatchSource;

// Job i, for i from 1 to 10, puts f<i>.bin of 100 + i bytes in patch 1 and serves that same
// content, so every job succeeds unless a test intervenes; together they make 101 + … + 110 = 1055
// bytes.
std::vector<FileJob> ten_jobs(FakePatchSource& source) {
  std::vector<FileJob> jobs;
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    const std::string content = pattern(100 + static_cast<std::size_t>(i), static_cast<unsigned>(i));
    jobs.push_back({1, put_change(name, content)});
    source.serve(proto::patch_file_path(1, name), content);
  }
  return jobs;
}

// Answers some paths itself and hands the rest to a fake.
class Switch : public PatchSource {
 public:
  // own returns a result to answer the asked path itself, or nullopt to pass it with its offset to
  // rest.
  Switch(const FakePatchSource& rest, std::function<std::optional<Result<Download>>(std::string_view)> own)
      : rest_(rest), own_(std::move(own)) {}
  Result<Download> download(std::string_view asked, std::uint64_t offset) const override {
    if (auto r = own_(asked)) return std::move(*r);
    return rest_.download(asked, offset);
  }

 private:
  // A reference, so the fake must outlive the Switch; each test declares it first.
  const FakePatchSource& rest_;
  std::function<std::optional<Result<Download>>(std::string_view)> own_;
};

// An empty list is a success of zero files, with no thread started and no request made.
TEST(RunFileJobs, EmptyListStartsNothing) {
  orvo::testing::TempDir root;
  FakePatchSource source;
  ProgressState progress;
  int started = 0;
  detail::FileJobHooks hooks;
  hooks.before_thread_start = [&](unsigned) { ++started; };
  auto r = detail::run_file_jobs(root.path(), {}, source, progress, hooks);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(source.requests().empty());
}

// The fake holds every download, so the in-flight count grows until the cap. The pass runs on its
// own thread because run_file_jobs blocks; eight blocked requests, then release, shows a peak of
// exactly eight.
TEST(RunFileJobs, AtMostEightDownloadsAtOnceOneFromEachRun) {
  orvo::testing::TempDir root;
  FakePatchSource source;
  auto jobs = ten_jobs(source);
  ProgressState progress;
  source.hold();
  Result<std::uint64_t> result = 0;
  std::jthread pass([&] { result = run_file_jobs(root.path(), jobs, source, progress); });
  source.wait_for_requests(8);
  source.release();
  pass.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 10u);
  EXPECT_EQ(source.peak_in_flight(), 8);
  EXPECT_EQ(progress.done.load(), 1055u);  // 101 + ... + 110
  // Ten jobs in eight runs of consecutive files (two of two, six of one):
  // the first eight requests are the first job of each run.
  auto requests = source.requests();
  // Completion order varies, so only the first eight paths are compared, sorted as text ("f10"
  // sorts before "f3"). The runs are {f1,f2}, {f3,f4} and f5 to f10 alone, which gives f1, f3 and
  // f5 to f10.
  std::vector<std::string> first(8);
  std::transform(requests.begin(), requests.begin() + 8, first.begin(), [](const auto& q) { return q.path; });
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"patches/00001/files/f1.bin", "patches/00001/files/f10.bin",
                                             "patches/00001/files/f3.bin", "patches/00001/files/f5.bin",
                                             "patches/00001/files/f6.bin", "patches/00001/files/f7.bin",
                                             "patches/00001/files/f8.bin", "patches/00001/files/f9.bin"}));
}

// f3 fails with Missing while every other download stays held, so no job can end and hand out f2
// or f4 before the error is stored.
TEST(RunFileJobs, FirstErrorStopsTakingJobs) {
  orvo::testing::TempDir root;
  FakePatchSource held;
  auto jobs = ten_jobs(held);
  // f3 is the second job handed out (the first of the second run); f2 and
  // f4, the second of the first two runs, come only after a job ends.
  const std::string second = proto::patch_file_path(1, "f3.bin");
  Switch source(held, [&](std::string_view asked) -> std::optional<Result<Download>> {
    if (asked == second) return std::unexpected(LauncherError::Missing{second});
    return std::nullopt;
  });
  ProgressState progress;
  detail::FileJobHooks hooks;
  // Held downloads end only after the error is stored, so each thread that finishes sees it and
  // takes no further job.
  hooks.on_error_stored = [&] { held.release(); };
  held.hold();
  auto r = detail::run_file_jobs(root.path(), jobs, source, progress, hooks);
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<LauncherError::Missing>(r.error()));
  EXPECT_EQ(std::get<LauncherError::Missing>(r.error()).path, second);
  for (const auto& q : held.requests())
    for (const char* never : {"f2.bin", "f4.bin"}) EXPECT_NE(q.path, proto::patch_file_path(1, never));
  // Jobs in hand were finished and keep their bytes counted; nothing else is.
  std::uint64_t on_disk = 0;
  // Non-recursive, since every job writes directly into the root.
  for (const auto& entry : fs::directory_iterator(root.path())) on_disk += entry.file_size();
  EXPECT_EQ(progress.done.load(), on_disk);
}

// The throw happens inside download. bad_alloc becomes an Io error reading "out of memory", and
// any other exception becomes an Io error carrying its what() text. resize(1) keeps only f1.
TEST(RunFileJobs, ExceptionsBecomeIoErrors) {
  struct Row {
    std::function<void()> thrower;
    std::string text;
  };
  const std::vector<Row> rows{{[] { throw std::bad_alloc(); }, "out of memory"},
                              {[] { throw std::runtime_error("boom"); }, "boom"}};
  for (const Row& row : rows) {
    orvo::testing::TempDir root;
    FakePatchSource rest;
    auto jobs = ten_jobs(rest);
    jobs.resize(1);
    Switch source(rest, [&](std::string_view) -> std::optional<Result<Download>> {
      row.thrower();
      return std::nullopt;
    });
    ProgressState progress;
    auto r = run_file_jobs(root.path(), jobs, source, progress);
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<LauncherError::Io>(r.error()));
    EXPECT_EQ(describe_launcher_error(r.error()), row.text);
  }
}

// Threads with an index of startable or more fail to start. All ten files still arrive, with at
// most max(startable, 1) downloads at once, so with none started the jobs still run one at a time.
TEST(RunFileJobs, ThreadsThatCannotStart) {
  for (unsigned startable : {0u, 1u, 2u}) {
    orvo::testing::TempDir root;
    FakePatchSource source;
    auto jobs = ten_jobs(source);
    ProgressState progress;
    detail::FileJobHooks hooks;
    hooks.before_thread_start = [&](unsigned i) {
      if (i >= startable) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    auto r = detail::run_file_jobs(root.path(), jobs, source, progress, hooks);
    ASSERT_TRUE(r) << startable;
    EXPECT_EQ(*r, 10u);
    EXPECT_LE(source.peak_in_flight(), static_cast<int>(std::max(startable, 1u)));
    EXPECT_EQ(read_all(root / "f10.bin"), pattern(110, 10));
  }
}

// f3 already holds its listed content, so nine files are written, yet done still reaches 1055 and
// includes f3's 103 bytes.
TEST(RunFileJobs, SkippedFilesAreNotCounted) {
  orvo::testing::TempDir root;
  FakePatchSource source;
  auto jobs = ten_jobs(source);
  root.write_file("f3.bin", pattern(103, 3));
  ProgressState progress;
  auto r = run_file_jobs(root.path(), jobs, source, progress);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 9u);
  EXPECT_EQ(progress.done.load(), 1055u);
}

// With a capacity of 100, 101 is refused at once because it can never fit. After 60 is taken, a
// second 60 would make 120, so the waiter blocks until the main thread releases. A default budget
// has some room.
TEST(DeltaBudget, WaitsForRoomAndRefusesWhatNeverFits) {
  DeltaBudget budget(100);
  EXPECT_FALSE(budget.acquire(101));
  EXPECT_TRUE(budget.acquire(60));
  std::atomic<bool> got{false};
  std::jthread waiter([&] {
    EXPECT_TRUE(budget.acquire(60));
    got = true;
    budget.release(60);
  });
  budget.release(60);
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_GT(DeltaBudget().capacity(), 0u);
}

}  // namespace
}  // namespace orvo::launcher
