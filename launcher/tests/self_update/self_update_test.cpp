/*
 * Tests the launcher's self-update. self_update_at reads launcher.json from a patch source and
 * looks for the linux-x86_64 build. It reports UpToDate when that build's sha256 matches the
 * running file, NotOffered when nothing usable is listed, and Busy while another holder has the
 * update lock. Otherwise it downloads into a .new file beside the launcher, checks the digest,
 * moves the current file to a .old name and renames .new into place. FakePatchSource records each
 * request's path and offset, and LogCapture collects log lines by level and target, so tests
 * assert both what was fetched and what was said. Later tests cover the .old name helpers,
 * leftover removal, restarting and the launcher path, and two tests rerun this binary under
 * strace.
 */
#include "orvo/launcher/self_update/self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "orvo/base/read_file.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/test/fake_patch_source.h"
#include "orvo/test/lock_holder.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/planted.h"
#include "orvo/test/temp_dir.h"

namespace fs = std::filesystem;
using namespace orvo::launcher;
using orvo::log::Level;
using orvo::testing::FakePatchSource;
using orvo::testing::LockHolder;
using orvo::testing::LogCapture;
using orvo::testing::PatchRequest;
using orvo::testing::TempDir;

namespace {

// The log target the self-update writes under; messages are filtered by it so lines from other
// targets do not count.
constexpr std::string_view self_update_target = "orvo_launcher::self_update";
// Where the build is served: launcher/<platform>/<name>, matching the one entry launcher_list
// advertises for linux-x86_64.
constexpr std::string_view build_path = "launcher/linux-x86_64/OrvoLauncher";

// Lower-case hex of the SHA-256 of bytes, the form the list's sha256 field carries.
std::string sha256_text(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  const auto out = digest.finish();
  return hex_digest(out);
}

// A one-build list whose size and digest describe bytes exactly, so serving the same bytes at
// build_path gives a matching offer; the doubled braces are fmt escapes for literal JSON braces.
std::string launcher_list(std::string_view platform, std::string_view bytes) {
  return fmt::format(R"({{"builds": [{{"platform": "{}", "name": "OrvoLauncher", "size": {}, "sha256": "{}"}}]}})",
                     platform, bytes.size(), sha256_text(bytes));
}

// Gives nullopt when the file cannot be read, so a missing file compares unequal to any text.
std::optional<std::string> file_contents(const fs::path& path) {
  auto bytes = orvo::base::read_file(path);
  if (!bytes) return std::nullopt;
  return *bytes;
}

// A file cannot be renamed onto a folder that has content, which is how the tests make a name
// unusable.
void make_nonempty_folder(const fs::path& path) { fs::create_directories(path / "keep"); }

class SelfUpdate : public ::testing::Test {
 protected:
  // The constructor body runs after every member is initialised, so old_bytes is ready here even
  // though it is declared after launcher.
  SelfUpdate() {
    launcher = dir.write_file("OrvoLauncher", old_bytes);
    ::chmod(launcher.c_str(), 04750);  // set-user-id must not reach the new file
  }

  // Serving list and build together keeps the advertised digest equal to what is downloaded; tests
  // that want a mismatch serve the two separately.
  void offer(std::string_view bytes, std::string_view platform = "linux-x86_64") {
    source.serve("launcher.json", launcher_list(platform, bytes));
    source.serve(build_path, bytes);
  }

  // The default base uses https, the one scheme the self-update fetches from; progress keeps
  // adding up across calls within one test.
  Result<SelfUpdateOutcome> run(std::string_view base = "https://patch.example/") {
    return self_update_at(launcher, source, base, progress);
  }

  // Keeps only build downloads, each as path@offset, so a resumed download shows where it started,
  // for example @10 after ten bytes already on disk.
  std::vector<std::string> build_requests() const {
    std::vector<std::string> out;
    for (const auto& request : source.requests())
      if (request.path == build_path) out.push_back(fmt::format("{}@{}", request.path, request.offset));
    return out;
  }

  TempDir dir;
  fs::path launcher;
  const std::string old_bytes = "old launcher build, version 1";
  FakePatchSource source;
  ProgressState progress;
  LogCapture log;
};

// Equal digests are settled from launcher.json alone, with no build request and no log line.
TEST_F(SelfUpdate, IdenticalBuildIsUpToDateWithoutDownloadOrMessage) {
  offer(old_bytes);
  auto outcome = run();
  ASSERT_TRUE(outcome) << describe_launcher_error(outcome.error());
  EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::UpToDate>(*outcome));
  EXPECT_TRUE(build_requests().empty());
  EXPECT_EQ(log.size(), 0U);
}

// Two updates run on one fixture, so the second moves the first update's result aside. .old is
// overwritten each time with the file just replaced, and progress.done is reset so each run's
// count equals that build's size.
TEST_F(SelfUpdate, NewBuildOfSameOrOtherSizeIsSwappedIn) {
  for (const std::string& fresh :
       {std::string("new launcher build, version 2"), std::string("a longer new launcher build, v3")}) {
    SCOPED_TRACE(fresh);
    ASSERT_TRUE(fs::exists(launcher));
    const std::string before = *file_contents(launcher);
    offer(fresh);
    log.clear();
    auto outcome = run();
    ASSERT_TRUE(outcome) << describe_launcher_error(outcome.error());
    ASSERT_TRUE(std::holds_alternative<SelfUpdateOutcome::Updated>(*outcome));
    EXPECT_EQ(std::get<SelfUpdateOutcome::Updated>(*outcome).path, launcher);
    EXPECT_EQ(file_contents(launcher), fresh);
    EXPECT_EQ(file_contents(dir / "OrvoLauncher.old"), before);
    EXPECT_FALSE(fs::exists(dir / "OrvoLauncher.new"));
    EXPECT_EQ(fs::status(launcher).permissions(), fs::perms(0750));
    EXPECT_EQ(log.messages(Level::Info, self_update_target),
              std::vector<std::string>{"a new launcher: downloading it"});
    EXPECT_EQ(progress.snapshot().done, fresh.size());
    progress.done = 0;
  }
}

// The ten bytes already in .new are taken as the build's start: the one build request begins at
// offset 10, and the digest over the whole file still matches.
TEST_F(SelfUpdate, HalfDownloadedNewFileIsResumed) {
  const std::string fresh = "new launcher build, version 2 with more";
  dir.write_file("OrvoLauncher.new", fresh.substr(0, 10));
  offer(fresh);
  auto outcome = run();
  ASSERT_TRUE(outcome) << describe_launcher_error(outcome.error());
  EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::Updated>(*outcome));
  EXPECT_EQ(build_requests(), std::vector<std::string>{fmt::format("{}@10", build_path)});
  EXPECT_EQ(file_contents(launcher), fresh);
}

// The non-empty folder at .old blocks that name, so the current launcher goes to .old.1, the next
// candidate.
TEST_F(SelfUpdate, OldNameThatCannotBeReplacedMovesToTheNextOne) {
  make_nonempty_folder(dir / "OrvoLauncher.old");
  offer("the new launcher");
  auto outcome = run();
  ASSERT_TRUE(outcome) << describe_launcher_error(outcome.error());
  EXPECT_EQ(file_contents(dir / "OrvoLauncher.old.1"), old_bytes);
  EXPECT_EQ(file_contents(launcher), "the new launcher");
}

// The candidates are .old and then .old.1 to .old.7, eight names. With all of them blocked, the
// error names the launcher, the launcher keeps old_bytes, and the finished download stays in .new.
TEST_F(SelfUpdate, AllEightOldNamesRefusingIsFileErrorAndNothingMoves) {
  make_nonempty_folder(dir / "OrvoLauncher.old");
  for (int n = 1; n <= 7; ++n) make_nonempty_folder(dir / fmt::format("OrvoLauncher.old.{}", n));
  offer("the new launcher");
  auto outcome = run();
  ASSERT_FALSE(outcome);
  const auto* file = std::get_if<LauncherError::File>(&outcome.error());
  ASSERT_NE(file, nullptr) << describe_launcher_error(outcome.error());
  EXPECT_EQ(file->path, launcher);
  EXPECT_EQ(file_contents(launcher), old_bytes);
  EXPECT_EQ(file_contents(dir / "OrvoLauncher.new"), "the new launcher");
}

// Each case gets its own source, and its one request must be launcher.json. A windows-only list,
// unparsable JSON, JSON of another shape or no list at all each give NotOffered, log nothing and
// leave the launcher untouched.
TEST_F(SelfUpdate, NothingOfferedForThisPlatform) {
  struct Case {
    const char* name;
    std::optional<std::string> list;  // none: missing
  };
  const Case cases[] = {
      {"only a windows build", launcher_list("windows-x86_64", "windows bytes")},
      {"not json", std::string("{ builds")},
      {"not a launcher list", std::string(R"({"latest": 3})")},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePatchSource fresh_source;
    if (c.list) fresh_source.serve("launcher.json", *c.list);
    fresh_source.serve("launcher/windows-x86_64/OrvoLauncher", "windows bytes");
    log.clear();
    auto outcome = self_update_at(launcher, fresh_source, "https://patch.example/", progress);
    ASSERT_TRUE(outcome) << describe_launcher_error(outcome.error());
    EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::NotOffered>(*outcome));
    EXPECT_EQ(fresh_source.requests(), (std::vector<PatchRequest>{{"launcher.json", 0}}));
    EXPECT_EQ(log.size(), 0U);
    EXPECT_EQ(file_contents(launcher), old_bytes);
  }
}

TEST_F(SelfUpdate, PlainHttpPatchBaseIsNeverUsed) {
  offer("the new launcher");
  for (std::string_view base : {"http://patch.example/", "ftp://x/", "patch.example/"}) {
    SCOPED_TRACE(base);
    log.clear();
    auto outcome = run(base);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::NotOffered>(*outcome));
    EXPECT_EQ(log.messages(Level::Warn, self_update_target),
              std::vector<std::string>{
                  "the patch server is not reached over https: the launcher does not update itself from it"});
  }
  EXPECT_TRUE(source.requests().empty());
  auto upper = run("HTTPS://patch.example/");
  ASSERT_TRUE(upper);
  EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::Updated>(*upper));
}

// The list promises one digest and the server sends other bytes. The result is WrongFile, and the
// .new file is gone rather than kept for resuming. No .old exists because the swap never began.
TEST_F(SelfUpdate, BuildNotMatchingItsDigestLeavesTheLauncherAlone) {
  source.serve("launcher.json", launcher_list("linux-x86_64", "the promised bytes"));
  source.serve(build_path, "the delivered bytes");
  auto outcome = run();
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(std::holds_alternative<LauncherError::WrongFile>(outcome.error()))
      << describe_launcher_error(outcome.error());
  EXPECT_EQ(file_contents(launcher), old_bytes);
  EXPECT_FALSE(fs::exists(dir / "OrvoLauncher.new"));
  EXPECT_FALSE(fs::exists(dir / "OrvoLauncher.old"));
}

// Two launchers of one folder both offered the new build: while the other
// one (a second process) updates, this one leaves L and L.new alone, asks for
// nothing and warns of nothing; once the other is gone however it ended
// (done, or killed mid-way), the next call takes its turn.
TEST_F(SelfUpdate, AnotherLauncherUpdatingMakesThisOneWaitQuietly) {
  const std::string fresh = "new launcher build, version 2";
  offer(fresh);
  const fs::path half = dir.write_file("OrvoLauncher.new", fresh.substr(0, 7));  // the other one's download
  struct Case {
    const char* name;
    void (*end)(LockHolder&);
  };
  // Both endings of the other process are tried, a clean release and a kill, and after each the
  // next call must be free to update.
  const Case cases[] = {{"let go", [](LockHolder& holder) { EXPECT_EQ(holder.release(), 0); }},
                        {"killed", [](LockHolder& holder) { holder.kill(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = LockHolder::start_updating(launcher);
    ASSERT_TRUE(other.has_value()) << other.error();
    log.clear();
    auto waiting = run();
    ASSERT_TRUE(waiting) << describe_launcher_error(waiting.error());
    EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::Busy>(*waiting));
    EXPECT_TRUE(build_requests().empty());
    EXPECT_EQ(file_contents(launcher), old_bytes);
    EXPECT_EQ(file_contents(half), fresh.substr(0, 7));
    EXPECT_TRUE(log.messages(Level::Warn, self_update_target).empty());
    EXPECT_EQ(log.messages(Level::Info, self_update_target),
              std::vector<std::string>{"another launcher is updating this one: leaving it to that one"});
    // Ending the holder inside the loop frees the lock, so the next case can start a new holder.
    c.end(**other);
  }
  // This turn resumes the other process's seven bytes: its one build request starts at offset 7.
  auto turn = run();
  ASSERT_TRUE(turn) << describe_launcher_error(turn.error());
  EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::Updated>(*turn));
  EXPECT_EQ(build_requests(), std::vector<std::string>{fmt::format("{}@7", build_path)});
  EXPECT_EQ(file_contents(launcher), fresh);
  EXPECT_FALSE(fs::exists(dir / "OrvoLauncher.lock"));  // let go and gone

  // A lock of this process's own refuses as well, and is the one a holder
  // in another process finds taken.
  auto own = take_self_update_lock(launcher);
  ASSERT_TRUE(own.has_value()) << describe_launcher_error(own.error());
  // own stays alive to the end of the test, so run() reports Busy and a holder started in another
  // process cannot take the lock.
  offer("a third build");
  auto again = run();
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::Busy>(*again));
  EXPECT_FALSE(LockHolder::start_updating(launcher).has_value());
}

// A folder where the lock cannot be made (a folder stands at its name) still
// finds an identical build up to date; a new one is refused before it is
// asked for, naming the lock.
TEST_F(SelfUpdate, ALockThatCannotBeMadeOnlyStopsAReplacement) {
  // The digest comparison does not need the lock, so an identical build is still UpToDate; only a
  // replacement stops, before any build request, with a File error naming the lock path.
  make_nonempty_folder(dir / "OrvoLauncher.lock");
  offer(old_bytes);
  auto same = run();
  ASSERT_TRUE(same) << describe_launcher_error(same.error());
  EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::UpToDate>(*same));

  offer("new launcher build, version 2");
  auto outcome = run();
  ASSERT_FALSE(outcome);
  const auto* file = std::get_if<LauncherError::File>(&outcome.error());
  ASSERT_NE(file, nullptr) << describe_launcher_error(outcome.error());
  EXPECT_EQ(file->path, dir / "OrvoLauncher.lock");
  EXPECT_TRUE(build_requests().empty());
  EXPECT_EQ(file_contents(launcher), old_bytes);
}

// A launcher path that does not exist fails as a File error naming that path.
TEST_F(SelfUpdate, LauncherThatCannotBeExaminedIsFileError) {
  offer("the new launcher");
  auto outcome = self_update_at(dir / "missing", source, "https://patch.example/", progress);
  ASSERT_FALSE(outcome);
  const auto* file = std::get_if<LauncherError::File>(&outcome.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, dir / "missing");
}

// Moving aside renames the launcher onto .old even though a file already stands there, replacing
// its content.
TEST(MoveAside, TakesTheFirstFreeNameAndReplacesAnOldFile) {
  TempDir dir;
  const auto launcher = dir.write_file("L", "running");
  dir.write_file("L.old", "older");
  auto moved = move_aside(launcher);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, dir / "L.old");
  EXPECT_EQ(file_contents(dir / "L.old"), "running");
  EXPECT_FALSE(fs::exists(launcher));
}

// A trailing .old or .old.<digits> is cut repeatedly from the last name, so L.old.2.old and
// L.old.old both give L. Names are kept unchanged when cutting would leave nothing (.old), when a
// bare dot, non-digit or other suffix ends them, or when they hold invalid UTF-8.
TEST(StripOldSuffixes, CutsOldNamesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/orvo/L.old", "/opt/orvo/L"},           {"/opt/orvo/L.old.3", "/opt/orvo/L"},
      {"/opt/orvo/L.old.2.old", "/opt/orvo/L"},     {"/opt/orvo/L.old.old", "/opt/orvo/L"},
      {"/opt/orvo/L.7", "/opt/orvo/L.7"},           {"/opt/orvo/L.new", "/opt/orvo/L.new"},
      {"/opt/orvo/.old", "/opt/orvo/.old"},         {"/opt/orvo/L.old.", "/opt/orvo/L.old."},
      {"/opt/orvo/L.old.x", "/opt/orvo/L.old.x"},   {"L.old.12", "L"},
      {"/opt/orvo/\xff.old", "/opt/orvo/\xff.old"}, {"/opt/orvo/L", "/opt/orvo/L"},
  };
  // native() compares the exact bytes, so invalid UTF-8 is not altered by a conversion.
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_old_suffixes(in).native(), out) << in;
}

// Empty and . parts and a trailing slash are ignored, but .. is not resolved, so a/../b differs
// from b; absolute never equals relative.
TEST(SamePath, ComparesComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"a//b", "a/b", true},  {"a/./b", "a/b", true},  {"./a/b", "a/b", true},
      {"a/b/", "a/b", true},  {"a/../b", "b", false},  {"/a/b", "a/b", false},
      {"a/b", "a/bc", false}, {"a/b/c", "a/b", false}, {"/x/L", "/x//./L", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// Only regular files whose name strips back to the launcher's own name are deleted. L.old.2 is a
// folder and stays, and names with other stems, other suffixes or invalid UTF-8 are kept.
TEST(RemoveLeftovers, DeletesMovedAsideFilesOnly) {
  TempDir dir;
  const auto launcher = dir.write_file("L", "running");
  for (const char* name : {"L.old", "L.old.4", "L.old.1.old"}) dir.write_file(name, "old");
  for (const char* name : {"L.new", "L.7", "X.old", "L.oldish", "M.old.1", "L\xff.old"}) dir.write_file(name, "keep");
  fs::create_directories(dir / "L.old.2" / "inside");
  remove_leftovers_at(launcher);

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().native());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"L", "L.7", "L.new", "L.old.2", "L.oldish", "L\xff.old", "M.old.1", "X.old"}));
}

TEST(RemoveLeftovers, AFolderNamedLikeAnOldLauncherStays) {
  TempDir dir;
  const auto launcher = dir.write_file("L", "running");
  fs::create_directory(dir / "L.old");
  remove_leftovers_at(launcher);
  EXPECT_TRUE(fs::is_directory(dir / "L.old"));
}

// The path is absolute, names this test binary, and a second call returns the same path.
TEST(LauncherPath, IsThisTestProgramAndIsKept) {
  auto first = launcher_path();
  ASSERT_TRUE(first) << describe_launcher_error(first.error());
  EXPECT_TRUE(first->is_absolute());
  EXPECT_EQ(first->filename(), "orvo_launcher_self_update_tests");
  auto second = launcher_path();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
}

// Waits (with a generous guard, not a timing assertion) for a file the
// started program writes when it has finished.
std::optional<std::string> wait_for_file(const fs::path& path) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < guard) {
    // The script moves its output into place only when complete and ends it with done, so a
    // half-written file is never taken as the result.
    if (auto text = file_contents(path); text && text->ends_with("done\n")) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// The script prints each argument in brackets, one per line, so empty arguments and runs of spaces
// show exactly. Each case deletes the previous output first, so wait_for_file sees only this
// run's.
TEST(RestartLauncher, StartsThePathWithTheGivenArguments) {
  TempDir dir;
  const auto script =
      dir.write_file("new-launcher",
                     "#!/bin/sh\n"
                     "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; echo done; } > \"$0.out.tmp\"\n"
                     "mv \"$0.out.tmp\" \"$0.out\"\n");
  fs::permissions(script, fs::perms(0755));
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "done\n"},
      {{"kick", "ban"}, "[kick]\n[ban]\ndone\n"},
      {{"play", "with spaces  here", ""}, "[play]\n[with spaces  here]\n[]\ndone\n"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "new-launcher.out");
    auto started = restart_launcher_with(script, c.arguments);
    ASSERT_TRUE(started) << describe_launcher_error(started.error());
    EXPECT_EQ(wait_for_file(dir / "new-launcher.out"), c.expected);
  }
}

// A missing program fails in the call itself, as a File error with that path and
// no_such_file_or_directory.
TEST(RestartLauncher, MissingProgramIsFileErrorNamingIt) {
  TempDir dir;
  auto started = restart_launcher_with(dir / "nothing-here", {});
  ASSERT_FALSE(started);
  const auto* file = std::get_if<LauncherError::File>(&started.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, dir / "nothing-here");
  EXPECT_EQ(file->source.code, std::errc::no_such_file_or_directory);

  // A bare name is a file in the working folder, not a program on the PATH.
  ASSERT_FALSE(fs::exists("sh"));
  const std::string quiet[] = {"-c", "exit 0"};
  started = restart_launcher_with("sh", quiet);
  ASSERT_FALSE(started);
  file = std::get_if<LauncherError::File>(&started.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, "sh");
  EXPECT_EQ(file->source.code, std::errc::no_such_file_or_directory);
}

}  // namespace

namespace {

// A link planted at OrvoLauncher.new would have the download truncate its
// target, make it executable and then rename the link over the launcher.
TEST_F(SelfUpdate, NeverWritesThroughWhatIsPlantedAtTheNewFile) {
  // A symlink and a FIFO are each planted at .new pointing outside. The update must still succeed
  // and leave the outside file's text and mode alone, and the launcher must end as a plain regular
  // file holding the new build.
  for (const orvo::testing::Planted kind : {orvo::testing::Planted::Link, orvo::testing::Planted::Fifo}) {
    SCOPED_TRACE(orvo::testing::planted_name(kind));
    TempDir outside_dir;
    const fs::path outside = outside_dir.write_file("victim", "outside bytes");
    const std::string fresh = "new launcher build, version 2";
    ASSERT_TRUE(orvo::testing::plant(kind, dir / "OrvoLauncher.new", outside));
    offer(fresh);
    auto outcome = run();
    ASSERT_TRUE(outcome) << describe_launcher_error(outcome.error());
    ASSERT_TRUE(std::holds_alternative<SelfUpdateOutcome::Updated>(*outcome));
    EXPECT_EQ(file_contents(outside), "outside bytes");
    EXPECT_FALSE(orvo::testing::is_executable(outside));
    EXPECT_TRUE(orvo::testing::is_plain_regular_file(launcher));
    EXPECT_EQ(file_contents(launcher), fresh);
    // Puts the original launcher back from .old, so the next kind starts from old_bytes with no
    // .old present.
    fs::remove(dir / "OrvoLauncher");
    fs::rename(dir / "OrvoLauncher.old", launcher);
  }
}

// The build's name becomes a path on the patch server: one that climbs out
// of the launcher folder is never fetched.
TEST_F(SelfUpdate, AnOfferWithAnUnsafeNameIsNotOffered) {
  // Each unsafe name is rejected after the list is read. There is exactly one warning quoting the
  // name, no other log line, and no request but launcher.json.
  for (const std::string name : {"../x", "/x", "a/../../x", "..", ""}) {
    SCOPED_TRACE(name);
    source.serve(
        "launcher.json",
        fmt::format(R"({{"builds": [{{"platform": "linux-x86_64", "name": "{}", "size": 3, "sha256": "{}"}}]}})", name,
                    sha256_text("new")));
    log.clear();
    auto outcome = run();
    ASSERT_TRUE(outcome) << describe_launcher_error(outcome.error());
    EXPECT_TRUE(std::holds_alternative<SelfUpdateOutcome::NotOffered>(*outcome));
    const auto warnings = log.messages(Level::Warn, self_update_target);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"" + name + "\""), std::string::npos) << warnings[0];
    EXPECT_EQ(log.size(), 1u);
    for (const auto& request : source.requests()) EXPECT_EQ(request.path, "launcher.json");
  }
  EXPECT_EQ(file_contents(launcher), old_bytes);
}

}  // namespace

namespace {

// The swap is durable before Updated is reported: this binary runs the swap
// test again under strace, and the launcher's folder is fsynced after the
// rename of OrvoLauncher.new onto OrvoLauncher.
TEST(SelfUpdateDurable, TheFolderIsSyncedAfterTheSwap) {
  // system returns non-zero where strace is missing or tracing is not allowed, and the test is
  // skipped there.
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  TempDir dir;
  const fs::path trace = dir / "trace";
  // The binary reruns itself through its /proc/self/exe path, tracing only fsync and the rename
  // calls.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // LeakSanitizer cannot run under ptrace. The child runs its one test
  // whichever GoogleTest shard this run is.
  const std::string command =
      "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e "
      "trace=fsync,rename,renameat,renameat2 -o '" +
      trace.string() + "' '" + self +
      "' --gtest_filter=SelfUpdate.NewBuildOfSameOrOtherSizeIsSwappedIn >/dev/null 2>&1";
  // strace -y prints each file descriptor with its path in angle brackets, which the fsync lines
  // are matched against below.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(trace);
  std::optional<std::string> swapped_into;  // the folder of the last swap not yet synced
  int swaps = 0;
  // Only calls that returned 0 count. A rename from a .new name onto the launcher's file name
  // records the destination folder, and a later fsync whose descriptor shows that folder clears
  // it, so a swap left unsynced stays set.
  for (std::string line; std::getline(in, line);) {
    if (!line.ends_with("= 0")) continue;
    if (line.find("rename") != std::string::npos && line.find(".new\", ") != std::string::npos) {
      const auto to = line.rfind("/OrvoLauncher\"");
      if (to == std::string::npos) continue;
      // The folder is the text between the destination's opening quote and the launcher's file
      // name.
      const auto start = line.rfind('"', to - 1);
      swapped_into = line.substr(start + 1, to - start - 1);
      ++swaps;
    } else if (swapped_into && line.find("fsync(") != std::string::npos &&
               line.find("<" + *swapped_into + ">") != std::string::npos) {
      swapped_into.reset();
    }
  }
  EXPECT_EQ(swaps, 2);  // the test swaps two builds in
  EXPECT_FALSE(swapped_into) << *swapped_into << " not synced after the swap";
}

// Run by the next test under strace, flock failing as on a file system
// that cannot lock: the one WARN is the self-update's, in its own words.
TEST(SelfUpdateLockChild, DISABLED_TakenWhereFilesCannotBeLocked) {
  TempDir dir;
  LogCapture log;
  auto lock = take_self_update_lock(dir / "OrvoLauncher");
  ASSERT_TRUE(lock) << describe_launcher_error(lock.error());
  // held() is false: flock failed, yet a lock object is returned so the update can go on without
  // it.
  EXPECT_FALSE(lock->held());
  const auto said = log.messages(Level::Warn, self_update_target);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].ends_with("); updating the launcher without the lock")) << said[0];
  EXPECT_EQ(log.count(Level::Warn, "orvo_launcher::install"), 0u);
  // The marker is written only when this child ran and passed, so the parent can tell a passing
  // run from one where the filter matched nothing.
  if (const char* mark = std::getenv("ORVO_TEST_CHILD_RAN"); mark != nullptr && !::testing::Test::HasFailure())
    std::ofstream(mark) << "ran";
}

TEST(SelfUpdateLock, OnAFileSystemWithoutLocksTheWarningIsTheSelfUpdates) {
  // On CI a missing strace fails the test instead of skipping it, so the check cannot silently
  // stop running.
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") FAIL() << "strace cannot trace here, and CI must run this";
    GTEST_SKIP() << "strace cannot trace here";
  }
  TempDir dir;
  const fs::path mark = dir / "child-ran";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // LeakSanitizer cannot run under ptrace; the child runs whichever shard this is.
  const std::string command =
      "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ASAN_OPTIONS=detect_leaks=0 "
      "ORVO_TEST_CHILD_RAN='" +
      mark.string() + "' strace -f -qq -o /dev/null -e trace=flock -e inject=flock:error=ENOLCK '" + self +
      "' --gtest_also_run_disabled_tests "
      "--gtest_filter=SelfUpdateLockChild.DISABLED_TakenWhereFilesCannotBeLocked >/dev/null 2>&1";
  // The child is the disabled test, enabled by --gtest_also_run_disabled_tests, and strace makes
  // every flock in it fail with ENOLCK.
  EXPECT_EQ(std::system(command.c_str()), 0);
  // A zero exit alone would also come from a filter that ran nothing, so the marker proves the
  // child test ran to its end.
  EXPECT_TRUE(fs::exists(mark)) << "the child test did not run to its end";
}

}  // namespace
