// The install folder's refusals and its bytes: texts the launcher cannot
// take as a folder, folders its UTF-8 settings cannot keep, and a launcher
// whose own folder's name is not UTF-8 text, installing for real.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "dev_realm_fixture.h"
#include "orvo/base/read_file.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/test/log_capture.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/settings/settings_writer.h"

namespace orvo::window::testing {
namespace folder_rules {
namespace {

namespace fs = std::filesystem;
using window::BusyState;
using window::InputId;
using window::LauncherPage;
using window::MessageKind;

// Bytes that are no UTF-8 text, as a folder name of another encoding has.
const std::string latin1_name = "nonutf8-\xe9\xff";

// Every path below `root` whose name holds U+FFFD: a name rewritten.
std::vector<fs::path> rewritten_names(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().native().find("\xEF\xBF\xBD") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

class FolderRules : public LauncherTest {
 public:
  // Types `text` on the settings page and leaves the field the way `how`
  // says; false when the settle was refused.
  void type_and_settle(const std::string& text, const std::string& how) {
    h.inputs.set_focus(InputId::InstallLocation);
    h.inputs.type(InputId::InstallLocation, text);
    if (how == "enter") h.inputs.press_enter(InputId::InstallLocation);
    if (how == "blur") h.inputs.set_focus(InputId::SignInAccount);
    if (how == "leave") h.launcher().click(element_id::home);
    if (how == "go") h.launcher().click(element_id::go);
  }
};

// A text the launcher cannot take leaves the folder in use in place, says
// why on the message line, and makes no folder, however the field is left.
TEST_F(FolderRules, ARefusedTextKeepsTheFolderInUseAndSaysWhy) {
  window::JobSetup setup = short_setup(h);
  setup.home_folder = h.dir.path() / "home";
  make_with(setup, std::nullopt);
  state().versions = proto::Versions{2, {}};
  state().session = window::HeldSession{session_of("tok"), h.clock.steady_now()};
  h.dir.write_file("have/~old/notes.txt", "mine");
  const fs::path own = h.dir.path();
  struct Row {
    std::string typed;
    std::string says;  // a part of the sentence
    fs::path never_made;
  };
  const std::vector<Row> rows{
      {"~hero/abc", "\"~hero\" stands for a user's home folder only in a shell: type the whole path", own / "~hero"},
      {"~hero", "type the whole path of the folder", own / "~hero"},
      {" ~root/games", "\"~root\"", own / "~root"},
      {"games/~new/x", "makes no folder whose name begins with \"~\"", own / "games"},
      {"games/~", "makes no folder whose name begins with", own / "games"},
      {launcher::path_text(own / latin1_name), "which stands for letters the launcher cannot show",
       own / "nonutf8-\uFFFD\uFFFD"},
  };
  for (const std::string how : {"enter", "blur", "leave", "go"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.typed + " by " + how);
      h.launcher().click(element_id::settings);
      ASSERT_EQ(state().page, LauncherPage::SettingsPage);
      const fs::path before = h.access().install_folder();
      const std::string saved_before = state().settings.folder;
      const auto saves = h.services.saves.size();
      type_and_settle(row.typed, how);
      EXPECT_EQ(h.access().install_folder(), before);
      EXPECT_EQ(h.inputs.text(InputId::InstallLocation), launcher::path_text(before));
      EXPECT_EQ(state().message_kind, MessageKind::Failure);
      EXPECT_NE(state().message_text.find(row.says), std::string::npos) << state().message_text;
      EXPECT_EQ(state().busy, BusyState::Idle);  // go installs nothing where it was not meant
      for (std::size_t i = saves; i < h.services.saves.size(); ++i) {
        EXPECT_EQ(h.services.saves[i].folder, saved_before);
      }
      EXPECT_FALSE(fs::exists(row.never_made));
      h.launcher().click(element_id::home);
    }
  }
  // A folder of that name that is there already is no folder made, and a
  // folder taken clears the refusal.
  h.launcher().click(element_id::settings);
  type_and_settle("have/~old", "enter");
  EXPECT_EQ(h.access().install_folder(), own / "have" / "~old" / "Orvo");
  EXPECT_EQ(state().message_text, "");
  EXPECT_TRUE(rewritten_names(own).empty());
}

TEST_F(FolderRules, AHomeWhoseNameIsNotTextIsNoHomeForTheSettings) {
  window::JobSetup setup = short_setup(h);
  setup.home_folder = h.dir.path() / ("home-" + latin1_name);
  fs::create_directories(setup.home_folder);
  make_with(setup, std::nullopt);
  const fs::path before = h.access().install_folder();
  for (const std::string typed : {"~", "~/games"}) {
    SCOPED_TRACE(typed);
    type_and_settle(typed, "enter");
    EXPECT_EQ(h.access().install_folder(), before);
    EXPECT_EQ(state().message_kind, MessageKind::Failure);
    EXPECT_NE(state().message_text.find("Your home folder's name (" + launcher::path_text(setup.home_folder) +
                                        ") is not UTF-8 text"),
              std::string::npos)
        << state().message_text;
  }
  EXPECT_TRUE(rewritten_names(h.dir.path()).empty());
  EXPECT_FALSE(fs::exists(setup.home_folder / "games"));
}

// A launcher in a folder whose name is not UTF-8 text, with the real
// settings file beside it, installing from the development realm.
class NonUtf8Launcher : public FolderRules {
 public:
  void SetUp() override {
    own = h.dir.path() / latin1_name / "bin";
    fs::create_directories(own);
    std::optional<StartedDevRealm> started;
    ASSERT_NO_FATAL_FAILURE(start_dev_realm(h, started));
    realm = std::move(started->realm);
    window::JobSetup setup = started->setup;
    setup.settings_folder = own;
    h.services.writer = window::settings_file_writer(own);
    make_with(setup, std::move(started->config), dev_realm_check);
    state().session = window::HeldSession{session_of("tok"), h.clock.steady_now()};
    state().page = LauncherPage::Home;
  }
  std::string saved_file() {
    h.services.writer->flush(std::chrono::seconds(10));
    auto bytes = base::read_file(own / "OrvoLauncher.json");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
  }

  fs::path own;
  std::unique_ptr<dev_realm::DevRealm> realm;
};

TEST_F(NonUtf8Launcher, InstallsInItsOwnOrvoFolderByteForByte) {
  const fs::path orvo = own / "Orvo";
  EXPECT_EQ(h.access().default_install_folder().native(), orvo.native());
  EXPECT_EQ(h.access().install_folder().native(), orvo.native());
  // Shown with replacement characters, and only shown.
  EXPECT_EQ(h.inputs.text(InputId::InstallLocation), launcher::path_text(orvo));
  EXPECT_NE(h.inputs.text(InputId::InstallLocation).find("\uFFFD\uFFFD"), std::string::npos);
  h.launcher().click(element_id::settings);
  h.inputs.set_focus(InputId::InstallLocation);
  h.inputs.press_enter(InputId::InstallLocation);
  h.inputs.set_focus(InputId::SignInAccount);
  h.launcher().click(element_id::home);
  h.launcher().on_quit();
  EXPECT_EQ(h.access().install_folder().native(), orvo.native());
  EXPECT_EQ(state().message_text, "");

  h.launcher().click(element_id::go);
  EXPECT_EQ(state().busy, BusyState::Installing);
  h.settle();
  EXPECT_EQ(state().message_text, "Version 2: ready to play.");
  EXPECT_TRUE(fs::exists(orvo / "Binaries" / "Orvo.exe"));
  EXPECT_EQ(launcher::read_installed_version(orvo), 2u);
  EXPECT_TRUE(rewritten_names(h.dir.path()).empty());
  EXPECT_NE(saved_file().find("\"folder\": \"\""), std::string::npos) << saved_file();

  // Typed again, the default folder by its relative name stays the default.
  h.launcher().click(element_id::settings);
  type_and_settle("Orvo", "enter");
  EXPECT_EQ(h.access().install_folder().native(), orvo.native());
  EXPECT_NE(state().message_kind, MessageKind::Failure) << state().message_text;
}

TEST_F(NonUtf8Launcher, AFolderTheSettingsCannotKeepIsRefused) {
  const fs::path orvo = own / "Orvo";
  h.launcher().click(element_id::settings);
  const std::string says =
      "this folder's name is not UTF-8 text, and the launcher's settings "
      "(OrvoLauncher.json) can keep only UTF-8 text";
  // Typed: a relative name lies in the launcher's own folder.
  type_and_settle("games", "enter");
  EXPECT_NE(state().message_text.find(launcher::path_text(own / "games") + ": " + says), std::string::npos)
      << state().message_text;
  // Picked: the picker knew the folder only by a rewritten name, or gave its bytes.
  h.dir.write_file(latin1_name + "/bin/mine/notes.txt", "mine");
  const fs::path shown(launcher::path_text(own / "mine"));
  for (const window::FolderPick& pick : {window::FolderPick{shown, true}, window::FolderPick{own / "mine", false}}) {
    SCOPED_TRACE(pick.name_lost);
    state().message_text.clear();
    h.launcher().click(element_id::browse);
    ASSERT_TRUE(h.services.answer_folder(pick));
    EXPECT_EQ(state().message_kind, MessageKind::Failure);
    EXPECT_NE(state().message_text.find(says), std::string::npos) << state().message_text;
  }
  // The picker opened where the game is, by its bytes.
  ASSERT_FALSE(h.services.picker_starts.empty());
  EXPECT_EQ(h.services.picker_starts.back().native(), orvo.native());
  EXPECT_EQ(h.access().install_folder().native(), orvo.native());
  h.launcher().click(element_id::home);
  h.launcher().click(element_id::go);
  h.settle();
  EXPECT_TRUE(fs::exists(orvo / "Binaries" / "Orvo.exe"));
  EXPECT_FALSE(fs::exists(own / "games"));
  EXPECT_FALSE(fs::exists(own / "mine" / "Orvo"));
  EXPECT_TRUE(rewritten_names(h.dir.path()).empty());
  EXPECT_NE(saved_file().find("\"folder\": \"\""), std::string::npos) << saved_file();
}

// What an older launcher saved for it: the rewritten name stands for no
// folder the player chose, and the default is the folder it was made from.
TEST_F(FolderRules, ASavedRewrittenNameGivesTheDefault) {
  h.services.settings.folder = launcher::path_text(h.dir.path() / latin1_name / "Orvo");
  const orvo::testing::LogCapture log;
  make();
  EXPECT_EQ(h.access().install_folder(), h.access().default_install_folder());
  EXPECT_EQ(state().settings.folder, "");
  EXPECT_EQ(log.count(log::Level::Warn, "OrvoLauncher::launcher"), 1u);
}

// A folder whose name really holds U+FFFD (valid UTF-8, read back the same)
// is judged alike at start, typed and picked: there, it is the folder meant
// and kept; not there, the name may stand for bytes it could not show.
TEST_F(FolderRules, AFolderThatReallyHoldsTheReplacementCharacterIsKept) {
  const fs::path real = h.dir.path() / "Spiele \uFFFD Orvo";
  fs::create_directories(real);
  const fs::path inside_missing = real / "new" / "place";
  struct Row {
    std::string name;
    fs::path folder;  // saved, typed and picked
  };
  for (const Row& row : {Row{"the folder itself", real}, Row{"a folder to make inside it", inside_missing}}) {
    SCOPED_TRACE(row.name);
    h.services.settings.folder = launcher::path_text(row.folder);
    const orvo::testing::LogCapture log;
    make();
    EXPECT_EQ(h.access().install_folder(), row.folder);
    EXPECT_EQ(state().settings.folder, launcher::path_text(row.folder));
    EXPECT_EQ(log.count(log::Level::Warn, "OrvoLauncher::launcher"), 0u);

    // Typed: another folder first, then this one.
    h.launcher().click(element_id::settings);
    type_and_settle(launcher::path_text(h.dir.path() / "elsewhere"), "enter");
    type_and_settle(launcher::path_text(row.folder), "enter");
    EXPECT_EQ(h.access().install_folder(), row.folder);
    EXPECT_NE(state().message_kind, MessageKind::Failure) << state().message_text;
    EXPECT_EQ(h.services.saves.back().folder, launcher::path_text(row.folder));

    // Picked (only a folder that is there can be).
    type_and_settle(launcher::path_text(h.dir.path() / "elsewhere"), "enter");
    h.launcher().click(element_id::browse);
    ASSERT_TRUE(h.services.answer_folder(window::FolderPick{real, false}));
    EXPECT_EQ(h.access().install_folder(), real);
    EXPECT_NE(state().message_kind, MessageKind::Failure) << state().message_text;
    EXPECT_EQ(h.services.saves.back().folder, launcher::path_text(real));
    h.destroy();
    h.executor.discard_all();
    h.poster->drain();
  }
  // The same name not there: refused as typed, the default at start.
  h.services.settings.folder = launcher::path_text(h.dir.path() / "Gone \uFFFD" / "Orvo");
  const orvo::testing::LogCapture log;
  make();
  EXPECT_EQ(h.access().install_folder(), h.access().default_install_folder());
  EXPECT_EQ(log.count(log::Level::Warn, "OrvoLauncher::launcher"), 1u);
  h.launcher().click(element_id::settings);
  type_and_settle(launcher::path_text(h.dir.path() / "Gone \uFFFD"), "enter");
  EXPECT_EQ(state().message_kind, MessageKind::Failure);
  EXPECT_NE(state().message_text.find("type the name without it"), std::string::npos) << state().message_text;
  EXPECT_FALSE(fs::exists(h.dir.path() / "Gone \uFFFD"));
}

}  // namespace
}  // namespace folder_rules
}  // namespace orvo::window::testing
