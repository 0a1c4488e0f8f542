// The Qt adapters of Inputs and Services, offscreen, under a bare top-level
// window and a Launcher on the Harness's other doubles.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/qt/launcher_window.h"
#include "orvo/window/qt/qt_inputs.h"
#include "orvo/window/qt/qt_services.h"
#include "orvo/window/test/harness.h"
#include "orvo/window/test/view_helpers.h"

namespace orvo::window {
namespace {

using window::testing::Harness;

// Every input widget is placed in a bare LauncherWindow and a real Launcher is built on the
// Harness's doubles, so key and focus events on the Qt widgets drive the launcher.
class QtInputsTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The layout is parented to the window, which owns and deletes it.
    auto* layout = new QVBoxLayout(&window);
    for (const InputSpec& spec : input_specs) layout->addWidget(&inputs.widget(spec.id));
    window.resize(400, 600);
    // The Tab hook reads launcher when a key arrives. That pointer is only set after this call, so
    // no Tab may be sent during SetUp.
    window.on_tab([this](bool backwards) { launcher->focus_next_input(backwards); });
    testing::show_window(window);
    // The window is shown before the launcher is made, so focus requests land on visible widgets.
    launcher = Launcher::create(
        Ports{h.executor, h.poster, h.timers, h.clock, inputs, h.view, h.services, h.tokens, h.fatal.hook()},
        LauncherOptions{h.job_setup(), Harness::well_check}, config_for_test(), std::nullopt);
    // This runs whatever the launcher posted while starting.
    h.settle();
  }
  void TearDown() override {
    // The launcher goes first, then any jobs it left queued on the executor are dropped.
    launcher.reset();
    h.executor.discard_all();
  }
  static std::optional<config::ValidConfig> config_for_test() {
    // If the config fails to parse, the launcher is made with no config at all.
    auto config = config::parse_config("[login]\nservice = \"https://127.0.0.1:9/\"\n");
    if (!config) return std::nullopt;
    return std::move(*config);
  }
  // Qt's application-wide focus widget. Tab moves focus between different QLineEdits, so key
  // clicks must go to whichever one holds it.
  QWidget* focus_widget() const { return QApplication::focusWidget(); }

  Harness h;
  LauncherWindow window;
  QtInputs inputs;
  std::unique_ptr<Launcher> launcher;
};

TEST_F(QtInputsTest, TabAndShiftTabMoveAlongThePage) {
  window::testing::LauncherAccess(*launcher).state().page = LauncherPage::SignUp;
  // The page is Sign up. From its last field, PasswordAgain, Tab wraps to its first,
  // SignUpAccount.
  inputs.focus(InputId::PasswordAgain);
  ASSERT_EQ(inputs.focused(), InputId::PasswordAgain);
  QTest::keyClick(&inputs.widget(InputId::PasswordAgain), Qt::Key_Tab);
  EXPECT_EQ(inputs.focused(), InputId::SignUpAccount);
  // Shift+Tab and Backtab both step backwards: first back to PasswordAgain, then to Password.
  QTest::keyClick(focus_widget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(inputs.focused(), InputId::PasswordAgain);
  QTest::keyClick(focus_widget(), Qt::Key_Backtab);
  EXPECT_EQ(inputs.focused(), InputId::Password);
  // On Home the key is swallowed and the focus stays.
  window::testing::LauncherAccess(*launcher).state().page = LauncherPage::Home;
  // On Home no input takes part, so Tab changes nothing.
  QTest::keyClick(focus_widget(), Qt::Key_Tab);
  EXPECT_EQ(inputs.focused(), InputId::Password);
}

TEST_F(QtInputsTest, ReturnInThePasswordQueuesASignIn) {
  inputs.set_text(InputId::SignInAccount, "ann");
  inputs.set_text(InputId::SignInPassword, "pw");
  // Return in the password starts the sign-in. The launcher turns busy with one job queued, and
  // the account text is left as typed.
  QTest::keyClick(&inputs.widget(InputId::SignInPassword), Qt::Key_Return);
  EXPECT_EQ(launcher->state().busy, BusyState::Account);
  EXPECT_EQ(h.executor.pending(), 1u);
  EXPECT_EQ(inputs.text(InputId::SignInAccount), "ann");
}

TEST_F(QtInputsTest, TypingAndBlurRedrawAndTheTypedFolderIsRead) {
  inputs.focus(InputId::Email);
  auto before = window::testing::LauncherAccess(*launcher).redraw_requests();
  // Each keystroke asks the launcher for a redraw.
  QTest::keyClicks(&inputs.widget(InputId::Email), "a");
  EXPECT_GT(window::testing::LauncherAccess(*launcher).redraw_requests(), before);
  // Text round-trips as UTF-8 both ways: the two bytes C3 A9 are é in the widget.
  inputs.set_text(InputId::Email, "\xC3\xA9@x");
  EXPECT_EQ(inputs.widget(InputId::Email).text(), QString::fromUtf8("\xC3\xA9@x"));
  EXPECT_EQ(inputs.text(InputId::Email), "\xC3\xA9@x");

  inputs.focus(InputId::InstallLocation);
  // The field is selected first, so the typed path replaces it rather than appending.
  inputs.widget(InputId::InstallLocation).selectAll();
  const auto reads = h.services.version_reads.size();
  QTest::keyClicks(&inputs.widget(InputId::InstallLocation), QString::fromStdString((h.dir / "typed").string()));
  // The folder as typed is the install folder; no key read its version
  // on this thread (a worker does). The blur settles it: read, and saved.
  EXPECT_EQ(window::testing::LauncherAccess(*launcher).install_folder(), h.dir / "typed");
  // Typing alone reads no version. Moving focus to another input counts as the blur that saves
  // once and reads once.
  EXPECT_EQ(h.services.version_reads.size(), reads);
  const auto saves = h.services.saves.size();
  inputs.focus(InputId::SignInAccount);
  ASSERT_EQ(h.services.saves.size(), saves + 1);
  EXPECT_EQ(h.services.saves.back().folder, (h.dir / "typed").string());
  ASSERT_EQ(h.services.version_reads.size(), reads + 1);
  EXPECT_EQ(h.services.version_reads.back(), h.dir / "typed");
}

TEST_F(QtInputsTest, LeavingTheWindowIsNoBlur) {
  // Settings is the page that shows the install field.
  window::testing::LauncherAccess(*launcher).state().page = LauncherPage::SettingsPage;
  inputs.focus(InputId::InstallLocation);
  testing::settle();
  ASSERT_EQ(inputs.focused(), InputId::InstallLocation);
  inputs.widget(InputId::InstallLocation).selectAll();
  QTest::keyClicks(&inputs.widget(InputId::InstallLocation), QString::fromStdString((h.dir / "typed").string()));
  const auto saves = h.services.saves.size();

  // Another window takes the activation: the input keeps the window's focus.
  QWidget other;
  testing::show_window(other);
  // Activating another window moves Qt's focus widget. The launcher must still see the install
  // field as focused, with no save.
  QApplication::setActiveWindow(&other);
  testing::settle();
  ASSERT_NE(QApplication::focusWidget(), &inputs.widget(InputId::InstallLocation));
  EXPECT_EQ(h.services.saves.size(), saves);
  EXPECT_EQ(inputs.focused(), InputId::InstallLocation);
  // Nor is a half-typed field marked while the player is elsewhere.
  EXPECT_EQ(launcher->field_state(false, InputId::InstallLocation), FieldState::Untouched);

  // The same focus-out for any other reason is the Blur, which saves.
  QFocusEvent activation(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(&inputs.widget(InputId::InstallLocation), &activation);
  EXPECT_EQ(h.services.saves.size(), saves);
  QFocusEvent mouse(QEvent::FocusOut, Qt::MouseFocusReason);
  QApplication::sendEvent(&inputs.widget(InputId::InstallLocation), &mouse);
  ASSERT_EQ(h.services.saves.size(), saves + 1);
  EXPECT_EQ(h.services.saves.back().folder, (h.dir / "typed").string());
}

TEST_F(QtInputsTest, FocusTakesHoldOnAHiddenPage) {
  // The two-factor input is reparented into the stack's second page, which is hidden when focus is
  // asked for.
  QStackedWidget stack;
  auto* first = new QWidget;
  auto* second = new QWidget;
  stack.addWidget(first);
  stack.addWidget(second);
  inputs.widget(InputId::TwoFactorCode).setParent(second);
  testing::show_window(stack);
  inputs.focus(InputId::TwoFactorCode);
  // Showing that page must leave the focus on the input that asked for it while hidden.
  stack.setCurrentIndex(1);
  testing::settle();
  EXPECT_EQ(inputs.focused(), InputId::TwoFactorCode);
  // give_back returns the widget to the inputs' own holder.
  inputs.give_back(InputId::TwoFactorCode);
  EXPECT_EQ(inputs.widget(InputId::TwoFactorCode).parent(), &inputs.holder());
}

class QtServicesTest : public ::testing::Test {
 public:
  // The picker is found by its object name among the window's children, and is null when none is
  // open.
  QFileDialog* picker() const { return window.findChild<QFileDialog*>(element_id::folder_picker); }

  Harness h;
  LauncherWindow window;
  QtServices services{window, h.dir.path(), h.tokens};
  std::vector<std::optional<FolderPick>> answers;
  // Every answer the picker gives is appended, so a count shows how many times it answered.
  void choose(const std::filesystem::path& start = {}) {
    services.choose_folder(start, [this](const std::optional<FolderPick>& pick) { answers.push_back(pick); });
  }
};

TEST_F(QtServicesTest, ThePickerAnswersOnceOnAcceptAndReject) {
  testing::show_window(window);
  choose();
  QFileDialog* dialog = picker();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Install here");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_TRUE(dialog->isVisible());
  // Accepting from a known directory must answer exactly once, with that folder.
  dialog->setDirectory(QString::fromStdString(h.dir.path().string()));
  QMetaObject::invokeMethod(dialog, "accept");
  testing::settle();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], FolderPick{h.dir.path()});

  choose();
  ASSERT_NE(picker(), nullptr);
  // Rejecting answers once with no folder.
  picker()->reject();
  testing::settle();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], std::nullopt);
}

TEST_F(QtServicesTest, AWindowGoneWhileThePickerIsOpenGivesNoAnswer) {
  // The window is heap-made so it can be deleted while its picker is open.
  auto* doomed = new LauncherWindow;
  QtServices doomed_services(*doomed, h.dir.path(), h.tokens);
  testing::show_window(*doomed);
  bool answered = false;
  doomed_services.choose_folder({}, [&answered](const std::optional<FolderPick>&) { answered = true; });
  // Deleting the window takes the picker with it, and the callback is never called.
  delete doomed;
  testing::settle();
  EXPECT_FALSE(answered);
  // Once the window is gone, minimize and a new picker both do nothing, and no answer comes.
  doomed_services.minimize();  // no window: nothing
  doomed_services.choose_folder({}, [&answered](const std::optional<FolderPick>&) { answered = true; });
  EXPECT_FALSE(answered);
}

// The picker opens where the game is (or the nearest folder above it that
// is there and that Qt can name), and a folder Qt knows only by a name with
// replacement characters comes back marked so.
TEST_F(QtServicesTest, ThePickerOpensAtTheInstallFolderAndKeepsNamesApart) {
  namespace fs = std::filesystem;
  testing::show_window(window);
  const fs::path games = h.dir.path() / "games";
  // This folder's name holds raw bytes that are not valid UTF-8.
  const fs::path latin1 = h.dir.path() / "nonutf8-\xe9\xff";
  fs::create_directories(games / "Orvo");
  fs::create_directories(latin1 / "Orvo");
  // This folder's name really contains U+FFFD, so a replacement character alone doesn't mark a
  // pick.
  fs::create_directories(h.dir.path() / "caf\u00e9 \uFFFD");
  struct Row {
    fs::path start, opens;
  };
  const Row rows[] = {
      {games / "Orvo", games / "Orvo"}, {games / "Orvo 2" / "deeper", games}, {latin1 / "Orvo", h.dir.path()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    choose(row.start);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(fs::path(picker()->directory().absolutePath().toStdString()), row.opens);
    picker()->reject();
    testing::settle();
  }
  struct Pick {
    QString chosen;
    FolderPick answer;
  };
  const QString base = QString::fromStdString(h.dir.path().string());
  // The same replacement characters give true only for the name that stands in for raw bytes. The
  // café folder, which exists under its literal name, gives false.
  const Pick picks[] = {
      {base + QStringLiteral("/nonutf8-\uFFFD\uFFFD"), {h.dir.path() / "nonutf8-\uFFFD\uFFFD", true}},
      {base + QStringLiteral("/caf\u00e9 \uFFFD"), {h.dir.path() / "caf\u00e9 \uFFFD", false}},
  };
  for (const Pick& pick : picks) {
    SCOPED_TRACE(pick.chosen.toStdString());
    answers.clear();
    choose();
    ASSERT_NE(picker(), nullptr);
    // The selection signal is emitted directly, as a choice in the dialog would emit it.
    Q_EMIT picker()->filesSelected({pick.chosen});
    testing::settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], pick.answer);
    // Each picker is closed before the next pick, so only one is open at a time.
    picker()->reject();
    testing::settle();
  }
}

TEST_F(QtServicesTest, MinimizeAndTheScreen) {
  testing::show_window(window);
  services.minimize();
  testing::settle();
  EXPECT_TRUE(window.isMinimized());
  // The expected mode is the one the test platform's screen reports here.
  const auto mode = services.display_mode();
  ASSERT_TRUE(mode);
  EXPECT_EQ(*mode, (launcher::DisplayMode{800, 800, 60}));
}

}  // namespace
}  // namespace orvo::window
