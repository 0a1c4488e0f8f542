// The footer, the home body, the settings panel, the form panels and the
// kick notice in the real frame, offscreen, through the window handle.

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/elements/patch_notes.h"
#include "orvo/window/frame/signed_in_shell.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/pages/pages.h"
#include "view_fixture.h"

namespace orvo::window::testing {
namespace {

using window::testing::click;

using window::BusyState;
using window::LauncherPage;
using window::MessageKind;

// The rows of the panel that holds the widget with this id, top to bottom,
// each as high as its content needs and none running into the next.
::testing::AssertionResult rows_fit(QWidget* root, const char* id) {
  QWidget* inside = find_visible(root, id);
  if (!inside) return ::testing::AssertionFailure() << "no " << id << "\n" << describe(root);
  // The rows checked are those of the nearest ancestor that has a layout, so a field nested in
  // plain wrapper widgets still tests the panel's column.
  QWidget* panel = inside->parentWidget();
  while (panel && !panel->layout()) panel = panel->parentWidget();
  QLayout* column = panel->layout();
  int bottom = 0;
  // Layout items that hold no widget, such as spacers or nested layouts, give a null row and are
  // skipped, as are hidden rows, which take no space.
  for (int i = 0; i < column->count(); ++i) {
    QWidget* row = column->itemAt(i)->widget();
    if (!row || !row->isVisible()) continue;
    // A row that wraps reports its height for its current width, so a label wrapping to three
    // lines at its width needs three lines of height. Other rows need their size hint's height.
    const int needed = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
    const std::string name = row->objectName().toStdString() + " (" + row->metaObject()->className() + ")";
    if (row->height() < needed) {
      return ::testing::AssertionFailure() << name << " is " << row->height() << " px high, needs " << needed;
    }
    // Here bottom is the first free y below the last row checked. A row that starts above it
    // overlaps the row before.
    if (row->y() < bottom) {
      return ::testing::AssertionFailure() << name << " starts at " << row->y() << ", above " << bottom;
    }
    // QRect::bottom() is y + height - 1, hence the + 1. A row at y 10 that is 20 px high has
    // bottom() 29, so the next row may start at 30 or lower.
    bottom = row->geometry().bottom() + 1;
  }
  // Once all rows fit each other, the last one must also end inside the panel itself.
  if (bottom > panel->height()) return ::testing::AssertionFailure() << "the rows end below the panel";
  return ::testing::AssertionSuccess();
}

// Each test draws the pages the fixture's state describes and then reads the widget tree, pixels
// and recorded clicks that ViewTest exposes.
class PagesTest : public ViewTest {
 protected:
  // The view is built only on the first call, so later calls switch pages on the same widgets. The
  // test that returns from Settings relies on this.
  void open(LauncherPage page) {
    if (!view) {
      make_view(window::launcher_pages(actions(),
                                       [this](window::InputId id) { return inputs[static_cast<std::size_t>(id)]; }));
    }
    state().page = page;
    draw();
  }
  // Two patches, the latest version 2. Their second fields sum to 4,203,115, matching the 4.2 MB
  // the footer reports when nothing is installed. This also resets the page to Home, so callers
  // that want another page must set it again.
  void signed_in_with_versions(std::uint32_t installed) {
    state().versions = proto::Versions{2, {{1, 2'097'722, "First."}, {2, 2'105'393, "Second."}}};
    state().installed_version = installed;
    open(LauncherPage::Home);
  }
  // This is null when no visible widget has the id or when it is not a QPushButton, so tests
  // assert before they dereference it.
  QPushButton* button(const char* id) { return qobject_cast<QPushButton*>(find_visible(view.get(), id)); }
  QLabel* status_line() {
    const auto found = with_part(view.get(), window::part::status_line);
    // Exactly one status line must exist. None or two both give null, which fails the next
    // assertion.
    return found.size() == 1 ? qobject_cast<QLabel*>(found.front()) : nullptr;
  }
  // This is the colour the label actually paints its text with: the palette entry for its
  // foreground role.
  static QColor text_colour(QLabel* label) { return label->palette().color(label->foregroundRole()); }
};

TEST_F(PagesTest, FooterFollowsTheStateAndKeepsTheGoButtonsSize) {
  // With nothing installed, the go button offers the install and the status line gives the
  // download size.
  signed_in_with_versions(0);
  ASSERT_NE(button(element_id::go), nullptr) << describe(view.get());
  EXPECT_EQ(button(element_id::go)->text(), "Install");
  EXPECT_TRUE(button(element_id::go)->isEnabled());
  ASSERT_NE(status_line(), nullptr);
  EXPECT_EQ(status_line()->text(), "Orvo is not installed yet: 4.2 MB to download.");
  EXPECT_EQ(text_colour(status_line()).name(), "#e6dcc6");
  EXPECT_TRUE(visible(view.get(), element_id::check_updates));
  EXPECT_FALSE(visible(view.get(), element_id::not_now));
  EXPECT_EQ(with_part(view.get(), window::part::progress_track).size(), 1u);
  EXPECT_TRUE(sound_widgets(view.get()));
  shot(view.get(), "home-install");

  // A 300-character failure turns the status line red, but it must not stretch the go button past
  // its fixed 220 by 58.
  state().message_kind = MessageKind::Failure;
  state().message_text = std::string(300, 'x');
  draw();
  EXPECT_EQ(text_colour(status_line()).name(), "#db5a3c");
  EXPECT_EQ(button(element_id::go)->size(), QSize(220, 58));
  shot(view.get(), "home-failure");

  // The message is cleared so that the footer shows its own ready text rather than the old
  // failure.
  state().message_text.clear();
  // Installed equals the latest version, so the button plays and the progress track goes.
  state().installed_version = 2;
  draw();
  EXPECT_EQ(button(element_id::go)->text(), "Play");
  EXPECT_EQ(status_line()->text(), "Ready to play.");
  EXPECT_TRUE(with_part(view.get(), window::part::progress_track).empty());
  shot(view.get(), "home-ready");

  state().proton_prompt = true;
  draw();
  EXPECT_EQ(button(element_id::go)->text(), "Download");
  EXPECT_TRUE(visible(view.get(), element_id::not_now));
  EXPECT_FALSE(visible(view.get(), element_id::check_updates));
  shot(view.get(), "home-proton");
  // The prompt is reset so that the busy case below is seen on its own.
  state().proton_prompt = false;

  // While checking, the button shows "..." and is disabled. The click that follows must record
  // nothing.
  state().busy = BusyState::Checking;
  draw();
  EXPECT_EQ(button(element_id::go)->text(), "...");
  EXPECT_FALSE(button(element_id::go)->isEnabled());
  EXPECT_FALSE(visible(view.get(), element_id::check_updates));
  click(*button(element_id::go));
  EXPECT_TRUE(clicks.empty());
}

TEST_F(PagesTest, TrackFillsHalfWithItsOwnGradient) {
  signed_in_with_versions(1);
  state().busy = BusyState::Installing;
  // 500 of 1000 done gives the "50%" label and a fraction of 0.5.
  state().progress->total = 1000;
  state().progress->done = 500;
  state().progress->current = 2;
  state().progress->latest = 2;
  draw();
  EXPECT_EQ(button(element_id::go)->text(), "50%");
  const auto tracks = with_part(view.get(), window::part::progress_track);
  ASSERT_EQ(tracks.size(), 1u);
  QWidget* track = tracks.front();
  EXPECT_EQ(track->height(), 10);
  EXPECT_DOUBLE_EQ(track->property("fraction").toDouble(), 0.5);
  // The fill ends at half the track's width. Each probe sits a few pixels clear of that boundary,
  // so rounding of the fill's end can't flip it.
  const int half = track->width() / 2;
  // The gradient's two ends are checked: its start near the left edge, its end just short of half.
  EXPECT_TRUE(near(pixel(track, {3, 5}), QColor("#AE4B13")));
  EXPECT_TRUE(near(pixel(track, {half - 3, 5}), QColor("#EBAA4C"))) << pixel(track, {half - 3, 5}).name().toStdString();
  // Past the fill, the empty track's colour shows.
  EXPECT_TRUE(near(pixel(track, {half + 6, 5}), QColor("#0E0907")));
  // The fill lies inside the track's 1 px border, which stays whole over it.
  for (const QPoint edge : {QPoint(half / 2, 0), QPoint(half / 2, 9)})
    EXPECT_TRUE(near(pixel(track, edge), QColor("#534A38"))) << pixel(track, edge).name().toStdString();
  shot(view.get(), "home-installing");
}

TEST_F(PagesTest, PatchNotesAndTheirPlaceholder) {
  // With no patch list, Home shows the placeholder instead of the notes.
  state().versions.reset();
  open(LauncherPage::Home);
  const auto placeholder = with_part(view.get(), window::part::patch_notes_placeholder);
  ASSERT_EQ(placeholder.size(), 1u);
  EXPECT_EQ(qobject_cast<QLabel*>(placeholder.front())->text(), "...");
  // The placeholder label found earlier is reused. Its text must change in place, with no new
  // label.
  state().versions_error = "bad list";
  draw();
  EXPECT_EQ(qobject_cast<QLabel*>(placeholder.front())->text(),
            "The patch notes show once the realm's patch list can be read.");
  // A failed list also turns the go button into Retry and the status line red.
  EXPECT_EQ(button(element_id::go)->text(), "Retry");
  EXPECT_EQ(text_colour(status_line()).name(), "#db5a3c");
  shot(view.get(), "home-versions-error");
  // Once versions arrive, the placeholder is removed and the notes list shows.
  signed_in_with_versions(0);
  EXPECT_TRUE(with_part(view.get(), window::part::patch_notes_placeholder).empty());
  EXPECT_TRUE(visible(view.get(), element_id::patch_notes));
  // The entries come after the list was shown, and show.
  EXPECT_NE(describe(view.get()).find("\"Patch 2\""), std::string::npos) << describe(view.get());
}

// Home's body stays while Settings shows: back on Home its patch notes are
// the same widgets, laid out once, in the same place of their scroll.
TEST_F(PagesTest, AReturnFromSettingsKeepsTheNoteWidgets) {
  proto::Versions versions{40, {}};
  // Forty three-line notes make the list scroll, and a final 2,000,000-character note adds one
  // very large entry.
  for (std::uint32_t v = 1; v <= 40; ++v) versions.patches.push_back({v, 1, "One\nTwo\nThree"});
  versions.patches.push_back({41, 1, std::string(2'000'000, 'x')});
  state().versions = versions;
  open(LauncherPage::Home);
  auto* notes = dynamic_cast<window::PatchNotesList*>(find_visible(view.get(), element_id::patch_notes));
  ASSERT_NE(notes, nullptr) << describe(view.get());
  const auto entries = notes->entries();
  ASSERT_FALSE(entries.empty());
  notes->verticalScrollBar()->setValue(40);
  // The value is read back rather than assumed to be 40, since the scroll bar clamps to its range.
  const int place = notes->verticalScrollBar()->value();
  // This shell's body is kept to prove that Settings does not replace it.
  QWidget* body = view->signed_in_shell()->body();

  open(LauncherPage::SettingsPage);
  ASSERT_TRUE(visible(view.get(), element_id::settings_panel));
  EXPECT_FALSE(visible(view.get(), element_id::patch_notes));
  // The page is back on Home, so the body, the list widget, its entries and the scroll position
  // must all be the ones seen before.
  open(LauncherPage::Home);
  EXPECT_EQ(view->signed_in_shell()->body(), body);
  EXPECT_EQ(find_visible(view.get(), element_id::patch_notes), notes);
  EXPECT_EQ(notes->entries(), entries);
  EXPECT_EQ(notes->verticalScrollBar()->value(), place);
  EXPECT_TRUE(sound_widgets(view.get()));
}

TEST_F(PagesTest, SettingsPanelButtons) {
  state().versions.reset();
  open(LauncherPage::SettingsPage);
  ASSERT_TRUE(visible(view.get(), element_id::settings_panel)) << describe(view.get());
  EXPECT_TRUE(button(element_id::browse)->isEnabled());
  // With no known version there is nothing to repair yet.
  EXPECT_FALSE(button(element_id::repair)->isEnabled());
  // In Qt button text, && stands for one literal ampersand.
  EXPECT_EQ(button(element_id::repair)->text(), "Verify && repair");
  EXPECT_TRUE(button(element_id::look)->isEnabled());
  EXPECT_NE(describe(view.get()).find("Not installed here. The realm is at version 0."), std::string::npos);
  EXPECT_TRUE(sound_widgets(view.get()));
  shot(view.get(), "settings-unknown");

  signed_in_with_versions(2);
  // signed_in_with_versions moved the page back to Home, so Settings is chosen again here.
  state().page = LauncherPage::SettingsPage;
  draw();
  EXPECT_TRUE(button(element_id::repair)->isEnabled());
  EXPECT_NE(describe(view.get()).find("Installed: version 2. The realm is at version 2."), std::string::npos);
  // Each button's click is recorded under its id, in click order.
  for (const char* id : {element_id::browse, element_id::repair, element_id::look}) click(*button(id));
  EXPECT_EQ(clicks, (std::vector<std::string>{element_id::browse, element_id::repair, element_id::look}));
  shot(view.get(), "settings-known");

  // A check disables only the button that started it. Browse stays usable.
  state().busy = BusyState::Checking;
  draw();
  EXPECT_EQ(button(element_id::look)->text(), "Checking...");
  EXPECT_FALSE(button(element_id::look)->isEnabled());
  EXPECT_TRUE(button(element_id::browse)->isEnabled());
  // Verifying relabels the repair button in the same way.
  state().busy = BusyState::Verifying;
  draw();
  EXPECT_EQ(button(element_id::repair)->text(), "Verifying...");
  shot(view.get(), "settings-verifying");
}

TEST_F(PagesTest, SignInBoxCardAndBusyLabels) {
  // An unreachable realm list while checking shows the box with "Trying again now...", and signing
  // in stays enabled.
  state().realm_list_error = "The realm can't be reached.";
  state().busy = BusyState::Checking;
  open(LauncherPage::SignIn);
  std::string text = describe(view.get());
  EXPECT_NE(text.find("Can't reach the realm"), std::string::npos) << text;
  EXPECT_NE(text.find("Trying again now..."), std::string::npos) << text;
  EXPECT_TRUE(button(element_id::sign_in)->isEnabled());
  EXPECT_TRUE(sound_widgets(view.get()));
  shot(view.get(), "sign-in-checking-box");

  // An account request in flight replaces the unreachable box with the failure message and
  // disables the sign-in button under a busy label.
  state().busy = BusyState::Account;
  state().message_kind = MessageKind::Failure;
  state().message_text = "Wrong account name or password.";
  draw();
  text = describe(view.get());
  EXPECT_EQ(text.find("Can't reach the realm"), std::string::npos) << text;
  EXPECT_NE(text.find("Wrong account name or password."), std::string::npos) << text;
  EXPECT_EQ(button(element_id::sign_in)->text(), "Signing in...");
  EXPECT_FALSE(button(element_id::sign_in)->isEnabled());
  shot(view.get(), "sign-in-account-failure");

  // Once idle again, the three links and the button all record their clicks.
  state().busy = BusyState::Idle;
  draw();
  for (const char* id : {element_id::to_reset, element_id::sign_in, element_id::to_sign_up}) click(*button(id));
  EXPECT_EQ(clicks, (std::vector<std::string>{element_id::to_reset, element_id::sign_in, element_id::to_sign_up}));
}

TEST_F(PagesTest, EveryFormPageHasItsIdsOnce) {
  // Each form page is paired with the element ids it must show, each once.
  const struct {
    LauncherPage page;
    std::vector<const char*> ids;
  } pages[] = {
      {LauncherPage::TwoFactorSignIn, {element_id::trust_device, element_id::send_code, element_id::code_to_sign_in}},
      {LauncherPage::SignUp, {element_id::sign_up, element_id::to_sign_in}},
      {LauncherPage::Reset, {element_id::send_code, element_id::reset_to_sign_in}},
  };
  // The pages open in table order on the same view. Reset comes last, so the code_sent step below
  // redraws the Reset page.
  for (const auto& p : pages) {
    open(p.page);
    for (const char* id : p.ids) EXPECT_TRUE(visible(view.get(), id)) << id << describe(view.get());
    EXPECT_TRUE(sound_widgets(view.get()));
    // The screenshot is named by the page's enum value.
    shot(view.get(), "form-" + std::to_string(static_cast<int>(p.page)));
  }
  // After a code is sent, Reset swaps Send code for Set password and Resend.
  state().code_sent = true;
  draw();
  for (const char* id : {element_id::set_password, element_id::resend, element_id::reset_to_sign_in})
    EXPECT_TRUE(visible(view.get(), id)) << id;
  EXPECT_FALSE(visible(view.get(), element_id::send_code));
  shot(view.get(), "form-reset-sent");

  launcher::TwoFactorChallenge challenge;
  challenge.account = "Ada";
  challenge.trust = true;
  // trust set on the challenge shows the tick mark U+2713 on the two-factor page.
  state().two_factor = challenge;
  open(LauncherPage::TwoFactorSignIn);
  const std::string text = describe(view.get());
  EXPECT_NE(text.find("Signing in as Ada."), std::string::npos) << text;
  EXPECT_NE(text.find("\u2713"), std::string::npos) << text;
  // Earlier clicks are dropped so that only the trust toggle is counted.
  clicks.clear();
  click(*find_visible(view.get(), element_id::trust_device));
  EXPECT_EQ(clicks, (std::vector<std::string>{element_id::trust_device}));
  shot(view.get(), "form-two-factor-ticked");
}

TEST_F(PagesTest, NoticeTakesClicksAndDimsThePage) {
  signed_in_with_versions(2);
  QWidget* footer_go = button(element_id::go);
  // The probe is a point 4 px inside the go button, in view coordinates. Its colour before the
  // notice is the base for the dimming check.
  const QPoint probe = footer_go->mapTo(view.get(), QPoint(4, 4));
  const QColor before = pixel(view.get(), probe);
  state().notice = window::KickNotice{launcher::KickReason::Kicked, std::nullopt};
  draw();
  ASSERT_TRUE(visible(view.get(), element_id::notice)) << describe(view.get());
  const std::string text = describe(view.get());
  EXPECT_NE(text.find("SENT OUT OF THE GAME"), std::string::npos) << text;
  EXPECT_NE(text.find("You may play again unless you were banned with it."), std::string::npos) << text;
  // Under the notice, the probe's colour is black blended over the old colour at 184.
  EXPECT_TRUE(near(pixel(view.get(), probe), blend(QColor(0, 0, 0), before, 184)));
  // The notice takes the keyboard focus so that nothing beneath it keeps it.
  EXPECT_TRUE(find_visible(view.get(), element_id::notice)->hasFocus());
  shot(view.get(), "notice-home");

  // A click aimed at the go button through the notice reaches nothing below.
  window::testing::click_at(*view, footer_go->mapTo(view.get(), footer_go->rect().center()));
  EXPECT_TRUE(clicks.empty());
  // With a standing that is not banned, the notice says play is possible now.
  state().notice->standing = launcher::Standing{false, std::nullopt};
  draw();
  EXPECT_NE(describe(view.get()).find("You may play again now."), std::string::npos);
  click(*button(element_id::notice_continue));
  EXPECT_EQ(clicks, (std::vector<std::string>{element_id::notice_continue}));

  // The keyboard too: a focused input beneath gets no typing and no Enter.
  state().notice.reset();
  state().page = LauncherPage::SignIn;
  draw();
  // The fixture's own QLineEdit is used, the same object the sign-in page shows.
  QLineEdit* password = inputs[static_cast<std::size_t>(window::InputId::SignInPassword)];
  ASSERT_TRUE(password->isVisible());
  window::testing::click(*password);
  ASSERT_TRUE(password->hasFocus());
  state().notice = window::KickNotice{launcher::KickReason::Banned, std::nullopt};
  draw();
  EXPECT_TRUE(visible(view.get(), element_id::notice));
  EXPECT_NE(describe(view.get()).find("BANNED"), std::string::npos);
  // Opening the notice takes the focus away from the password.
  EXPECT_FALSE(password->hasFocus());
  QTest::keyClick(view->windowHandle(), 'x');
  QTest::keyClick(view->windowHandle(), Qt::Key_Tab);
  QTest::keyClick(view->windowHandle(), Qt::Key_Return);
  settle();
  // A typed x reaches no input, and neither Tab nor Return moves focus or submits.
  EXPECT_EQ(password->text(), "");
  // Tab does not reach the launcher's own focus moves either.
  EXPECT_TRUE(focus_calls.empty());
  clicks.clear();
  window::testing::click_at(
      *view, button(element_id::sign_in)->mapTo(view.get(), button(element_id::sign_in)->rect().center()));
  EXPECT_TRUE(clicks.empty());
  shot(view.get(), "notice-sign-in");
}

// Also when texts wrap: a long account name, a long failure.
TEST_F(PagesTest, EveryFormRowGetsItsHeightWhenTextsWrap) {
  // A long account name makes the two-factor greeting wrap.
  launcher::TwoFactorChallenge challenge;
  challenge.account = "a_very_long_account_name";
  state().two_factor = challenge;
  const std::string failure(300, 'x');
  // Each form is paired with a widget in its panel and the code_sent state it needs. Reset appears
  // twice, before and after a code is sent.
  const struct {
    LauncherPage page;
    const char* id;
    bool code_sent;
  } forms[] = {
      {LauncherPage::SignIn, element_id::sign_in, false},
      {LauncherPage::TwoFactorSignIn, element_id::send_code, false},
      {LauncherPage::SignUp, element_id::sign_up, false},
      {LauncherPage::Reset, element_id::send_code, false},
      {LauncherPage::Reset, element_id::set_password, true},
  };
  for (const auto& form : forms) {
    // Each form is checked once with an empty failure text and once with a 300-character one that
    // wraps.
    for (const bool with_failure : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(form.page)) + (with_failure ? " with a failure" : ""));
      state().code_sent = form.code_sent;
      // The failure kind and title stay set in both passes. Only the text decides whether a
      // failure is shown.
      state().message_kind = window::MessageKind::Failure;
      state().message_title = "Sign-in failed";
      state().message_text = with_failure ? failure : "";
      open(form.page);
      // The id only locates the panel. rows_fit checks every visible row in it.
      EXPECT_TRUE(rows_fit(view.get(), form.id));
      // An input is never squeezed below the height it asks for.
      for (QLineEdit* input : view->findChildren<QLineEdit*>()) {
        if (!input->isVisible()) continue;
        EXPECT_GE(input->height(), input->sizeHint().height()) << describe(view.get());
      }
    }
  }
}

}  // namespace
}  // namespace orvo::window::testing
