/*
 * Tests the two install passes, update_client and verify_and_repair, against a FakePatchSource in
 * a temporary folder. Each table row serves versions.json, the patch lists and the file bodies,
 * lays out the install folder as the row says, and runs one pass. It then checks the report or
 * error kind, the progress counters, the version file, what that file held at each list request,
 * the files left behind, and which file bodies were fetched. The other tests each set up one case:
 * a failure message, the log lines, the order in which the repair starts its downloads, links or
 * FIFOs planted in the folder, a lock held by another launcher, a leftover lock file, and the
 * default ini path rule.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "install_helpers.h"
#include "orvo/launcher/install/folder_lock.h"
#include "orvo/launcher/install/install.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/proto/patch_paths.h"
#include "orvo/test/case_name.h"
#include "orvo/test/fake_patch_source.h"
#include "orvo/test/lock_holder.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/planted.h"
#include "orvo/test/temp_dir.h"

namespace orvo::launcher {
namespace {

using namespace testing;
using orvo::testing::FakePatchSource;

// Content by digest, so that a table row names a put by its content.
std::map<std::string, std::string>& contents() {
  // A function-local static is built on first use, so put() may fill it from any initialiser,
  // whatever order the other globals are built in.
  static std::map<std::string, std::string> all;
  return all;
}
proto::Change put(std::string path, const std::string& content) {
  // Keyed by digest because a Put change carries only the sha256; the table test looks the body up
  // with that digest to serve each file.
  contents()[sha256_of(content)] = content;
  return put_change(std::move(path), content);
}
proto::Change rm(std::string path) { return remove_change(std::move(path)); }

// Notes what `.orvo-version` held whenever a patch list is asked for.
class Recording : public PatchSource {
 public:
  // Holds a reference to the fake, so the fake must outlive this wrapper; both live on the test's
  // stack.
  Recording(const FakePatchSource& fake, fs::path root) : fake_(fake), root_(std::move(root)) {}
  Result<Download> download(std::string_view path, std::uint64_t offset) const override {
    // Only list requests are noted. "-" stands for no version file, so a row can tell "absent"
    // from an empty file.
    if (path.ends_with("/patch.json")) {
      // The lock is needed because the passes may call download from several threads at once. Both
      // members are mutable because download is const.
      std::lock_guard lock(mutex_);
      const fs::path file = root_ / ".orvo-version";
      seen_.push_back(fs::exists(file) ? read_all(file) : "-");
    }
    return fake_.download(path, offset);
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  const FakePatchSource& fake_;
  fs::path root_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> seen_;
};

// Selects which entry point the table test calls: update_client or verify_and_repair.
enum class Pass { Update, Repair };
using Patches = std::vector<std::vector<proto::Change>>;          // patch 1 first
using Files = std::map<std::string, std::optional<std::string>>;  // none: absent

// One table case, with its setup first and its expectations after. rows() fills the fields
// positionally in this order.
struct Row {
  std::string name;
  Pass pass = Pass::Update;
  // Latest version the realm reports. It is written into versions.json and is expected back in
  // progress.latest.
  std::uint32_t latest = 0;
  // Per-patch sizes given to versions_json. For an update these drive progress.total; for example,
  // sizes {10,20,30,40,50} installed at 2 give 30+40+50 = 120.
  std::vector<std::uint64_t> sizes;
  Patches patches;
  std::optional<std::string> version_before;  // none: no version file
  Files files_before;                         // a value ending in "/" makes a non-empty folder
  // When a report is given, error stays empty. When it is absent, error holds the expected kind_of
  // name.
  std::optional<InstallReport> report;        // none: an error
  std::string error;
  std::optional<std::string> version_after;
  // For example, a fresh update to 3 sees "-", "1", "2": the version file is rewritten after each
  // patch, before the next list is asked for.
  std::vector<std::string> version_seen;  // at each patch list request
  Files files_after;
  // Absent means the total is not checked. A repair's total in these rows is the bytes it puts;
  // for example, 40 for Q alone.
  std::optional<std::uint64_t> total;
  std::vector<std::string> file_requests;  // requests under patches/.../files/ or deltas/, sorted
};

// gtest prints a parameter through this overload, so a failure names the row instead of dumping
// its fields.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Each body has its own length and seed. A2 differs from A in both, so a file that was not
// rewritten shows up.
const std::string A = pattern(10, 1), B = pattern(20, 2), C = pattern(30, 3), A2 = pattern(11, 4), Q = pattern(40, 5);
// Compared by equality in the table test. Only this exact value makes a folder with a file inside;
// any other value is written as a file.
const std::string folder = "/";  // files_before: a non-empty folder there

// The user ini files the update is expected to delete when a patch touches a default ini file.
std::vector<std::string> user_inis() {
  return {"VAZavo/Config/VXEditor.ini", "VAZavo/Config/VXEditorUserSettings.ini", "VAZavo/Config/VXEngine.ini",
          "VAZavo/Config/VAZavo.ini", "VAZavo/Config/VXInput.ini"};
}
// Gives all five user ini files the same value: some content, or absent.
Files inis(const std::optional<std::string>& value) {
  Files f;
  for (const auto& p : user_inis()) f[p] = value;
  return f;
}
// Entries of b override those of a. This lets one ini be turned into a folder, which then cannot
// be deleted.
Files merged(Files a, const Files& b) {
  for (const auto& [k, v] : b) a[k] = v;
  return a;
}

// In these rows an InstallReport's first two numbers count files put and removed, and the last two
// follow the version before and after. For example, "up to date" is {0, 0, 2, 2} and the ahead
// repair is {0, 0, 9, 8}.
std::vector<Row> rows() {
  return {
      // clang-format off
      {"up to date", Pass::Update, 2, {10, 20}, {{put("a", A)}, {put("b", B)}}, "+2\n", {},
       InstallReport{0, 0, 2, 2}, "", "+2\n", {}, {{"a", std::nullopt}}, 0, {}},
      {"ahead", Pass::Update, 8, {}, Patches(8), "9", {}, std::nullopt, "Ahead", "9", {}, {}, 0, {}},
      {"repair of an ahead install", Pass::Repair, 8, {}, Patches(8), "9", {}, InstallReport{0, 0, 9, 8}, "",
       "8", {"9", "9", "9", "9", "9", "9", "9", "9"}, {}, 0, {}},
      {"fresh folder, realm at 3", Pass::Update, 3, {1, 2, 3},
       {{put("a", A), put("d/b", B)}, {put("a", A2)}, {put("c", C)}}, std::nullopt, {},
       InstallReport{4, 0, 0, 3}, "", "3", {"-", "1", "2"},
       {{"a", A2}, {"d/b", B}, {"c", C}}, 6,
       {"patches/00001/files/a", "patches/00001/files/d/b", "patches/00002/files/a", "patches/00003/files/c"}},
      {"total from the installed position", Pass::Update, 5, {10, 20, 30, 40, 50}, Patches(5), "2", {},
       InstallReport{0, 0, 2, 5}, "", "5", {"2", "3", "4"}, {}, 120, {}},
      {"an unsafe path stops its patch before any file", Pass::Update, 3, {},
       {{put("a", A)}, {put("b", B)}, {put("c", C), put("x/../../evil", Q)}}, std::nullopt, {}, std::nullopt,
       "UnsafePath", "2", {"-", "1", "2"}, {{"a", A}, {"b", B}, {"c", std::nullopt}}, std::nullopt,
       {"patches/00001/files/a", "patches/00002/files/b"}},
      {"an unsafe path stops the repair before any file", Pass::Repair, 3, {},
       {{put("a", A)}, {put("b", B)}, {put("c", C), put("/abs", Q)}}, "1", {}, std::nullopt, "UnsafePath", "1",
       {"1", "1", "1"}, {{"a", std::nullopt}}, std::nullopt, {}},
      {"removes: a missing file is no error and not counted", Pass::Update, 1, {},
       {{rm("gone.txt"), rm("old.txt"), put("a", A)}}, std::nullopt, {{"old.txt", "x"}},
       InstallReport{1, 1, 0, 1}, "", "1", {"-"}, {{"old.txt", std::nullopt}, {"a", A}}, std::nullopt,
       {"patches/00001/files/a"}},
      {"a remove that fails keeps the previous version", Pass::Update, 2, {},
       {{put("a", A)}, {rm("dir")}}, std::nullopt, {{"dir", folder}}, std::nullopt, "File", "1", {"-", "1"},
       {{"a", A}}, std::nullopt, {"patches/00001/files/a"}},
      {"repair: put at 2, removed at 5; removed at 2, put at 5", Pass::Repair, 5, {},
       {{}, {put("p", A), rm("q")}, {}, {}, {rm("p"), put("q", Q)}}, std::nullopt, {{"p", A}},
       InstallReport{1, 1, 0, 5}, "", "5", {"-", "-", "-", "-", "-"}, {{"p", std::nullopt}, {"q", Q}}, 40,
       {"patches/00005/files/q"}},
      {"repair ignores every failed removal", Pass::Repair, 1, {}, {{rm("dir"), rm("nothing"), put("a", A)}},
       std::nullopt, {{"dir", folder}}, InstallReport{1, 0, 0, 1}, "", "1", {"-"}, {{"a", A}}, 10,
       {"patches/00001/files/a"}},
      {"a default ini put resets the user ini files", Pass::Update, 2, {},
       {{put("VAZavo/Config/DefaultEngine.ini", A)}, {put("b", B)}}, std::nullopt, inis("mine"),
       InstallReport{2, 0, 0, 2}, "", "2", {"-", "1"}, inis(std::nullopt), std::nullopt,
       {"patches/00001/files/VAZavo/Config/DefaultEngine.ini", "patches/00002/files/b"}},
      {"a default ini remove in other case resets too", Pass::Update, 1, {},
       {{rm("vazavo/config/defaultinput.INI")}}, std::nullopt, inis("mine"), InstallReport{0, 0, 0, 1}, "", "1",
       {"-"}, inis(std::nullopt), std::nullopt, {}},
      {"a deeper or a non-default ini does not reset", Pass::Update, 1, {},
       {{put("VAZavo/Config/Default/Sub.ini", A), put("VAZavo/Config/UserEngine.ini", B)}}, std::nullopt,
       inis("mine"), InstallReport{2, 0, 0, 1}, "", "1", {"-"}, inis("mine"), std::nullopt,
       {"patches/00001/files/VAZavo/Config/Default/Sub.ini", "patches/00001/files/VAZavo/Config/UserEngine.ini"}},
      {"a user ini file that cannot be deleted fails after the version", Pass::Update, 1, {},
       {{rm("VAZavo/Config/DefaultGame.ini")}}, std::nullopt,
       merged(inis("mine"), {{"VAZavo/Config/VXEngine.ini", folder}}), std::nullopt, "File", "1", {"-"},
       {{"VAZavo/Config/VXEditor.ini", std::nullopt}, {"VAZavo/Config/VAZavo.ini", "mine"}}, std::nullopt, {}},
      {"the repair never resets ini files", Pass::Repair, 1, {}, {{put("VAZavo/Config/DefaultEngine.ini", A)}},
       std::nullopt, inis("mine"), InstallReport{1, 0, 0, 1}, "", "1", {"-"}, inis("mine"), std::nullopt,
       {"patches/00001/files/VAZavo/Config/DefaultEngine.ini"}},
      {"latest 0: the update writes nothing", Pass::Update, 0, {}, {}, std::nullopt, {}, InstallReport{0, 0, 0, 0},
       "", std::nullopt, {}, {}, 0, {}},
      {"latest 0: the repair writes 0", Pass::Repair, 0, {}, {}, std::nullopt, {}, InstallReport{0, 0, 0, 0}, "",
       "0", {}, {}, 0, {}},
      {"one patch: remove then put ends put", Pass::Update, 1, {}, {{rm("a"), put("a", A)}}, std::nullopt, {},
       InstallReport{1, 0, 0, 1}, "", "1", {"-"}, {{"a", A}}, std::nullopt, {"patches/00001/files/a"}},
      {"one patch: put then remove ends removed", Pass::Update, 1, {}, {{put("a", A), rm("a")}}, std::nullopt,
       {{"a", B}}, InstallReport{0, 1, 0, 1}, "", "1", {"-"}, {{"a", std::nullopt}}, std::nullopt, {}},
      {"one patch: put twice is one job with the second content", Pass::Update, 1, {},
       {{put("a", A), put("b", B), put("a", A2)}}, std::nullopt, {}, InstallReport{2, 0, 0, 1}, "", "1", {"-"},
       {{"a", A2}, {"b", B}}, std::nullopt, {"patches/00001/files/a", "patches/00001/files/b"}},
      // clang-format on
  };
}

// Value-parameterised suite: each Row becomes one instance of Behaves.
class PassRows : public ::testing::TestWithParam<Row> {};

TEST_P(PassRows, Behaves) {
  const Row& row = GetParam();
  orvo::testing::TempDir dir;
  const fs::path root = dir / "install";
  FakePatchSource fake;
  // The realm's list. Its size list may be shorter than its latest version, or empty.
  fake.serve("versions.json", versions_json(row.latest, row.sizes));
  for (std::size_t i = 0; i < row.patches.size(); ++i) {
    const auto v = static_cast<std::uint32_t>(i + 1);
    // A list that names a path twice serves the last put's content.
    fake.serve(proto::patch_manifest_path(v), manifest_json(v, row.patches[i]));
    // Every put's body is served, including one that a later change in the same list overrides.
    // The fetch check below shows which bodies are actually requested.
    for (const auto& change : row.patches[i])
      if (const auto* p = std::get_if<proto::Put>(&change.action))
        fake.serve(proto::patch_file_path(v, change.path), contents().at(p->sha256));
  }
  // Without version_before there is no version file, which the passes treat as a fresh install.
  if (row.version_before) dir.write_file("install/.orvo-version", *row.version_before);
  for (const auto& [path, content] : row.files_before) {
    if (content == folder)
      dir.write_file("install/" + path + "/inside", "x");
    else if (content)
      dir.write_file("install/" + path, *content);
  }
  // Only used as the failure message below, to show whether the root existed before the pass
  // created it.
  const bool had_root = fs::exists(root);

  // The pass reads through Recording, but fake still logs every request, which the fetch check
  // uses.
  Recording source(fake, root);
  ProgressState progress;
  // The capture is opened before the pass so that every Info line the pass logs is collected.
  orvo::testing::LogCapture capture;
  auto r = row.pass == Pass::Update ? update_client(root, source, progress) : verify_and_repair(root, source, progress);
  if (row.report) {
    ASSERT_TRUE(r) << describe_launcher_error(r.error());
    EXPECT_EQ(*r, *row.report);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(kind_of(r.error()), row.error) << describe_launcher_error(r.error());
  }

  // An ahead update stops after versions.json. It touches no progress counter and requests nothing
  // more.
  if (row.error == "Ahead") {
    EXPECT_EQ(std::get<LauncherError::Ahead>(r.error()).installed, 9u);
    EXPECT_EQ(std::get<LauncherError::Ahead>(r.error()).latest, 8u);
    EXPECT_EQ(progress.snapshot(), ProgressSnapshot{});
    EXPECT_EQ(fake.requests().size(), 1u);
  } else {
    // Every other case, including failures, leaves the root in place as a folder and publishes the
    // realm's latest version.
    EXPECT_TRUE(fs::is_directory(root)) << had_root;
    EXPECT_EQ(progress.latest.load(), row.latest);
  }
  if (row.total) {
    EXPECT_EQ(progress.total.load(), *row.total);
    // Only a successful repair must end with done equal to total. An update's total comes from the
    // list sizes and is not matched against done here.
    if (row.report && row.pass == Pass::Repair) {
      EXPECT_EQ(progress.done.load(), *row.total);
    }
  }
  if (row.pass == Pass::Repair && row.report) {
    // A finished repair reports itself at the realm's latest version, even when the install was
    // ahead.
    EXPECT_EQ(progress.current.load(), row.latest);
  }

  const fs::path version = root / ".orvo-version";
  if (row.version_after) {
    EXPECT_EQ(read_all(version), *row.version_after);
  } else {
    EXPECT_FALSE(fs::exists(version));
  }
  EXPECT_EQ(source.seen(), row.version_seen);

  for (const auto& [path, content] : row.files_after) {
    if (content) {
      EXPECT_EQ(read_all(root / path), *content) << path;
    } else {
      // symlink_status counts a dangling link or other entry as present, so "absent" means nothing
      // at all is there.
      EXPECT_FALSE(fs::exists(fs::symlink_status(root / path))) << path;
    }
  }

  // Only body requests (files or deltas) are compared. They are sorted because parallel downloads
  // arrive in no fixed order.
  std::vector<std::string> file_requests;
  for (const auto& q : fake.requests())
    if (q.path.find("/files/") != std::string::npos || q.path.find("/deltas/") != std::string::npos)
      file_requests.push_back(q.path);
  std::sort(file_requests.begin(), file_requests.end());
  auto expected = row.file_requests;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(file_requests, expected);

  // The update logs each patch it starts; the repair logs nothing of its own.
  std::size_t applying = 0;
  for (const auto& m : capture.messages(log::Level::Info, "orvo_launcher::install"))
    if (m.starts_with("applying patch ")) ++applying;
  // The count is asserted only for the repair. For an update it is collected but not checked here.
  if (row.pass == Pass::Repair) {
    EXPECT_EQ(applying, 0u);
  }
}

// ValuesIn expands rows() into instances. RowName is passed as the name generator for each
// instance.
INSTANTIATE_TEST_SUITE_P(Table, PassRows, ::testing::ValuesIn(rows()), orvo::testing::RowName{});

// The player reads why the folder failed, not only which one.
TEST(UpdateClient, AFileWhereAFolderMustGoIsNamedAsSuchInTheSentence) {
  // A plain file sits at install/d, where the put of d/b needs a folder.
  orvo::testing::TempDir dir;
  FakePatchSource fake;
  fake.serve("versions.json", versions_json(1, {}));
  fake.serve(proto::patch_manifest_path(1), manifest_json(1, {put("d/b", B)}));
  fake.serve(proto::patch_file_path(1, "d/b"), B);
  dir.write_file("install/d", "a file, not a folder");
  ProgressState progress;
  const auto r = update_client(dir / "install", fake, progress);
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<LauncherError::File>(r.error())) << describe_launcher_error(r.error());
  // The message must give the blocking path and the reason it failed.
  EXPECT_EQ(friendly_message(r.error()),
            "A file could not be written: " + path_text(dir / "install/d") + " (it is a file, not a folder).");
}

// Patch 1 counts all three changes even though "a" is put and then removed. Patch 2's default-ini
// removal deletes the one existing user ini, and the log says so.
TEST(UpdateClient, LogsEachPatchWithItsChangeCount) {
  orvo::testing::TempDir dir;
  FakePatchSource fake;
  fake.serve("versions.json", versions_json(2, {}));
  fake.serve(proto::patch_manifest_path(1), manifest_json(1, {put("a", A), rm("a"), rm("b")}));
  fake.serve(proto::patch_manifest_path(2), manifest_json(2, {rm("VAZavo/Config/Default.ini")}));
  // Only one of the five user ini files exists, so only one removal line is expected.
  dir.write_file("VAZavo/Config/VXInput.ini", "mine");
  ProgressState progress;
  orvo::testing::LogCapture capture;
  ASSERT_TRUE(update_client(dir.path(), fake, progress));
  EXPECT_EQ(capture.messages(log::Level::Info, "orvo_launcher::install"),
            (std::vector<std::string>{"applying patch 1 (3 change(s))", "applying patch 2 (1 change(s))",
                                      path_text(dir / "VAZavo/Config/VXInput.ini") +
                                          ": removed, the game makes it again from its new defaults"}));
}

// Runs a repair while every file download is held, to see which eight files it starts first.
TEST(VerifyAndRepair, StartsFilesInByteOrderOfTheirPaths) {
  orvo::testing::TempDir dir;
  FakePatchSource lists, files;
  // Mixes case, digits, punctuation and non-ASCII bytes, so that byte order differs from any
  // locale or case-folded order.
  const std::vector<std::string> paths{"b", "a", "Z", "é", "a/b", "A", "_", "ab",
                                       "B", "c", "Y", "0", "~",   "z", "ä", "AB"};
  std::vector<proto::Change> changes;
  for (const auto& p : paths) {
    // "a" is renamed to "aa" because "a/b" needs "a" to be a folder.
    changes.push_back(put(p == "a" ? "aa" : p, "x" + p));
    files.serve(proto::patch_file_path(1, changes.back().path), "x" + p);
  }
  lists.serve("versions.json", versions_json(1, {}));
  lists.serve(proto::patch_manifest_path(1), manifest_json(1, changes));
  // Sends file requests to a source that can be held and list requests to one that is not, so the
  // lists still load while the files wait.
  class Split : public PatchSource {
   public:
    Split(const FakePatchSource& l, const FakePatchSource& f) : l_(l), f_(f) {}
    Result<Download> download(std::string_view path, std::uint64_t offset) const override {
      return path.find("/files/") != std::string_view::npos ? f_.download(path, offset) : l_.download(path, offset);
    }
    const FakePatchSource& l_;
    const FakePatchSource& f_;
  } source(lists, files);
  // From here on, each file request blocks until release(), so the requests seen next are those
  // started before any file finished.
  files.hold();
  ProgressState progress;
  // Given a value so it can be assigned from the thread. It is read only after join().
  Result<InstallReport> r = InstallReport{};
  std::jthread pass([&] { r = verify_and_repair(dir.path(), source, progress); });
  // Waits until eight file requests are blocked, then records which files they name.
  files.wait_for_requests(8);
  std::vector<std::string> first;
  for (const auto& q : files.requests()) first.push_back(q.path.substr(std::string("patches/00001/files/").size()));
  files.release();
  pass.join();
  ASSERT_TRUE(r);
  // Sorted because concurrent starts arrive in any order; only the set of the first eight is
  // asserted.
  std::sort(first.begin(), first.end());
  // In byte order: 0 A AB B Y Z _ a/b aa ab b c z ~ ä é, in eight runs of
  // two: the first eight files started are the first of each run.
  EXPECT_EQ(first, (std::vector<std::string>{"0", "AB", "Y", "_", "aa", "b", "z", "ä"}));
  EXPECT_EQ(r->files_put, 16u);
}

// What is planted at the version file's side file, at a download's side
// file or at an installed file (a link to a file outside, a FIFO) never
// takes a write: the update ends with regular files of the right bytes.
TEST(Passes, NeverWriteThroughWhatIsPlantedInTheInstall) {
  // Runs the whole case once with symbolic links and once with FIFOs planted at the same names.
  for (const orvo::testing::Planted kind : {orvo::testing::Planted::Link, orvo::testing::Planted::Fifo}) {
    SCOPED_TRACE(orvo::testing::planted_name(kind));
    orvo::testing::TempDir dir, outside_dir;
    const fs::path root = dir / "install";
    const std::string a = pattern(3000, 51), b = pattern(4000, 52);
    // The outside files look like the start of the downloads, so a followed
    // link would be resumed into.
    const fs::path victim_side = outside_dir.write_file("side", a.substr(0, 1000));
    const fs::path victim_version = outside_dir.write_file("version", "7");
    const fs::path victim_file = outside_dir.write_file("file", "outside bytes");
    ASSERT_TRUE(orvo::testing::plant(kind, root / "a.bin.orvo-download", victim_side));
    ASSERT_TRUE(orvo::testing::plant(kind, root / ".orvo-version.new", victim_version));
    // A file inside the install is replaced only by a link. The FIFO run plants only the two side
    // files.
    if (kind == orvo::testing::Planted::Link) {
      ASSERT_TRUE(orvo::testing::plant(kind, root / "sub/b.bin", victim_file));
    }
    FakePatchSource fake;
    // The size list holds the single patch's total bytes.
    fake.serve("versions.json", versions_json(1, {a.size() + b.size()}));
    fake.serve(proto::patch_manifest_path(1), manifest_json(1, {put_change("a.bin", a), put_change("sub/b.bin", b)}));
    fake.serve(proto::patch_file_path(1, "a.bin"), a);
    fake.serve(proto::patch_file_path(1, "sub/b.bin"), b);
    ProgressState progress;
    auto r = update_client(root, fake, progress);
    ASSERT_TRUE(r) << describe_launcher_error(r.error());
    EXPECT_EQ(read_all(victim_side), a.substr(0, 1000));
    EXPECT_EQ(read_all(victim_version), "7");
    EXPECT_EQ(read_all(victim_file), "outside bytes");
    // The victims must be neither changed in content nor made executable.
    for (const fs::path& victim : {victim_side, victim_version, victim_file})
      EXPECT_FALSE(orvo::testing::is_executable(victim));
    for (const auto& [path, content] :
         {std::pair<std::string, std::string>{"a.bin", a}, {"sub/b.bin", b}, {".orvo-version", "1"}}) {
      // The installed entries must be regular files, not the planted links or FIFOs, and must hold
      // the served bytes.
      EXPECT_TRUE(orvo::testing::is_plain_regular_file(root / path)) << path;
      EXPECT_EQ(read_all(root / path), content) << path;
    }
    // The planted side files are gone after the pass.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "a.bin.orvo-download")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".orvo-version.new")));
    // The download's side was planted: nothing resumed from outside.
    for (const auto& q : fake.requests()) EXPECT_EQ(q.offset, 0u) << q.path;
  }
}

// Every entry of the folder, files and folders, as paths relative to it.
std::vector<std::string> folder_entries(const fs::path& root) {
  // Used to prove that a pass added or left nothing beyond the listed entries.
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    out.push_back(entry.path().lexically_relative(root).generic_string());
  // Sorted, since directory iteration order is not fixed.
  std::sort(out.begin(), out.end());
  return out;
}

// While another launcher holds the folder, a pass reads and writes nothing
// in it (the realm's versions are all it asks for) and says who is busy.
TEST(Passes, WaitForNoOneAndTouchNothingWhileAnotherLauncherInstalls) {
  for (const Pass pass : {Pass::Update, Pass::Repair}) {
    SCOPED_TRACE(pass == Pass::Update ? "update" : "repair");
    orvo::testing::TempDir dir;
    const fs::path root = dir / "install";
    // An install at version 1 with a file that patch 2 would remove, so any change made by the
    // pass would show.
    dir.write_file("install/.orvo-version", "1");
    dir.write_file("install/a", "old");
    FakePatchSource fake;
    fake.serve("versions.json", versions_json(2, {}));
    fake.serve(proto::patch_manifest_path(1), manifest_json(1, {put("a", A)}));
    fake.serve(proto::patch_manifest_path(2), manifest_json(2, {put("b", B), rm("a")}));
    fake.serve(proto::patch_file_path(1, "a"), A);
    fake.serve(proto::patch_file_path(2, "b"), B);
    // Takes the folder's lock for the whole check. Its lock file is the .orvo-lock entry seen
    // below.
    auto holder = orvo::testing::LockHolder::start(root);
    ASSERT_TRUE(holder) << holder.error();

    ProgressState progress;
    auto r = pass == Pass::Update ? update_client(root, fake, progress) : verify_and_repair(root, fake, progress);
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<LauncherError::Locked>(r.error())) << describe_launcher_error(r.error());
    EXPECT_EQ(std::get<LauncherError::Locked>(r.error()).folder, root);
    // Only versions.json is requested, at offset 0: no patch list and no file.
    EXPECT_EQ(fake.requests(), (std::vector<orvo::testing::PatchRequest>{{"versions.json", 0}}));
    EXPECT_EQ(folder_entries(root), (std::vector<std::string>{".orvo-lock", ".orvo-version", "a"}));
    EXPECT_EQ(read_all(root / "a"), "old");
    EXPECT_EQ(read_installed_version(root), 1u);

    // Once it is done, the same pass runs.
    EXPECT_EQ((*holder)->release(), 0);
    // The same progress object is reused; only the version the second run reaches is checked.
    auto again = pass == Pass::Update ? update_client(root, fake, progress) : verify_and_repair(root, fake, progress);
    ASSERT_TRUE(again) << describe_launcher_error(again.error());
    EXPECT_EQ(read_installed_version(root), 2u);
  }
}

// An update with nothing to do takes no lock: while another launcher holds
// the folder, an install at the realm's version (or past it) is reported as
// it is, not as busy.
TEST(Passes, AnUpdateWithNothingToDoNeedsNoLock) {
  // Installed 2 equals the realm's latest and installed 3 is past it; both return before any lock
  // is needed.
  for (const std::uint32_t installed : {2u, 3u}) {
    SCOPED_TRACE(installed);
    orvo::testing::TempDir dir;
    const fs::path root = dir / "install";
    dir.write_file("install/.orvo-version", std::to_string(installed));
    FakePatchSource fake;
    fake.serve("versions.json", versions_json(2, {}));
    auto holder = orvo::testing::LockHolder::start(root);
    ASSERT_TRUE(holder) << holder.error();
    ProgressState progress;
    auto r = update_client(root, fake, progress);
    if (installed == 2) {
      ASSERT_TRUE(r) << describe_launcher_error(r.error());
      // Nothing to do: no puts, no removes, from 2 to 2.
      EXPECT_EQ(*r, (InstallReport{0, 0, 2, 2}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(std::holds_alternative<LauncherError::Ahead>(r.error())) << describe_launcher_error(r.error());
    }
    EXPECT_EQ(fake.requests(), (std::vector<orvo::testing::PatchRequest>{{"versions.json", 0}}));
    // The holder's .orvo-lock stays, and nothing else is added.
    EXPECT_EQ(folder_entries(root), (std::vector<std::string>{".orvo-lock", ".orvo-version"}));
    EXPECT_EQ((*holder)->release(), 0);
  }
}

// The lock file is the install's own: a lock file left by a killed launcher
// is neither a file of the game nor one to remove, and a list that names it
// is not followed. After the pass the folder holds the game and its version.
TEST(Passes, LeaveTheLockFileToTheLock) {
  // A killed holder leaves its lock file behind. Both passes must still run, and must neither
  // download nor remove that file.
  for (const Pass pass : {Pass::Update, Pass::Repair}) {
    SCOPED_TRACE(pass == Pass::Update ? "update" : "repair");
    orvo::testing::TempDir dir;
    const fs::path root = dir / "install";
    {
      // Scoped so that the helper object is gone before the pass runs, leaving only its file.
      auto killed = orvo::testing::LockHolder::start(root);
      ASSERT_TRUE(killed) << killed.error();
      (*killed)->kill();
    }
    ASSERT_TRUE(fs::is_regular_file(root / ".orvo-lock"));
    FakePatchSource fake;
    fake.serve("versions.json", versions_json(2, {}));
    // Patch 1 puts .orvo-lock and patch 2 removes it. Both changes are left out of the report, {2,
    // 0, 0, 2}, which counts only a and d/b.
    fake.serve(proto::patch_manifest_path(1), manifest_json(1, {put("a", A), put(".orvo-lock", Q)}));
    fake.serve(proto::patch_manifest_path(2), manifest_json(2, {rm(".orvo-lock"), put("d/b", B)}));
    fake.serve(proto::patch_file_path(1, "a"), A);
    fake.serve(proto::patch_file_path(1, ".orvo-lock"), Q);
    fake.serve(proto::patch_file_path(2, "d/b"), B);

    ProgressState progress;
    orvo::testing::LogCapture capture;
    auto r = pass == Pass::Update ? update_client(root, fake, progress) : verify_and_repair(root, fake, progress);
    ASSERT_TRUE(r) << describe_launcher_error(r.error());
    EXPECT_EQ(*r, (InstallReport{2, 0, 0, 2}));
    // No request may name .orvo-lock, so its body is never fetched.
    for (const auto& q : fake.requests()) EXPECT_EQ(q.path.find(".orvo-lock"), std::string::npos) << q.path;
    // The leftover lock file is gone once the pass ends, and .orvo-version holds the position
    // reached.
    EXPECT_EQ(folder_entries(root), (std::vector<std::string>{".orvo-version", "a", "d", "d/b"}));
    // One warning is logged per patch that names the lock file.
    EXPECT_EQ(capture.messages(log::Level::Warn, "orvo_launcher::install"),
              (std::vector<std::string>{"patch 1 names .orvo-lock, the install folder's lock: left alone",
                                        "patch 2 names .orvo-lock, the install folder's lock: left alone"}));
    // The lock is free again for the next pass.
    EXPECT_TRUE(FolderLock::take(root).has_value());
  }
}

// In these rows a default file must sit directly under VAZavo/Config, start with Default, and end
// in .ini. Case is folded only for ASCII letters.
TEST(IsDefaultIniPath, Table) {
  const std::vector<std::pair<std::string, bool>> rows{
      {"VAZavo/Config/Default.ini", true},
      {"vazavo/config/defaultX.INI", true},
      {"VAZavo/Config/DefaultEngine.ini", true},
      {"VAZavo/Config/Default/Sub.ini", false},
      {"VAZavo/Config/UserEngine.ini", false},
      {"VAZavo/Config/DefaultÉngine.ini", true},  // other bytes unchanged, still a default file
      {"VAZAVO/CONFIG/DEFAULTÉ.INI", true},
      {"VAZavo/Config/Defaul.ini", false},  // 24 bytes
      {"VAZavo/Config/Default.in", false},
      {"VAZavo/Config/Default.ini/x.ini", false},
      {"VAZavo/Config/ÐefaultEngine.ini", false},  // a non-ASCII capital is not folded
      {"Other/VAZavo/Config/Default.ini", false},
  };
  // A failure prints the path, so the row that failed can be seen.
  for (const auto& [path, expected] : rows) EXPECT_EQ(is_default_ini_path(path), expected) << path;
}

}  // namespace
}  // namespace orvo::launcher
