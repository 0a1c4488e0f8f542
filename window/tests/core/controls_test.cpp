// The controls on the Harness: guards, Tab, the validity marks, the form's
// settings and the install folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core_fixture.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/typed_folder.h"

namespace orvo::window::testing {
namespace {

using window::BusyState;
using window::FieldState;
using window::LauncherPage;
using window::MessageKind;

class Controls : public LauncherTest {
 public:
  // Ends a row's Launcher and drops what it left queued.
  void end_row() {
    h.destroy();
    h.executor.discard_all();
    h.poster->drain();
  }
};

struct GuardRow {
  std::string name;
  std::string id;  // empty: a click on the card of `realm`
  BusyState busy;
  LauncherPage page;
  std::function<void(Controls&)> arrange;  // may be empty
  std::function<void(Controls&)> expect;
  bool redraws;
  std::int32_t realm = 0;
};

TEST_F(Controls, GuardsHoldForClicksAndKeysAlike) {
  const std::vector<GuardRow> rows{
      // clang-format off
      {"to-sign-up while installing", element_id::to_sign_up, BusyState::Installing, LauncherPage::SignIn, {},
       [](Controls& t) { EXPECT_EQ(t.state().page, LauncherPage::SignIn); EXPECT_EQ(t.state().message_text, "old"); },
       false},
      {"to-sign-up while checking", element_id::to_sign_up, BusyState::Checking, LauncherPage::SignIn, {},
       [](Controls& t) { EXPECT_EQ(t.state().page, LauncherPage::SignUp); EXPECT_EQ(t.state().message_text, ""); },
       true},
      {"sign-out while checking", element_id::sign_out, BusyState::Checking, LauncherPage::Home, {},
       [](Controls& t) { EXPECT_EQ(t.state().page, LauncherPage::Home); }, false},
      {"check-updates while checking", element_id::check_updates, BusyState::Checking, LauncherPage::Home, {},
       [](Controls& t) { EXPECT_FALSE(t.state().check_requested); }, false},
      {"check-updates while idle", element_id::check_updates, BusyState::Idle, LauncherPage::Home, {},
       [](Controls& t) {
         EXPECT_TRUE(t.state().check_requested);
         EXPECT_EQ(t.state().busy, BusyState::Checking);
       },
       true},
      {"repair without versions", element_id::repair, BusyState::Idle, LauncherPage::SettingsPage,
       [](Controls& t) { t.state().versions.reset(); },
       [](Controls& t) { EXPECT_EQ(t.state().busy, BusyState::Idle); }, false},
      {"settings while playing", element_id::settings, BusyState::Playing, LauncherPage::Home, {},
       [](Controls& t) {
         EXPECT_EQ(t.state().page, LauncherPage::SettingsPage);
         EXPECT_EQ(t.state().message_text, "");
       },
       true},
      {"code-to-sign-in while the code step runs", element_id::code_to_sign_in, BusyState::Account,
       LauncherPage::TwoFactorSignIn,
       [](Controls& t) { t.state().two_factor = launcher::TwoFactorChallenge{"ann", "c", {}, false}; },
       [](Controls& t) {
         EXPECT_FALSE(t.state().two_factor);
         EXPECT_EQ(t.state().page, LauncherPage::TwoFactorSignIn);
       },
       true},
      {"reset-to-sign-in while the request runs", element_id::reset_to_sign_in, BusyState::Account, LauncherPage::Reset,
       [](Controls& t) { t.state().code_sent = true; },
       [](Controls& t) {
         EXPECT_FALSE(t.state().code_sent);
         EXPECT_EQ(t.state().page, LauncherPage::Reset);
       },
       true},
      {"send-code on the two-factor page without a challenge", element_id::send_code, BusyState::Idle,
       LauncherPage::TwoFactorSignIn, {},
       [](Controls& t) { EXPECT_EQ(t.state().page, LauncherPage::SignIn); }, true},
      {"send-code on the reset page", element_id::send_code, BusyState::Idle, LauncherPage::Reset,
       [](Controls& t) { t.h.inputs.set_text(window::InputId::ResetEmail, "no-at"); },
       [](Controls& t) { EXPECT_EQ(t.state().message_text, "The email of your account, please."); }, true},
      {"send-code on the home page", element_id::send_code, BusyState::Idle, LauncherPage::Home, {},
       [](Controls& t) { EXPECT_EQ(t.state().message_text, "old"); }, false},
      {"realm 7 during an install with a failure", "", BusyState::Installing, LauncherPage::Home,
       [](Controls& t) { t.state().message_kind = MessageKind::Failure; },
       [](Controls& t) {
         EXPECT_EQ(t.state().settings.realm, 7);
         ASSERT_FALSE(t.h.services.saves.empty());
         EXPECT_EQ(t.h.services.saves.back().realm, 7);
         EXPECT_EQ(t.state().message_text, "old");
       },
       true, 7},
      {"realm -2 when idle", "", BusyState::Idle, LauncherPage::Home, {},
       [](Controls& t) {
         EXPECT_EQ(t.state().settings.realm, -2);
         EXPECT_EQ(t.state().message_text, "");
       },
       true, -2},
      // clang-format on
  };
  for (const GuardRow& row : rows) {
    SCOPED_TRACE(row.name);
    make();  // a fresh Launcher each row, on the fixture's doubles
    state().busy = row.busy;
    state().page = row.page;
    state().message_text = "old";
    if (row.arrange) row.arrange(*this);
    const auto before = h.access().redraw_requests();
    if (row.id.empty()) {
      h.launcher().click_realm(row.realm);
    } else {
      h.launcher().click(row.id);
    }
    row.expect(*this);
    EXPECT_EQ(h.access().redraw_requests() > before, row.redraws);
    end_row();
  }
}

// The view hands click every id of element_ids.h: each reaches a branch.
TEST_F(Controls, EveryClickableIdIsOneClickKnows) {
  for (const std::string_view id : element_id::clickable) {
    SCOPED_TRACE(id);
    make();
    const orvo::testing::LogCapture log;
    h.launcher().click(id);
    EXPECT_EQ(log.count(log::Level::Warn, "OrvoLauncher::launcher"), 0u);
    end_row();
  }
}

// An id no branch knows (a card's id among them: a card's click is
// click_realm) changes nothing and leaves one WARN naming it.
TEST_F(Controls, AnIdClickDoesNotKnowChangesNothingAndWarns) {
  for (const std::string& id : {std::string("nothing-here"), std::string("realm-x"), element_id::realm_card(7)}) {
    SCOPED_TRACE(id);
    make();
    state().message_text = "old";
    const auto before = h.access().redraw_requests();
    const orvo::testing::LogCapture log;
    h.launcher().click(id);
    EXPECT_FALSE(state().settings.realm);
    EXPECT_EQ(state().page, LauncherPage::SignIn);
    EXPECT_EQ(state().message_text, "old");
    EXPECT_EQ(h.access().redraw_requests(), before);
    EXPECT_EQ(log.messages(log::Level::Warn, "OrvoLauncher::launcher"),
              std::vector<std::string>{"a click on an element the launcher does not know: \"" + id + "\""});
    end_row();
  }
}

TEST_F(Controls, MinimizeAndCloseGoToTheServices) {
  make();
  h.launcher().click(element_id::minimize);
  h.launcher().click(element_id::close);
  EXPECT_EQ(h.services.minimizes, 1);
  EXPECT_EQ(h.services.quits, 1);
}

TEST_F(Controls, TabWalksThePageAndIsAlwaysSwallowed) {
  using window::InputId;
  make();
  auto& launcher = h.launcher();
  state().page = LauncherPage::SignUp;
  h.inputs.set_focus(InputId::PasswordAgain);
  launcher.focus_next_input(false);
  EXPECT_EQ(h.inputs.focused(), InputId::SignUpAccount);
  launcher.focus_next_input(true);
  EXPECT_EQ(h.inputs.focused(), InputId::PasswordAgain);

  state().page = LauncherPage::Reset;
  h.inputs.set_focus(InputId::ResetEmail);
  launcher.focus_next_input(false);
  EXPECT_EQ(h.inputs.focused(), InputId::ResetEmail);
  state().code_sent = true;
  launcher.focus_next_input(false);
  EXPECT_EQ(h.inputs.focused(), InputId::ResetCode);

  // With nothing of the page focused: the first, or the last going back.
  state().page = LauncherPage::SignIn;
  launcher.focus_next_input(true);
  EXPECT_EQ(h.inputs.focused(), InputId::SignInPassword);
  state().page = LauncherPage::SettingsPage;
  launcher.focus_next_input(false);
  EXPECT_EQ(h.inputs.focused(), InputId::InstallLocation);

  state().page = LauncherPage::Home;
  const auto before = h.access().redraw_requests();
  launcher.focus_next_input(false);
  EXPECT_EQ(h.inputs.focused(), InputId::InstallLocation);
  EXPECT_EQ(h.access().redraw_requests(), before);
}

// The sign-in page in front gives its field the focus once, after the draw:
// the account field, or the password field when an account is filled in; a
// kick notice over it holds the keys until it is dismissed.
TEST_F(Controls, TheSignInPageInFrontFocusesItsField) {
  using window::InputId;
  struct Row {
    std::string name;
    std::string saved_account;
    std::optional<launcher::KickReason> kick;
    InputId focused;
  };
  const std::vector<Row> rows{
      {"no account", "", std::nullopt, InputId::SignInAccount},
      {"blank account", "  ", std::nullopt, InputId::SignInAccount},
      {"an account", "ann", std::nullopt, InputId::SignInPassword},
      {"a notice first", "ann", launcher::KickReason::Kicked, InputId::SignInPassword},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    h.inputs.clear_focus();
    h.services.settings.account = row.saved_account;
    h.create(std::nullopt, row.kick);
    h.settle();
    if (row.kick) {
      EXPECT_EQ(h.inputs.focused(), std::nullopt) << "the notice holds the keys";
      h.launcher().click(element_id::notice_continue);
      h.settle();
    }
    EXPECT_EQ(h.inputs.focused(), row.focused);
    // Typing there draws again; the focus the player moved stays.
    h.inputs.set_focus(InputId::SignInAccount);
    h.inputs.type(InputId::SignInAccount, "bob");
    h.settle();
    EXPECT_EQ(h.inputs.focused(), InputId::SignInAccount);
    end_row();
  }
  // Back on the page after a sign-out: the name is there, so the password.
  make();
  state().session = window::HeldSession{session_of("t"), h.clock.steady_now()};
  state().page = LauncherPage::Home;
  h.launcher().render();
  h.inputs.set_text(InputId::SignInAccount, "ann");
  h.inputs.clear_focus();
  h.launcher().click(element_id::sign_out);
  h.settle();
  EXPECT_EQ(h.inputs.focused(), InputId::SignInPassword);
}

TEST_F(Controls, FieldStates) {
  using window::InputId;
  make();
  struct Row {
    bool ok;
    std::string text;
    bool focused;
    bool show_errors;
    FieldState want;
  };
  for (const Row& row : std::initializer_list<Row>{{true, "", false, true, FieldState::Valid},
                                                   {false, "", false, false, FieldState::Untouched},
                                                   {false, "x", true, false, FieldState::Untouched},
                                                   {false, "x", false, false, FieldState::Invalid},
                                                   {false, "", true, true, FieldState::Invalid}}) {
    h.inputs.set_text(InputId::Email, row.text);
    h.inputs.set_focus(row.focused ? InputId::Email : InputId::Password);
    state().show_field_errors = row.show_errors;
    EXPECT_EQ(h.launcher().field_state(row.ok, InputId::Email), row.want)
        << row.text << " focused " << row.focused << " errors " << row.show_errors;
  }
}

TEST_F(Controls, TypingInMarkedInputsRedraws) {
  using window::InputId;
  make();
  auto before = h.access().redraw_requests();
  h.inputs.type(InputId::Email, "a");
  EXPECT_GT(h.access().redraw_requests(), before);
  before = h.access().redraw_requests();
  h.inputs.type(InputId::SignInAccount, "a");
  EXPECT_EQ(h.access().redraw_requests(), before);
}

TEST_F(Controls, SaveFormSettings) {
  using window::InputId;
  make();
  const std::string default_text = launcher::path_text(h.access().default_install_folder());
  struct Row {
    std::string account, location, want_account, want_folder;
  };
  const std::string other = launcher::path_text(h.dir.path() / "elsewhere");
  for (const Row& row : std::vector<Row>{{"  ann lee ", "", "ann lee", ""},
                                         {"ann", "   ", "ann", ""},
                                         {"ann", default_text + "/", "ann", ""},
                                         {"ann", " " + other + " ", "ann", other}}) {
    h.inputs.set_text(InputId::SignInAccount, row.account);
    h.inputs.set_text(InputId::InstallLocation, row.location);
    h.access().save_form_settings();
    ASSERT_FALSE(h.services.saves.empty());
    EXPECT_EQ(h.services.saves.back().account, row.want_account);
    EXPECT_EQ(h.services.saves.back().folder, row.want_folder) << row.location;
  }
}

// A picked folder settles by the rule a typed one does, and the picker opens
// where the game is now.
TEST_F(Controls, APickedFolderFollowsTheTypedFolderRule) {
  using window::InputId;
  namespace fs = std::filesystem;
  make();
  auto& launcher = h.launcher();
  const fs::path root = h.dir.path() / "picks";
  h.dir.write_file("picks/k9/.orvo-version", "2");
  h.dir.write_file("picks/half/Binaries/Orvo.exe.orvo-download", "MZ");
  h.dir.write_file("picks/mine/notes.txt", "mine");
  h.dir.write_file("picks/crowded/notes.txt", "mine");
  h.dir.write_file("picks/crowded/Orvo/cat.jpg", "mine");
  h.dir.write_file("picks/holder/notes.txt", "mine");
  h.dir.write_file("picks/holder/Orvo/.orvo-version", "7");
  fs::create_directories(root / "empty");
  struct Row {
    const char* picked;
    fs::path used;
    std::uint32_t version;
  };
  const Row rows[] = {
      {"k9", root / "k9", 2},               // an install: as it is, not a download nested in it
      {"half", root / "half", 0},           // a partial install: taken up
      {"mine", root / "mine" / "Orvo", 0},  // the player's files: the game beside them, not among
      {"crowded", root / "crowded" / "Orvo 2", 0},
      {"holder", root / "holder" / "Orvo", 7},  // typed or picked, the same install
      {"empty", root / "empty", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.picked);
    const fs::path before = h.access().install_folder();
    launcher.click(element_id::browse);
    ASSERT_FALSE(h.services.picker_starts.empty());
    EXPECT_EQ(h.services.picker_starts.back(), before);
    ASSERT_TRUE(h.services.answer_folder(root / row.picked));
    EXPECT_EQ(h.access().install_folder(), row.used);
    EXPECT_EQ(h.inputs.text(InputId::InstallLocation), launcher::path_text(row.used));
    EXPECT_EQ(state().installed_version, row.version);
    EXPECT_EQ(h.services.saves.back().folder, launcher::path_text(row.used));
    // Typed, the same folder goes to the same place.
    h.inputs.type(InputId::InstallLocation, launcher::path_text(root / row.picked));
    h.inputs.press_enter(InputId::InstallLocation);
    EXPECT_EQ(h.access().install_folder(), row.used);
  }

  // The launcher's own folder: the default install folder, saved as "".
  launcher.click(element_id::browse);
  ASSERT_TRUE(h.services.answer_folder(h.dir.path()));
  EXPECT_EQ(h.access().install_folder(), h.access().default_install_folder());
  EXPECT_EQ(h.services.saves.back().folder, "");
  EXPECT_EQ(state().installed_version, 0u);

  // Cancelled: nothing changes.
  const auto saves = h.services.saves.size();
  launcher.click(element_id::browse);
  ASSERT_TRUE(h.services.answer_folder(std::nullopt));
  EXPECT_EQ(h.services.saves.size(), saves);
}

TEST_F(Controls, LatePickAfterTheWindowIsGoneIsDropped) {
  make();
  h.launcher().click(element_id::browse);
  h.destroy();
  EXPECT_TRUE(h.services.answer_folder(h.dir.path()));
  EXPECT_TRUE(h.services.saves.empty());
}

TEST_F(Controls, TypedLocationIsReadOnEnterAndBlur) {
  using window::InputId;
  make();
  const auto typed = h.dir.path() / "typed";
  h.dir.write_file("typed/.orvo-version", "5");
  const auto saves = h.services.saves.size();
  const auto reads = h.services.version_reads.size();
  // The typed folder is the install folder at once, its version read on a
  // worker (no key waits for the disk); Enter saves it.
  h.inputs.type(InputId::InstallLocation, launcher::path_text(typed));
  EXPECT_EQ(h.access().install_folder(), typed);
  EXPECT_EQ(h.services.version_reads.size(), reads);
  h.settle();
  EXPECT_EQ(state().installed_version, 5u);
  EXPECT_EQ(h.services.saves.size(), saves);
  h.inputs.press_enter(InputId::InstallLocation);
  EXPECT_EQ(state().installed_version, 5u);
  EXPECT_EQ(h.services.version_reads.size(), reads);  // that folder's version is held
  EXPECT_EQ(h.services.saves.back().folder, launcher::path_text(typed));

  h.inputs.set_focus(InputId::InstallLocation);
  h.inputs.type(InputId::InstallLocation, launcher::path_text(h.dir.path() / "missing"));
  h.inputs.set_focus(InputId::SignInAccount);  // the blur
  EXPECT_EQ(state().installed_version, 0u);
  EXPECT_EQ(h.services.saves.back().folder, launcher::path_text(h.dir.path() / "missing"));
}

// Typing on a disk that does not answer: however many keys, one read waits
// on a worker and the newest folder is read after it; the one before does
// not count once the field moved on, and a settle reads at once.
TEST_F(Controls, TypingQueuesOneVersionReadForTheNewestFolder) {
  using window::InputId;
  make();
  h.dir.write_file("a/.orvo-version", "3");
  h.dir.write_file("abc/.orvo-version", "7");
  const auto reads = h.services.version_reads.size();
  const std::size_t queued = h.executor.pending();
  std::string text = launcher::path_text(h.dir.path()) + "/";
  for (const char key : std::string("abcd")) {
    text += key;
    h.inputs.type(InputId::InstallLocation, text);
    EXPECT_LE(h.executor.pending(), queued + 1) << text;
  }
  EXPECT_EQ(h.services.version_reads.size(), reads);
  // Back to "abc" before the first read answers: "a"'s answer is dropped,
  // "abc" is read next.
  h.inputs.type(InputId::InstallLocation, launcher::path_text(h.dir.path() / "abc"));
  h.settle();
  EXPECT_EQ(state().installed_version, 7u);
  EXPECT_EQ(h.executor.pending(), 0u);

  // Enter before the worker answers: the settle reads it on the spot.
  h.dir.write_file("b/.orvo-version", "4");
  h.inputs.type(InputId::InstallLocation, launcher::path_text(h.dir.path() / "b"));
  h.inputs.press_enter(InputId::InstallLocation);
  EXPECT_EQ(state().installed_version, 4u);
  ASSERT_EQ(h.services.version_reads.size(), reads + 1);
  EXPECT_EQ(h.services.version_reads.back(), h.dir.path() / "b");
  h.settle();  // the worker's late answer changes nothing
  EXPECT_EQ(state().installed_version, 4u);
}

TEST_F(Controls, TypedFolderOfOtherFilesGetsOrvoInside) {
  using window::InputId;
  make();
  const auto root = h.dir.path() / "typed";
  h.dir.write_file("typed/install/.orvo-version", "2");
  h.dir.write_file("typed/binaries/Binaries/Orvo.exe", "MZ");
  h.dir.write_file("typed/home/notes.txt", "mine");
  std::filesystem::create_directories(root / "empty");
  struct Row {
    const char* name;
    std::filesystem::path used;
  };
  const Row rows[] = {{"empty", root / "empty"},
                      {"missing", root / "missing"},
                      {"install", root / "install"},
                      {"binaries", root / "binaries"},
                      {"home", root / "home" / "Orvo"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool by_enter : {true, false}) {
      h.inputs.set_focus(InputId::InstallLocation);
      h.inputs.type(InputId::InstallLocation, launcher::path_text(root / row.name));
      if (by_enter) {
        h.inputs.press_enter(InputId::InstallLocation);
      } else {
        h.inputs.set_focus(InputId::SignInAccount);
      }
      EXPECT_EQ(h.inputs.text(InputId::InstallLocation), launcher::path_text(row.used));
      EXPECT_EQ(h.access().install_folder(), row.used);
      EXPECT_EQ(h.services.saves.back().folder, launcher::path_text(row.used));
      // Settled once: a later Blur or Enter does not nest it again.
      h.inputs.press_enter(InputId::InstallLocation);
      EXPECT_EQ(h.access().install_folder(), row.used);
    }
  }
  EXPECT_EQ(window::typed_install_folder(root / "home"), root / "home" / "Orvo");
}

// What the player types, and the one absolute folder it settles to: the
// field shows it, the settings save it, the check and go use it.
TEST_F(Controls, ATypedFolderSettlesToOneAbsoluteFolder) {
  using window::InputId;
  namespace fs = std::filesystem;
  const fs::path own = h.dir.path();  // the launcher's own folder
  const fs::path home = own / "home";
  h.dir.write_file("home/.profile", "mine");
  h.dir.write_file("photos/me.jpg", "mine");
  h.dir.write_file("photos/Orvo/cat.jpg", "mine");
  h.dir.write_file("full/me.jpg", "mine");
  h.dir.write_file("full/Orvo", "a file");
  h.dir.write_file("full/Orvo 2/cat.jpg", "mine");
  h.dir.write_file("full/Orvo 3/.orvo-version", "1");
  h.dir.write_file("partial/Binaries/Orvo.exe.orvo-download", "MZ");
  h.dir.write_file("partial/VAZavo/Content/world.dat.orvo-download", "half");
  h.dir.write_file("begun/notes.txt", "mine");
  h.dir.write_file("begun/Orvo/.orvo-lock", "");
  window::JobSetup setup = short_setup(h);
  setup.home_folder = home;
  auto checked = std::make_shared<std::vector<fs::path>>();
  h.create_with(window::LauncherOptions{setup,
                                        [checked](const window::CheckRequest& request) {
                                          checked->push_back(request.folder);
                                          return Harness::well_check(request);
                                        }},
                std::nullopt, std::nullopt);
  h.settle();
  struct Row {
    std::string typed;
    fs::path used;
  };
  const std::vector<Row> rows{
      {"~", home / "Orvo"},
      {"~/games", home / "games"},
      {"games", own / "games"},
      {" ./x ", own / "x"},
      {launcher::path_text(own / "abs"), own / "abs"},
      {launcher::path_text(own / "abs") + "/", own / "abs"},
      {"Orvo", own / "Orvo"},  // the default folder, used as it is
      {"photos", own / "photos" / "Orvo 2"},
      {"full", own / "full" / "Orvo 3"},
      {"partial", own / "partial"},
      {"begun", own / "begun" / "Orvo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    h.inputs.set_focus(InputId::InstallLocation);
    h.inputs.type(InputId::InstallLocation, row.typed);
    // While it is typed the field keeps the player's text, and the folder in
    // use is already an absolute one.
    EXPECT_EQ(h.inputs.text(InputId::InstallLocation), row.typed);
    EXPECT_TRUE(h.access().install_folder().is_absolute()) << h.access().install_folder();
    h.inputs.press_enter(InputId::InstallLocation);
    EXPECT_EQ(h.inputs.text(InputId::InstallLocation), launcher::path_text(row.used));
    EXPECT_EQ(h.access().install_folder(), row.used);
    const bool is_default = row.used == h.access().default_install_folder();
    EXPECT_EQ(h.services.saves.back().folder, is_default ? "" : launcher::path_text(row.used));
    h.launcher().click(element_id::check_updates);
    h.settle();
    EXPECT_EQ(checked->back(), row.used);
  }
  // Typed again once the game is there, the folder leads to the same install.
  h.dir.write_file("photos/Orvo 2/.orvo-version", "2");
  h.inputs.type(InputId::InstallLocation, "photos");
  h.inputs.press_enter(InputId::InstallLocation);
  EXPECT_EQ(h.access().install_folder(), own / "photos" / "Orvo 2");
  EXPECT_EQ(state().installed_version, 2u);
}

// Closing the window is no Blur: quitting settles what the field holds.
TEST_F(Controls, QuittingSettlesAFolderTypedAndNotYetSettled) {
  using window::InputId;
  make();
  const auto saves = h.services.saves.size();
  h.launcher().on_quit();
  EXPECT_EQ(h.services.saves.size(), saves);  // nothing typed: nothing to save
  h.launcher().click(element_id::settings);
  h.inputs.set_focus(InputId::InstallLocation);
  h.inputs.type(InputId::InstallLocation, "games");
  EXPECT_EQ(h.services.saves.size(), saves);
  h.launcher().on_quit();
  ASSERT_EQ(h.services.saves.size(), saves + 1);
  EXPECT_EQ(h.services.saves.back().folder, launcher::path_text(h.dir.path() / "games"));
  EXPECT_EQ(h.inputs.text(InputId::InstallLocation), launcher::path_text(h.dir.path() / "games"));
  h.launcher().on_quit();
  EXPECT_EQ(h.services.saves.size(), saves + 1);
}

TEST_F(Controls, ASavedFolderOfFilesIsKeptAsItIs) {
  using window::InputId;
  const auto partial = h.dir.path() / "partial";
  h.dir.write_file("partial/VAZavo/Content/world.dat", "half an install");
  h.services.settings.folder = launcher::path_text(partial);
  make();
  h.inputs.set_focus(InputId::InstallLocation);
  h.inputs.set_focus(InputId::SignInAccount);
  h.access().show_page(window::LauncherPage::Home);
  EXPECT_EQ(h.access().install_folder(), partial);
  EXPECT_EQ(h.inputs.text(InputId::InstallLocation), launcher::path_text(partial));
}

// A relative folder saved by an older launcher lies in the launcher's own
// folder too, whatever folder it is started from.
TEST_F(Controls, ASavedRelativeFolderIsReadAsATypedOne) {
  using window::InputId;
  h.services.settings.folder = " games ";
  make();
  const auto games = h.dir.path() / "games";
  EXPECT_EQ(h.access().install_folder(), games);
  EXPECT_EQ(state().settings.folder, launcher::path_text(games));
  EXPECT_EQ(h.inputs.text(InputId::InstallLocation), launcher::path_text(games));
}

TEST_F(Controls, EnterInPasswordAgainFollowsThePage) {
  using window::InputId;
  make();
  for (const InputId id : {InputId::Password, InputId::PasswordAgain}) h.inputs.set_text(id, "password1");
  state().page = LauncherPage::Reset;
  h.inputs.press_enter(InputId::PasswordAgain);
  EXPECT_EQ(state().message_text, "");  // first step: nothing
  state().code_sent = true;
  h.inputs.press_enter(InputId::PasswordAgain);
  EXPECT_EQ(state().message_text, "The 8-character code, and a new password twice.");
  state().page = LauncherPage::SignUp;
  h.inputs.press_enter(InputId::PasswordAgain);
  EXPECT_EQ(state().message_text, "Not yet: check the account name and the email (in red above).");
}

TEST_F(Controls, SignOutKeepsTheSettingsAndTokens) {
  make();
  state().session = window::HeldSession{session_of("t"), h.clock.steady_now()};
  state().page = LauncherPage::Home;
  h.tokens->put("ann", "dev");
  h.launcher().click(element_id::sign_out);
  EXPECT_FALSE(state().session);
  EXPECT_EQ(state().page, LauncherPage::SignIn);
  EXPECT_EQ(h.tokens->held("ann"), "dev");
}

}  // namespace
}  // namespace orvo::window::testing
