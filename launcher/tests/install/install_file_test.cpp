/*
 * Tests install_file, which brings one Put of data/x.pak into place. It skips a file that already
 * matches. When the present file is the delta's source and the budget allows, it patches from the
 * delta. Otherwise it downloads the whole file through a side file, resuming it and retrying up to
 * three times, then renames it. Each InstallFileRow sets things up through Given before the call,
 * then states the result or error kind, the requests, the added done bytes, the side and
 * destination contents, and the log events. Behaves runs every row. Separate tests cover the
 * public form's own budget, failures partway through the delta route, hashing next to a download,
 * and things planted at the side file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bsdiff_writer.h"
#include "install_helpers.h"
#include "orvo/launcher/install/file_jobs.h"
#include "orvo/test/case_name.h"
#include "orvo/test/fake_patch_source.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/temp_dir.h"

// A namespace of its own: the unity build puts the update tests in one file.
namespace orvo::launcher::install_file_tests {
namespace {

using namespace testing;
using orvo::testing::FakePatchSource;
using orvo::testing::PatchRequest;

constexpr std::string_view pak_path = "data/x.pak";
constexpr std::string_view pak_remote = "patches/00002/files/data/x.pak";
// The same relative path as the whole file, under deltas instead of files.
constexpr std::string_view delta_remote = "patches/00002/deltas/data/x.pak";
// progress.done starts here, so the rows show that install_file adds to it rather than setting it.
constexpr std::uint64_t done_before = 7;  // a pass's earlier files

const std::string file = pattern(5000, 0);
// The listed content is file (see put_change below); old_file is what offer_delta's delta applies
// to.
const std::string old_file = pattern(5000, 1);  // the content the delta is made for
const std::string other = pattern(5000, 2);     // neither

// References into the test body, so a setup can change the source, the change or the budget before
// install_file runs. The budget is only turned into a DeltaBudget after setup.
struct Given {
  orvo::testing::TempDir& root;
  FakePatchSource& source;
  proto::Change& change;
  std::uint64_t& budget;

  fs::path dest() const { return root / pak_path; }
  fs::path side() const { return root / "data/x.pak.orvo-download"; }
  // The rows assume the change's action holds a Put; std::get throws otherwise.
  proto::Put& put() const { return std::get<proto::Put>(change.action); }
  void offer_delta(std::string_view delta) const {
    // Lists a delta whose source is old_file, with the delta's own size and digest, and serves its
    // bytes at delta_remote.
    put().delta = proto::Delta{sha256_of(old_file), delta.size(), sha256_of(delta)};
    source.serve(delta_remote, delta);
  }
};

struct InstallFileRow {
  std::string name;
  std::function<void(const Given&)> setup;
  // true when the file was written, false when it was skipped or kept; none means the call returns
  // the error named in error.
  std::optional<bool> written;  // none: an error
  std::string error;            // its kind
  std::vector<PatchRequest> requests;
  std::uint64_t done_added = 0;
  std::optional<std::string> side_after;  // none: no side file
  std::optional<std::string> dest_after;  // none: nothing regular there
  std::vector<std::string> events;        // "LEVEL message"
  std::function<void(const Given&)> check = nullptr;
};

// Makes gtest print a failing row by its name, not by its fields.
void PrintTo(const InstallFileRow& row, std::ostream* out) { *out << row.name; }

std::string describe(const LauncherError& e) { return describe_launcher_error(e); }
// A broken body names the file, the server and how far it got.
std::string reset_text(std::string_view had) {
  // had comes already formatted, with thousands separators, such as "1,234".
  return "the patch server broke the connection after " + std::string(had) +
         " of 5,000 bytes (Connection reset by peer)";
}
const std::string eof_text = "the patch server sent 0 of 5,000 bytes and closed the connection";
const std::string put_event = "INFO put data/x.pak";
std::string delta_failed(std::string_view why) {
  return "WARN data/x.pak: the delta failed (" + std::string(why) + "); downloading it whole";
}
std::string trying_again(std::string_view why) { return "WARN data/x.pak: " + std::string(why) + "; trying again"; }

// A first request for the whole file, from byte 0.
const PatchRequest whole{std::string(pak_remote), 0};
const PatchRequest delta_request{std::string(delta_remote), 0};

void serve(const Given& s) { s.source.serve(pak_remote, file); }

std::vector<InstallFileRow> rows() {
  const std::string delta = make_bsdiff(old_file, file);
  const std::string wrong_delta = make_bsdiff(old_file, other);
  const std::string wrong_delta_text = describe(LauncherError::WrongFile{std::string(delta_remote)});
  return {
      // clang-format off
      {"a match is skipped", [](const Given& s) { s.root.write_file(pak_path, file); }, false, "", {}, 5000,
       std::nullopt, file, {}},
      {"a present once file is left whatever it holds",
       [](const Given& s) {
         s.root.write_file(pak_path, other);
         // A present once file is kept as it is, even though its content is not the listed one.
         s.put().once = true;
       },
       false, "", {}, 5000, std::nullopt, other, {}},
      {"an absent once file is downloaded",
       [](const Given& s) {
         s.put().once = true;
         serve(s);
       },
       true, "", {whole}, 5000, std::nullopt, file, {put_event}},
      {"a wrong digest without a delta is downloaded whole",
       [](const Given& s) {
         s.root.write_file(pak_path, other);
         serve(s);
       },
       true, "", {whole}, 5000, std::nullopt, file, {put_event}},
      {"the delta for the present content is used alone",
       [delta](const Given& s) {
         s.root.write_file(pak_path, old_file);
         s.offer_delta(delta);
         serve(s);
       },
       true, "", {delta_request}, 5000, std::nullopt, file, {put_event}},
      {"a delta body one byte long fails over to the whole file",
       [delta](const Given& s) {
         s.root.write_file(pak_path, old_file);
         s.offer_delta(delta);
         // The body runs one byte past the listed delta size. That is a WrongFile naming the delta
         // path, and install_file falls back to the whole file.
         s.source.send_extra(delta_remote, "x");
         serve(s);
       },
       true, "", {delta_request, whole}, 5000, std::nullopt, file,
       {delta_failed(wrong_delta_text), put_event}},
      {"a delta whose result has another digest fails over",
       [wrong_delta](const Given& s) {
         s.root.write_file(pak_path, old_file);
         // This delta turns old_file into other, so the patched result fails the listed digest;
         // the warning again names the delta as the wrong file.
         s.offer_delta(wrong_delta);
         serve(s);
       },
       true, "", {delta_request, whole}, 5000, std::nullopt, file,
       {delta_failed(wrong_delta_text), put_event}},
      {"a delta above the budget is not fetched",
       [delta](const Given& s) {
         s.root.write_file(pak_path, old_file);
         s.offer_delta(delta);
         // Too small: the route needs room for the present file (5000) plus the delta, so the
         // delta is never requested.
         s.budget = 5000;  // needs 5000 + delta
         serve(s);
       },
       true, "", {whole}, 5000, std::nullopt, file,
       {delta_failed("too large to patch in memory"), put_event}},
      // The new file goes to disk as it is made: it needs no room of its own.
      {"a budget of the present file and the delta is enough",
       [delta](const Given& s) {
         s.root.write_file(pak_path, old_file);
         s.offer_delta(delta);
         // Exactly the sum is enough, because the patched output is written to disk rather than
         // held.
         s.budget = 5000 + delta.size();
         serve(s);
       },
       true, "", {delta_request}, 5000, std::nullopt, file, {put_event}},
      {"a delta for other content is not fetched",
       [delta](const Given& s) {
         // The present content is not the delta's source, so the delta is neither requested nor
         // warned about.
         s.root.write_file(pak_path, other);
         s.offer_delta(delta);
         serve(s);
       },
       true, "", {whole}, 5000, std::nullopt, file, {put_event}},
      {"a retried attempt tries the delta again",
       [](const Given& s) {
         s.root.write_file(pak_path, old_file);
         // The listed 10-byte delta is answered Missing, and the whole download breaks after 300
         // bytes. The second attempt tries the delta again before resuming the whole file at 300.
         s.put().delta = proto::Delta{sha256_of(old_file), 10, sha256_of("0123456789")};
         s.source.answer(delta_remote, LauncherError::Missing{std::string(delta_remote)});
         serve(s);
         s.source.break_after(pak_remote, 300);
       },
       true, "", {delta_request, whole, delta_request, {std::string(pak_remote), 300}}, 5000, std::nullopt, file,
       {delta_failed(describe(LauncherError::Missing{std::string(delta_remote)})), trying_again(reset_text("300")),
        delta_failed(describe(LauncherError::Missing{std::string(delta_remote)})), put_event}},
      {"a side file of 1000 bytes is resumed",
       [](const Given& s) {
         // The side file holds the right first 1000 bytes, so the request starts at 1000 and only
         // 4000 bytes are delivered.
         s.root.write_file("data/x.pak.orvo-download", file.substr(0, 1000));
         serve(s);
       },
       true, "", {{std::string(pak_remote), 1000}}, 5000, std::nullopt, file, {put_event},
       [](const Given& s) { EXPECT_EQ(s.source.bytes_delivered(pak_remote), 4000u); }},
      {"a side file answered with the whole file starts over",
       [](const Given& s) {
         s.root.write_file("data/x.pak.orvo-download", other.substr(0, 1000));
         serve(s);
         // The fake answers from byte 0 despite the requested offset of 1000, so the 1000 bytes in
         // the side file are dropped and the full body written instead.
         s.source.ignore_range(pak_remote);
       },
       true, "", {{std::string(pak_remote), 1000}}, 5000, std::nullopt, file, {put_event}},
      {"a side file longer than the file starts over",
       [](const Given& s) {
         // 5002 bytes cannot be a prefix of the 5000 listed, so the download restarts from 0.
         s.root.write_file("data/x.pak.orvo-download", file + "xx");
         serve(s);
       },
       true, "", {whole}, 5000, std::nullopt, file, {put_event}},
      // A run killed between the side file's flush and its rename: asking for
      // the range at its end would get a 416, which is never retried.
      {"a complete side file goes into place unasked",
       [](const Given& s) {
         s.root.write_file("data/x.pak.orvo-download", file);
         serve(s);
       },
       true, "", {}, 5000, std::nullopt, file, {put_event}},
      {"three breaks use up the attempts and keep the side file",
       [](const Given& s) {
         serve(s);
         // Three breaks, each 300 bytes further on: requests at 0, 300 and 600. The side file
         // keeps 900 bytes, and there are two warnings before the third failure is returned.
         s.source.break_after(pak_remote, 300, 3);
       },
       std::nullopt, "Http", {whole, {std::string(pak_remote), 300}, {std::string(pak_remote), 600}}, 0,
       file.substr(0, 900), std::nullopt, {trying_again(reset_text("300")), trying_again(reset_text("600"))}},
      {"a body that ends early three times is an unexpected end",
       [](const Given& s) {
         serve(s);
         // Nothing ever arrives, so all three requests start at 0 and an empty side file remains.
         s.source.end_after(pak_remote, 0);
       },
       std::nullopt, "Http", {whole, whole, whole}, 0, "", std::nullopt,
       {trying_again(eof_text), trying_again(eof_text)}},
      {"one break resumes at what arrived",
       [](const Given& s) {
         serve(s);
         // The retry resumes at byte 1234; the warning shows the count as "1,234".
         s.source.break_after(pak_remote, 1234);
       },
       true, "", {whole, {std::string(pak_remote), 1234}}, 5000, std::nullopt, file,
       {trying_again(reset_text("1,234")), put_event}},
      {"a body longer than the file is the wrong file",
       [](const Given& s) {
         serve(s);
         // Two bytes too many is a WrongFile, which is not retried and leaves neither a side file
         // nor a destination.
         s.source.send_extra(pak_remote, "zz");
       },
       std::nullopt, "WrongFile", {whole}, 0, std::nullopt, std::nullopt, {},
       [](const Given&) {}},
      {"a missing file is not retried", [](const Given&) {}, std::nullopt, "Missing", {whole}, 0, std::nullopt,
       std::nullopt, {}},
      {"no answer is tried three times",
       [](const Given& s) {
         // ConnectionFailed is retried: three requests with two warnings, and the third failure is
         // returned.
         s.source.answer(pak_remote, LauncherError::Http{HttpFailure::of(HttpFailureKind::ConnectionFailed)});
       },
       std::nullopt, "Http", {whole, whole, whole}, 0, std::nullopt, std::nullopt,
       {trying_again(describe(LauncherError::Http{HttpFailure::of(HttpFailureKind::ConnectionFailed)})),
        trying_again(describe(LauncherError::Http{HttpFailure::of(HttpFailureKind::ConnectionFailed)}))}},
      {"a link to a wrong file is replaced, its target untouched",
       [](const Given& s) {
         s.root.write_file("elsewhere.bin", other);
         fs::create_directories(s.dest().parent_path());
         // The destination is a link to a wrong file. It is replaced by a regular file, and the
         // link's target is neither written nor removed.
         fs::create_symlink(s.root / "elsewhere.bin", s.dest());
         serve(s);
       },
       true, "", {whole}, 5000, std::nullopt, file, {put_event},
       [](const Given& s) {
         EXPECT_FALSE(fs::is_symlink(s.dest()));
         EXPECT_EQ(read_all(s.root / "elsewhere.bin"), other);
       }},
      {"a dangling link counts as absent and is replaced",
       [](const Given& s) {
         fs::create_directories(s.dest().parent_path());
         // A dangling link counts as no file: it is replaced, and its target is never created.
         fs::create_symlink(s.root / "nowhere", s.dest());
         serve(s);
       },
       true, "", {whole}, 5000, std::nullopt, file, {put_event},
       [](const Given& s) {
         EXPECT_FALSE(fs::is_symlink(s.dest()));
         EXPECT_FALSE(fs::exists(s.root / "nowhere"));
       }},
      {"a link to a matching file is skipped",
       [](const Given& s) {
         s.root.write_file("elsewhere.bin", file);
         fs::create_directories(s.dest().parent_path());
         // The present content is read through the link, and it matches, so nothing is requested
         // and the link stays.
         fs::create_symlink(s.root / "elsewhere.bin", s.dest());
       },
       false, "", {}, 5000, std::nullopt, file, {}, [](const Given& s) { EXPECT_TRUE(fs::is_symlink(s.dest())); }},
      {"a folder in the way fails the rename and keeps the side",
       [](const Given& s) {
         // A folder stands at the destination. The download completes into the side file, but the
         // rename fails with a File error naming the destination, and the full side file remains.
         s.root.write_file("data/x.pak/inside", "x");
         serve(s);
       },
       std::nullopt, "File", {whole}, 0, file, std::nullopt, {},
       [](const Given& s) { EXPECT_TRUE(fs::is_directory(s.dest())); }},
      {"a file where the parent folder should be",
       [](const Given& s) { s.root.write_file("data", "x"); }, std::nullopt, "File", {}, 0, std::nullopt,
       std::nullopt, {}},
      {"an upper-case list digest never matches",
       [](const Given& s) {
         s.root.write_file(pak_path, file);
         // The digests are compared as exact text, so neither the present file nor the downloaded
         // body matches the upper-cased digest. The result is WrongFile, and the present file
         // stays.
         for (char& c : s.put().sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         serve(s);
       },
       std::nullopt, "WrongFile", {whole}, 0, std::nullopt, file, {}},
      // clang-format on
  };
}

class InstallFileRows : public ::testing::TestWithParam<InstallFileRow> {};

TEST_P(InstallFileRows, Behaves) {
  const InstallFileRow& row = GetParam();
  orvo::testing::TempDir root;
  FakePatchSource source;
  proto::Change change = put_change(std::string(pak_path), file);
  // 1 GiB, enough for any delta in the table unless a row lowers it.
  std::uint64_t budget = std::uint64_t{1} << 30;
  const Given setup{root, source, change, budget};
  row.setup(setup);

  orvo::testing::LogCapture capture;
  ProgressState progress;
  progress.done = done_before;
  // Built after setup, so a row's budget change takes effect.
  DeltaBudget delta_budget(budget);
  auto result = install_file(root.path(), 2, change, source, progress, delta_budget);

  if (row.written) {
    ASSERT_TRUE(result) << describe_launcher_error(result.error());
    EXPECT_EQ(*result, *row.written);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(kind_of(result.error()), row.error) << describe_launcher_error(result.error());
    if (row.error == "WrongFile") {
      EXPECT_EQ(std::get<LauncherError::WrongFile>(result.error()).path, pak_path);
    }
    if (row.error == "Http") {
      EXPECT_EQ(std::get<LauncherError::Http>(result.error()).path, pak_path);
    }
    // Only the rename row's File error is checked for the destination path.
    if (row.error == "File" && row.name.find("rename") != std::string::npos) {
      EXPECT_EQ(std::get<LauncherError::File>(result.error()).path, setup.dest());
    }
  }
  EXPECT_EQ(source.requests(), row.requests);
  EXPECT_EQ(progress.done.load(), done_before + row.done_added);
  // Received is what the server sent, deltas and broken bodies included,
  // never the bytes a resume or a file in place already had.
  EXPECT_EQ(progress.received.load(), source.bytes_delivered());
  // install_file leaves total untouched.
  EXPECT_EQ(progress.total.load(), 0u);

  if (row.side_after) {
    ASSERT_TRUE(fs::is_regular_file(setup.side()));
    EXPECT_EQ(read_all(setup.side()), *row.side_after);
  } else {
    // symlink_status, so a link left at the side path would also fail the check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(setup.side())));
  }
  if (row.dest_after) {
    ASSERT_TRUE(fs::is_regular_file(setup.dest()));
    EXPECT_EQ(read_all(setup.dest()), *row.dest_after);
  } else {
    // is_regular_file, so the folder row, which leaves a folder at the destination, passes.
    EXPECT_FALSE(fs::is_regular_file(setup.dest()));
  }

  std::vector<std::string> events;
  for (const auto& e : capture.events())
    if (e.target == "orvo_launcher::install") events.push_back(std::string(log::level_name(e.level)) + " " + e.message);
  EXPECT_EQ(events, row.events);
  if (row.check) row.check(setup);
}

INSTANTIATE_TEST_SUITE_P(Table, InstallFileRows, ::testing::ValuesIn(rows()), orvo::testing::RowName{});

// The public form makes its own budget: half the memory easily holds this.
TEST(InstallFile, PublicFormPatchesWithItsOwnBudget) {
  orvo::testing::TempDir root;
  FakePatchSource source;
  proto::Change change = put_change(std::string(pak_path), file);
  // Given needs a budget reference, but the public overload builds its own DeltaBudget.
  std::uint64_t unused_budget = 0;
  const Given setup{root, source, change, unused_budget};
  root.write_file(pak_path, old_file);
  setup.offer_delta(make_bsdiff(old_file, file));
  ProgressState progress;
  auto result = install_file(root.path(), 2, change, source, progress);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(source.requests(), (std::vector<PatchRequest>{delta_request}));
  EXPECT_EQ(read_all(setup.dest()), file);
}

// Memory that cannot be had inside the delta route is a delta failure.
TEST(InstallFile, OutOfMemoryInTheDeltaRouteDownloadsWhole) {
  // Throws on the first read of the delta body; Source hands this reader out only for the delta
  // path.
  struct Throwing : BodyReader {
    std::expected<std::size_t, IoError> read(std::span<std::byte>) override { throw std::bad_alloc(); }
  };
  struct Source : PatchSource {
    const FakePatchSource& files;
    explicit Source(const FakePatchSource& f) : files(f) {}
    Result<Download> download(std::string_view p, std::uint64_t offset) const override {
      if (p == delta_remote) return Download{std::make_unique<Throwing>(), 0};
      return files.download(p, offset);
    }
  };
  orvo::testing::TempDir root;
  FakePatchSource files;
  files.serve(pak_remote, file);
  proto::Change change = put_change(std::string(pak_path), file);
  // The listed delta is never read past the throw, so its size and digest are never checked.
  std::get<proto::Put>(change.action).delta = proto::Delta{sha256_of(old_file), 100, sha256_of("x")};
  root.write_file(pak_path, old_file);
  orvo::testing::LogCapture capture;
  ProgressState progress;
  auto result = install_file(root.path(), 2, change, Source(files), progress);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  // The whole download counts its 5000 bytes.
  EXPECT_EQ(progress.done.load(), 5000u);
  EXPECT_EQ(capture.messages(log::Level::Warn, "orvo_launcher::install"),
            (std::vector<std::string>{"data/x.pak: the delta failed (out of memory); downloading it whole"}));
}

// The applier writes to the side file as it goes: a delta that breaks off
// after a buffer has reached the disk must leave no side file, or the whole
// download would resume from bytes that are not the file's.
TEST(InstallFile, ADeltaThatBreaksOffMidwayLeavesNoSideFile) {
  const std::string big_old = pattern(600'000, 3);
  const std::string big = pattern(600'000, 4);
  // One triple asks for 600,000 extra bytes; the block holds half of them.
  const std::string delta = testing::make_delta({{0, 600'000, 0}}, "", big.substr(0, 300'000), 600'000);
  orvo::testing::TempDir root;
  FakePatchSource source;
  source.serve(pak_remote, big);
  source.serve(delta_remote, delta);
  proto::Change change = put_change(std::string(pak_path), big);
  std::get<proto::Put>(change.action).delta = proto::Delta{sha256_of(big_old), delta.size(), sha256_of(delta)};
  root.write_file(pak_path, big_old);
  orvo::testing::LogCapture capture;
  ProgressState progress;
  auto result = install_file(root.path(), 2, change, source, progress);
  ASSERT_TRUE(result) << describe_launcher_error(result.error());
  // The whole download starts from byte 0, not from what the failed delta wrote.
  EXPECT_EQ(source.requests(), (std::vector<PatchRequest>{delta_request, whole}));
  EXPECT_EQ(read_all(root / pak_path), big);
  EXPECT_EQ(progress.done.load(), 600'000u);
  EXPECT_EQ(capture.messages(log::Level::Warn, "orvo_launcher::install"),
            (std::vector<std::string>{"data/x.pak: the delta failed (corrupt delta: a block ended early); "
                                      "downloading it whole"}));
}

// A large present file of the listed length that the pass expects replaced
// is hashed while its download runs. Whichever ends first, a present file
// that is the listed one is kept (the download, stopped or whole, leaves
// nothing behind), and any other is replaced by the download.
TEST(InstallFile, ALargeFileExpectedReplacedIsHashedBesideItsDownload) {
  // 3 MiB each (3u << 20 = 3,145,728 bytes), long enough to be hashed beside the download.
  const std::string big = pattern(3u << 20, 5), big_other = pattern(3u << 20, 6);
  for (const bool present_is_listed : {true, false}) {
    SCOPED_TRACE(present_is_listed ? "the present file is the listed one" : "the present file is another");
    orvo::testing::TempDir root;
    FakePatchSource source;
    source.serve(pak_remote, big);
    root.write_file(pak_path, present_is_listed ? big : big_other);
    const proto::Change change = put_change(std::string(pak_path), big);
    ProgressState progress;
    DeltaBudget budget(std::uint64_t{1} << 30);
    auto result = install_file(root.path(), 2, change, source, progress, budget, PresentFile::LikelyReplaced);
    ASSERT_TRUE(result) << describe_launcher_error(result.error());
    // true means the download replaced the file; false means the present file was the listed one
    // and was kept.
    EXPECT_EQ(*result, !present_is_listed);
    EXPECT_EQ(read_all(root / pak_path), big);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "data/x.pak.orvo-download")));
    EXPECT_EQ(progress.done.load(), big.size());
    EXPECT_EQ(progress.received.load(), source.bytes_delivered());
    const std::vector<PatchRequest> asked = source.requests();
    if (present_is_listed) {
      // The hash may finish before the download is ever asked for, so zero requests or one are
      // both allowed.
      EXPECT_LE(asked.size(), 1u);
    } else {
      EXPECT_EQ(asked, (std::vector<PatchRequest>{whole}));
    }
  }
}

// What was planted at the delta's side file (or at the destination) before
// the delta route runs. The outside file lies beyond the install folder.
struct Planted {
  std::string name;
  std::function<void(const fs::path& side, const fs::path& dest, const fs::path& outside)> plant;
};

std::vector<Planted> planted_rows() {
  return {
      {"a link to a file outside",
       [](const fs::path& side, const fs::path&, const fs::path& outside) { fs::create_symlink(outside, side); }},
      {"a link to nowhere outside",
       [](const fs::path& side, const fs::path&, const fs::path& outside) {
         fs::create_symlink(outside.parent_path() / "nowhere", side);
       }},
      {"a hard link to a file outside",
       [](const fs::path& side, const fs::path&, const fs::path& outside) { fs::create_hard_link(outside, side); }},
      {"a fifo",
       [](const fs::path& side, const fs::path&, const fs::path&) { ASSERT_EQ(::mkfifo(side.c_str(), 0644), 0); }},
      {"an empty folder", [](const fs::path& side, const fs::path&, const fs::path&) { fs::create_directory(side); }},
      // The present content is read through the link; the link is then
      // replaced, and its target never written.
      {"a link at the destination to the old content outside",
       [](const fs::path&, const fs::path& dest, const fs::path& outside) {
         fs::remove(dest);
         fs::create_symlink(outside, dest);
       }},
  };
}

TEST(InstallFile, TheDeltaSideFileNeverGoesThroughWhatWasPlantedThere) {
  const std::string delta = make_bsdiff(old_file, file);
  ASSERT_FALSE(delta.empty());
  for (const Planted& row : planted_rows()) {
    SCOPED_TRACE(row.name);
    orvo::testing::TempDir root;
    orvo::testing::TempDir elsewhere;
    const fs::path outside = elsewhere.write_file("outside.bin", old_file);
    // Fixes the mode, so any chmod made through the planted path would show below.
    fs::permissions(outside, fs::perms(0644));
    root.write_file(pak_path, old_file);
    const fs::path dest = root / pak_path;
    const fs::path side = root / "data/x.pak.orvo-download";
    row.plant(side, dest, outside);

    FakePatchSource source;
    source.serve(pak_remote, file);
    source.serve(delta_remote, delta);
    proto::Change change = put_change(std::string(pak_path), file);
    std::get<proto::Put>(change.action).delta = proto::Delta{sha256_of(old_file), delta.size(), sha256_of(delta)};
    orvo::testing::LogCapture capture;
    ProgressState progress;
    auto result = install_file(root.path(), 2, change, source, progress);

    ASSERT_TRUE(result) << describe_launcher_error(result.error());
    // Whatever was planted, the delta alone succeeds with no warning.
    EXPECT_EQ(source.requests(), (std::vector<PatchRequest>{delta_request}));
    EXPECT_TRUE(capture.messages(log::Level::Warn, "orvo_launcher::install").empty());
    EXPECT_EQ(read_all(outside), old_file);
    EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms(0644));
    // A hard link left at the side path would make the count 2.
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
    EXPECT_FALSE(fs::exists(elsewhere / "nowhere"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest)));
    EXPECT_EQ(read_all(dest), file);
    EXPECT_FALSE(fs::exists(fs::symlink_status(side)));
  }
}

}  // namespace
}  // namespace orvo::launcher::install_file_tests
