// The real pages over a Launcher on the Qt inputs, drawn by the Launcher's
// own render as the window draws them: whole panels per state, the ticker,
// a due re-check, the title bar over the notice, the sign-up hints, every
// control's click and the form panels' sizes.

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/elements/elements.h"
#include "orvo/window/frame/realm_column.h"
#include "orvo/window/frame/signed_in_shell.h"
#include "orvo/window/frame/status_column.h"
#include "orvo/window/kit/parts.h"
#include "orvo/window/model/view_model.h"
#include "orvo/window/pages/pages.h"
#include "orvo/window/qt/qt_inputs.h"
#include "orvo/window/qt_text/qt_text.h"
#include "snapshot_file.h"
#include "view_fixture.h"

namespace orvo::window::testing {
namespace {

using namespace std::chrono_literals;
using window::BusyState;
using window::InputId;
using window::LauncherPage;

// The Launcher's view port, drawing into the window's view once it exists.
class ForwardView final : public window::View {
 public:
  void draw(const window::Launcher& launcher) override {
    if (to) to->draw(launcher);
  }
  window::LauncherView* to = nullptr;
};

// The Launcher on the real inputs with the real pages, wired as the window
// wires them; the clicks are recorded, the inputs' events reach the Launcher.
class PageStatesTest : public ViewTest {
 protected:
  PageStatesTest() {
    harness.destroy();
    window::Ports ports{harness.executor, harness.poster,   harness.timers, harness.clock,       qt_inputs,
                        forward,          harness.services, harness.tokens, harness.fatal.hook()};
    window::LauncherOptions options{harness.job_setup(), [this](const window::CheckRequest& request) {
                                      ++checks;
                                      return Harness::well_check(request);
                                    }};
    own = window::Launcher::create(ports, std::move(options), std::nullopt, std::nullopt);
    launcher = own.get();
    harness.settle();
    checks = 0;
    qt_inputs.set_text(InputId::InstallLocation, "/games/Orvo");
    harness.settle();  // that folder's version read, before the states are set
    view = std::make_unique<window::LauncherView>(
        images, actions(),
        window::launcher_pages(actions(), [this](InputId id) -> QLineEdit* { return &qt_inputs.widget(id); }),
        &qt_inputs.holder());
    view->resize(1000, 660);
    forward.to = view.get();
    window::testing::show_window(*view);
    reset_state();
  }
  ~PageStatesTest() override {
    forward.to = nullptr;
    view.reset();
    settle();
    own.reset();
  }

  // The state right after the first check, both services still checking.
  void reset_state() {
    window::LauncherState& s = state();
    s.busy = BusyState::Idle;
    s.page = LauncherPage::SignIn;
    access().clear_message();
    s.login_status = {};
    s.realm_manager_status = {};
    s.realm_list_error.reset();
    s.versions_error.reset();
    s.versions.reset();
    s.installed_version = 0;
    s.realm_rows.clear();
    s.two_factor.reset();
    s.code_sent = false;
    s.show_field_errors = false;
    s.notice.reset();
    s.proton_prompt = false;
    s.new_launcher.reset();
    s.speed = {};
    s.progress->total = 0;
    s.progress->done = 0;
    s.progress->current = 0;
    s.progress->latest = 0;
  }
  // What the window does after a change: the posted renders, then one more;
  // the nested layouts take a pass of the event loop per level.
  void frame() {
    harness.settle();
    launcher->render();
    for (int pass = 0; pass < 3; ++pass) settle();
  }
  void open(LauncherPage page) {
    state().page = page;
    frame();
  }
  void with_versions(std::uint32_t installed) {
    state().versions = proto::Versions{2, {{1, 2'097'722, "First."}, {2, 2'105'393, "Second."}}};
    state().installed_version = installed;
  }
  QLineEdit* input(InputId id) { return &qt_inputs.widget(id); }
  QWidget* shown(const char* id) {
    QWidget* w = find_visible(view.get(), id);
    EXPECT_NE(w, nullptr) << id << "\n" << describe(view.get());
    return w;
  }
  QPoint centre(QWidget* w) { return w->mapTo(view.get(), w->rect().center()); }
  void click_on(QWidget* w) {
    if (w) click_at(view.get(), centre(w));
  }
  void type(const char* text) {
    window::testing::type_keys(*view, text);
    frame();
  }
  window::PagePiece* form() { return view->form_shell()->form(); }
  window::PagePiece* body() { return view->signed_in_shell()->body(); }
  window::PagePiece* footer() { return view->signed_in_shell()->footer(); }
  QColor hint_colour(InputId id) {
    auto* field = dynamic_cast<window::LabelledField*>(input(id)->parentWidget());
    if (!field) return {};
    return field->hint()->palette().color(field->hint()->foregroundRole());
  }

  // The states of the controls' tests: each state's clickable ids
  // (minimize and close aside) and realm cards.
  struct ControlCase {
    const char* name;
    std::function<void()> set;
    std::vector<std::string> ids;
    std::vector<std::int32_t> realms = {};  // the cards shown
  };
  std::vector<ControlCase> control_cases();

  window::QtInputs qt_inputs;
  ForwardView forward;
  std::unique_ptr<window::Launcher> own;
  int checks = 0;

  window::testing::LauncherAccess access() { return window::testing::LauncherAccess(*own); }
};

// A page state as its snapshot shows it: what it sets over reset_state(),
// and which part of the view it draws into.
class PageStateSnapshotTest;
enum class Shows { Form, Body, BodyAndFooter, Footer, Notice };
struct PageState {
  std::string name;  // also its snapshot's name: window/tests/view/snapshots/<name>.txt
  Shows shows;
  std::function<void(PageStateSnapshotTest&)> set;
};
void PrintTo(const PageState& page_state, std::ostream* out) { *out << page_state.name; }

std::vector<PageStatesTest::ControlCase> PageStatesTest::control_cases() {
  launcher::TwoFactorChallenge challenge;
  challenge.account = "Ada";
  return {
      {"sign-in", [] {}, {element_id::to_reset, element_id::sign_in, element_id::to_sign_up}},
      {"two-factor",
       [this, challenge] {
         state().page = LauncherPage::TwoFactorSignIn;
         state().two_factor = challenge;
       },
       {element_id::trust_device, element_id::send_code, element_id::code_to_sign_in}},
      {"sign-up", [this] { state().page = LauncherPage::SignUp; }, {element_id::sign_up, element_id::to_sign_in}},
      {"reset", [this] { state().page = LauncherPage::Reset; }, {element_id::send_code, element_id::reset_to_sign_in}},
      {"reset-sent",
       [this] {
         state().page = LauncherPage::Reset;
         state().code_sent = true;
       },
       {element_id::set_password, element_id::resend, element_id::reset_to_sign_in}},
      {"home",
       [this] {
         with_versions(1);
         state().realm_rows = {row(7, "Aurora", proto::ListingStatus::Online)};
         state().page = LauncherPage::Home;
       },
       {element_id::settings, element_id::sign_out, element_id::check_updates, element_id::go},
       {7}},
      {"home-proton-unreachable",
       [this] {
         with_versions(1);
         state().realm_list_error = "Unreachable.";
         state().proton_prompt = true;
         state().page = LauncherPage::Home;
       },
       {element_id::settings, element_id::sign_out, element_id::realms_retry, element_id::not_now, element_id::go}},
      {"settings",
       [this] {
         with_versions(1);
         state().page = LauncherPage::SettingsPage;
       },
       {element_id::home, element_id::sign_out, element_id::browse, element_id::repair, element_id::look,
        element_id::check_updates, element_id::go}},
      {"notice",
       [this] {
         with_versions(1);
         state().page = LauncherPage::Home;
         state().notice = window::KickNotice{launcher::KickReason::Banned, std::nullopt};
       },
       {element_id::notice_continue}},
  };
}

constexpr std::string_view snapshot_folder = "window/tests/view/snapshots";

class PageStateSnapshotTest : public PageStatesTest, public ::testing::WithParamInterface<PageState> {
 public:
  static std::vector<PageState> states();

 protected:
  std::string drawn(Shows shows) {
    switch (shows) {
      case Shows::Form: return describe(form());
      case Shows::Body: return describe(body());
      case Shows::BodyAndFooter: return describe(body()) + describe(footer());
      case Shows::Footer: return describe(footer());
      case Shows::Notice: return describe(shown("notice"));
    }
    return {};
  }
  // A transfer at 0.5 of 2.0 MB and 1.3 MB/s, versions 1 and 2 known, 1
  // installed.
  void transfer(BusyState busy, std::uint32_t current) {
    with_versions(1);
    state().busy = busy;
    state().progress->total = 2'000'000;
    state().progress->done = 500'000;
    state().progress->current = current;
    state().progress->latest = 2;
    state().speed.rate = 1.3e6;
  }
};

// The launcher's version and commit differ from build to build: the
// snapshots hold the sentence around them.
std::string without_build(std::string text) {
  const std::string build = window::launcher_build_line();
  const std::string kept = window::launcher_build_line("<version>", "<commit>");
  for (std::size_t at = text.find(build); at != std::string::npos; at = text.find(build, at + kept.size()))
    text.replace(at, build.size(), kept);
  return text;
}

std::vector<PageState> PageStateSnapshotTest::states() {
  using T = PageStateSnapshotTest;
  const auto on_page = [](LauncherPage page) { return [page](T& t) { t.state().page = page; }; };
  // The settings page while busy so, with versions 1 and 2 known and this
  // one installed, or none known.
  const auto on_settings = [](BusyState busy, std::optional<std::uint32_t> installed) {
    return [busy, installed](T& t) {
      if (installed) t.with_versions(*installed);
      t.state().busy = busy;
      t.state().page = LauncherPage::SettingsPage;
    };
  };
  const auto two_factor = [](const char* account, bool trust) {
    return [account, trust](T& t) {
      t.state().page = LauncherPage::TwoFactorSignIn;
      launcher::TwoFactorChallenge challenge;
      challenge.account = account;
      challenge.trust = trust;
      t.state().two_factor = challenge;
    };
  };
  std::vector<PageState> states = {
      {"sign-in", Shows::Form, [](T&) {}},
      {"sign-in-checking-box", Shows::Form,
       [](T& t) {
         t.state().busy = BusyState::Checking;
         t.state().realm_list_error = "The realm can't be reached: no answer.";
       }},
      {"sign-in-versions-box", Shows::Form,
       [](T& t) { t.state().versions_error = "The patch list can't be read: HTTP 503."; }},
      {"sign-in-failure-over-box", Shows::Form,
       [](T& t) {
         t.state().realm_list_error = "The realm can't be reached: no answer.";
         t.access().set_message(window::MessageKind::Failure, "Wrong account name or password.");
       }},
      {"sign-in-account", Shows::Form,
       [](T& t) {
         t.state().busy = BusyState::Account;
         t.access().set_message(window::MessageKind::Plain, "Signing in...");
       }},
      {"sign-in-account-made", Shows::Form,
       [](T& t) {
         t.access().set_message(
             window::MessageKind::Success,
             "A link to confirm your email is on its way to ada@example.com. Open it, then sign in here.",
             "Account made");
       }},
      {"sign-up", Shows::Form, on_page(LauncherPage::SignUp)},
      {"two-factor", Shows::Form, two_factor("Ada", false)},
      {"two-factor-no-challenge", Shows::Form, on_page(LauncherPage::TwoFactorSignIn)},
      {"two-factor-ticked", Shows::Form, two_factor("Ada", true)},
      {"reset", Shows::Form, on_page(LauncherPage::Reset)},
      {"reset-sent", Shows::Form,
       [](T& t) {
         t.state().page = LauncherPage::Reset;
         t.state().code_sent = true;
       }},
      {"settings", Shows::Body, on_settings(BusyState::Idle, 1)},
      {"settings-no-versions", Shows::Body, on_settings(BusyState::Idle, std::nullopt)},
      {"settings-verifying", Shows::Body, on_settings(BusyState::Verifying, 2)},
      {"settings-checking", Shows::Body, on_settings(BusyState::Checking, 2)},
      {"home-idle", Shows::BodyAndFooter,
       [](T& t) {
         t.with_versions(1);
         t.state().page = LauncherPage::Home;
       }},
  };

  // Home in each footer state; the body shows only while the versions are
  // unknown (it is home-idle's otherwise). Versions 1 and 2 are known, 1
  // installed, unless a row says otherwise.
  const auto busy_behind = [](BusyState busy) {
    return [busy](T& t) {
      t.with_versions(1);
      t.state().busy = busy;
    };
  };
  const auto versions = [](std::uint32_t installed) { return [installed](T& t) { t.with_versions(installed); }; };
  const auto transfer = [](BusyState busy, std::uint32_t current) {
    return [busy, current](T& t) { t.transfer(busy, current); };
  };
  const struct {
    const char* name;
    std::function<void(T&)> set;
    Shows shows = Shows::Footer;
  } footers[] = {
      {"checking", busy_behind(BusyState::Checking)},
      {"account", busy_behind(BusyState::Account)},
      {"installing-total-0", busy_behind(BusyState::Installing)},
      {"installing-message",
       [](T& t) {
         t.transfer(BusyState::Installing, 0);
         t.access().set_message(window::MessageKind::Plain, "Reading the patch list...");
       }},
      {"installing-patch", transfer(BusyState::Installing, 1)},
      {"verifying", transfer(BusyState::Verifying, 2)},
      {"proton-download", transfer(BusyState::DownloadingProton, 0)},
      {"playing",
       [](T& t) {
         t.with_versions(2);
         t.state().busy = BusyState::Playing;
       }},
      {"versions-error", [](T& t) { t.state().versions_error = "The patch list can't be read: HTTP 503."; },
       Shows::BodyAndFooter},
      {"failure",
       [](T& t) {
         t.with_versions(1);
         t.access().set_message(window::MessageKind::Failure, "The update stopped: the disk is full.");
       }},
      {"new-launcher",
       [](T& t) {
         t.with_versions(2);
         t.state().new_launcher = "/games/OrvoLauncher";
       }},
      {"not-installed", versions(0)},
      {"behind",
       [](T& t) {
         t.state().versions =
             proto::Versions{3, {{1, 2'097'722, "First."}, {2, 2'105'393, "Second."}, {3, 5, "Third."}}};
         t.state().installed_version = 1;
       }},
      {"ahead", versions(3)},
      {"proton-prompt",
       [](T& t) {
         t.with_versions(1);
         t.state().proton_prompt = true;
       }},
  };
  for (const auto& f : footers) {
    states.push_back({std::string("home-") + f.name, f.shows, [set = f.set](T& t) {
                        set(t);
                        t.state().page = LauncherPage::Home;
                      }});
  }

  // The notice over Home and over SignIn, each reason once on each, with
  // the standings that change its lines; a standing's end counts from now.
  using launcher::KickReason;
  using launcher::Standing;
  const struct {
    const char* name;
    LauncherPage page;
    window::KickNotice notice;
  } notices[] = {
      {"home-kicked", LauncherPage::Home, {KickReason::Kicked, std::nullopt}},
      {"home-banned", LauncherPage::Home, {KickReason::Banned, Standing{true, 90'061}}},
      {"home-elsewhere", LauncherPage::Home, {KickReason::LoggedInElsewhere, std::nullopt}},
      {"home-unknown", LauncherPage::Home, {KickReason::Unknown, std::nullopt}},
      {"sign-in-kicked", LauncherPage::SignIn, {KickReason::Kicked, Standing{true, std::nullopt}}},
      {"sign-in-banned", LauncherPage::SignIn, {KickReason::Banned, std::nullopt}},
      {"sign-in-elsewhere", LauncherPage::SignIn, {KickReason::LoggedInElsewhere, Standing{true, std::nullopt}}},
      {"sign-in-unknown", LauncherPage::SignIn, {KickReason::Unknown, Standing{true, 0}}},
  };
  for (const auto& n : notices) {
    states.push_back({std::string("notice-") + n.name, Shows::Notice, [n](T& t) {
                        if (n.page == LauncherPage::Home) t.with_versions(2);
                        t.state().page = n.page;
                        window::KickNotice notice = n.notice;
                        if (notice.standing && notice.standing->until)
                          *notice.standing->until += t.harness.clock.unix_now();
                        t.state().notice = notice;
                      }});
  }
  return states;
}

// Each state draws exactly the elements of its snapshot, the texts' fonts
// and colours with them, and its widgets are sound.
TEST_P(PageStateSnapshotTest, DrawsExactlyItsElements) {
  const PageState& page_state = GetParam();
  reset_state();
  page_state.set(*this);
  frame();
  const std::string file = std::string(snapshot_folder) + "/" + page_state.name + ".txt";
  EXPECT_TRUE(matches_snapshot(file, without_build(drawn(page_state.shows))));
  EXPECT_TRUE(sound_widgets(view.get()));
  shot(view.get(), "state-" + page_state.name);
}

// A case's name is its state's: GoogleTest takes letters, digits and _.
std::string state_case_name(const ::testing::TestParamInfo<PageState>& page_state) {
  std::string name = page_state.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}
INSTANTIATE_TEST_SUITE_P(PageStates, PageStateSnapshotTest, ::testing::ValuesIn(PageStateSnapshotTest::states()),
                         state_case_name);

// A snapshot whose state is gone fails too, so the folder holds only what
// is checked.
TEST(PageStateSnapshots, EachFileIsAState) {
  std::set<std::string> states;
  for (const PageState& page_state : PageStateSnapshotTest::states()) states.insert(page_state.name + ".txt");
  const std::filesystem::path folder = std::filesystem::path(ORVO_SOURCE_DIR) / snapshot_folder;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    EXPECT_TRUE(states.contains(file)) << snapshot_folder << "/" << file << " is no state's snapshot";
  }
}

TEST_F(PageStatesTest, TickerRendersKeepTheNotesScrollAndTheWidgets) {
  proto::Versions versions{40, {}};
  for (std::uint32_t v = 1; v <= 40; ++v) versions.patches.push_back({v, 1000, "One.\nTwo.\nThree."});
  state().versions = versions;
  state().installed_version = 1;
  open(LauncherPage::Home);
  auto* notes = qobject_cast<QScrollArea*>(shown(element_id::patch_notes));
  ASSERT_NE(notes, nullptr);
  QScrollBar* bar = notes->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum() / 2);
  const int scrolled = bar->value();

  state().busy = BusyState::Installing;
  access().begin_transfer();
  state().progress->total = 1000;
  state().progress->latest = 40;
  state().progress->current = 2;
  frame();
  QWidget* track = with_part(view.get(), window::part::progress_track).at(0);
  window::PagePiece* bar_piece = footer();
  const auto widgets = view->findChildren<QWidget*>();
  auto* go = qobject_cast<QPushButton*>(shown(element_id::go));
  for (int tick = 1; tick <= 10; ++tick) {
    SCOPED_TRACE(tick);
    state().progress->done = static_cast<std::uint64_t>(tick) * 90;
    harness.clock.advance(100ms);
    ASSERT_TRUE(harness.timers.fire_delay(100ms));
    harness.settle();
    settle();
    EXPECT_EQ(go->text(), QString::number(tick * 9) + "%");
    EXPECT_FLOAT_EQ(static_cast<float>(track->property("fraction").toDouble()), static_cast<float>(tick) * 0.09f);
    EXPECT_TRUE(qobject_cast<QLabel*>(with_part(view.get(), window::part::status_line).at(0))
                    ->text()
                    .startsWith("Patch 2 of 40"));
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(find_visible(view.get(), element_id::patch_notes), notes);
    EXPECT_EQ(footer(), bar_piece);
    EXPECT_EQ(with_part(view.get(), window::part::progress_track).at(0), track);
    EXPECT_EQ(view->findChildren<QWidget*>(), widgets);
  }
  shot(view.get(), "home-ticking");
}

// Home's patch notes scrolled to their end, Settings and back: they are
// where they were, not moved by a layout of the row without the realms.
TEST_F(PageStatesTest, TheNotesKeepTheirScrollAcrossTheSettingsPage) {
  proto::Versions versions{2, {}};
  versions.patches.push_back({1, 1000, "The first install."});
  versions.patches.push_back({2, 1000, "Long" + std::string(200'000, 'x')});
  state().versions = versions;
  state().installed_version = 2;
  open(LauncherPage::Home);
  auto* notes = qobject_cast<QScrollArea*>(shown(element_id::patch_notes));
  ASSERT_NE(notes, nullptr);
  QScrollBar* bar = notes->verticalScrollBar();
  // The list makes its entries as it is scrolled: to its very end.
  for (int round = 0; round < 5; ++round) {
    bar->setValue(bar->maximum());
    frame();
  }
  ASSERT_GT(bar->value(), 0);
  const int scrolled = bar->value();
  open(LauncherPage::SettingsPage);
  open(LauncherPage::Home);
  EXPECT_EQ(find_visible(view.get(), element_id::patch_notes), notes);
  EXPECT_EQ(bar->value(), scrolled);
}

TEST_F(PageStatesTest, ARenderWithARecheckDueWhileIdleDrawsChecking) {
  with_versions(2);
  for (LauncherPage page : {LauncherPage::Home, LauncherPage::SettingsPage}) {
    SCOPED_TRACE(static_cast<int>(page));
    state().busy = BusyState::Idle;
    open(page);
    ASSERT_TRUE(qobject_cast<QPushButton*>(shown(element_id::go))->isEnabled());
    state().recheck_due = true;
    launcher->render();
    settle();
    EXPECT_FALSE(state().recheck_due);
    EXPECT_EQ(state().busy, BusyState::Checking);
    auto* go = qobject_cast<QPushButton*>(shown(element_id::go));
    EXPECT_EQ(go->text(), "...");
    EXPECT_FALSE(go->isEnabled());
    EXPECT_EQ(qobject_cast<QLabel*>(with_part(view.get(), window::part::status_line).at(0))->text(),
              "Connecting to the realm...");
    EXPECT_FALSE(visible(view.get(), element_id::check_updates));
    if (page == LauncherPage::SettingsPage) {
      auto* look = qobject_cast<QPushButton*>(shown(element_id::look));
      EXPECT_EQ(look->text(), "Checking...");
      EXPECT_FALSE(look->isEnabled());
      EXPECT_FALSE(qobject_cast<QPushButton*>(shown(element_id::repair))->isEnabled());
    }
    shot(view.get(), std::string("recheck-due-") + std::to_string(static_cast<int>(page)));
    harness.settle();
  }
  EXPECT_EQ(checks, 2);
}

TEST_F(PageStatesTest, UnderTheNoticeTheTitleBarStaysLive) {
  with_versions(2);
  state().notice = window::KickNotice{launcher::KickReason::Kicked, std::nullopt};
  for (LauncherPage page : {LauncherPage::Home, LauncherPage::SignIn}) {
    SCOPED_TRACE(static_cast<int>(page));
    clicks.clear();
    open(page);
    ASSERT_TRUE(visible(view.get(), element_id::notice));
    for (const char* id : {element_id::close, element_id::minimize, element_id::drag}) {
      QWidget* w = shown(id);
      EXPECT_EQ(view->childAt(centre(w)), w) << id;
    }
    click_on(shown(element_id::minimize));
    click_on(shown(element_id::close));
    EXPECT_EQ(clicks, (std::vector<std::string>{element_id::minimize, element_id::close}));
  }
}

TEST_F(PageStatesTest, SignUpHintsFollowFocusBlurAndAFailedSubmit) {
  const QColor neutral("#8C7E66"), good("#86B36A"), bad("#DB5A3C");
  open(LauncherPage::SignUp);
  for (InputId id : {InputId::SignUpAccount, InputId::Email, InputId::Password, InputId::PasswordAgain})
    EXPECT_EQ(hint_colour(id), neutral);

  click_on(input(InputId::SignUpAccount));
  ASSERT_TRUE(input(InputId::SignUpAccount)->hasFocus());
  type("ab");
  EXPECT_EQ(input(InputId::SignUpAccount)->text(), "ab");
  EXPECT_EQ(hint_colour(InputId::SignUpAccount), neutral) << "invalid but focused";
  shot(view.get(), "sign-up-focused-invalid");

  click_on(input(InputId::Email));
  frame();
  EXPECT_EQ(hint_colour(InputId::SignUpAccount), bad) << "invalid and left";
  EXPECT_EQ(hint_colour(InputId::Email), neutral);
  type("ada@example.com");
  EXPECT_EQ(hint_colour(InputId::Email), good) << "valid while focused";

  click_on(input(InputId::PasswordAgain));
  QTest::keyClick(view->windowHandle(), Qt::Key_Return);
  frame();
  EXPECT_TRUE(state().show_field_errors);
  EXPECT_EQ(hint_colour(InputId::SignUpAccount), bad);
  EXPECT_EQ(hint_colour(InputId::Email), good);
  EXPECT_EQ(hint_colour(InputId::Password), bad) << "untouched, after the submit";
  EXPECT_EQ(hint_colour(InputId::PasswordAgain), bad) << "focused, after the submit";
  shot(view.get(), "sign-up-red-hints");

  type("secret-password");
  click_on(input(InputId::Password));
  type("secret-password");
  EXPECT_EQ(hint_colour(InputId::Password), good);
  EXPECT_EQ(hint_colour(InputId::PasswordAgain), good);
}

// Ticking "Trust this device" with the mouse, as a player does between
// typing the code and pressing Return: the code keeps the focus, and Return
// still submits, with the trust flag the click set.
TEST_F(PageStatesTest, TickingTrustKeepsTheFocusInTheCodeAndReturnSubmits) {
  launcher::TwoFactorChallenge challenge;
  challenge.account = "Ada";
  challenge.deadline = std::chrono::steady_clock::time_point::max();
  state().two_factor = challenge;
  auto config = config::parse_config("[login]\nservice = \"https://127.0.0.1:9/\"\n");
  ASSERT_TRUE(config) << config::describe_config_error(config.error());
  state().config = std::move(*config);
  open(LauncherPage::TwoFactorSignIn);
  QLineEdit* code = input(InputId::TwoFactorCode);
  click_on(code);
  ASSERT_TRUE(code->hasFocus());
  type("123456");
  for (const bool ticked : {true, false, true}) {
    SCOPED_TRACE(ticked);
    clicks.clear();
    click_on(shown(element_id::trust_device));
    ASSERT_EQ(clicks, std::vector<std::string>{element_id::trust_device});
    launcher->click(clicks.front());
    frame();
    EXPECT_EQ(state().two_factor->trust, ticked);
    EXPECT_TRUE(code->hasFocus()) << "the focus is on "
                                  << (QApplication::focusWidget()
                                          ? QApplication::focusWidget()->metaObject()->className()
                                          : "nothing");
  }
  ASSERT_EQ(state().busy, BusyState::Idle);
  QTest::keyClick(view->windowHandle(), Qt::Key_Return);
  // The code's check started (its job not run yet).
  EXPECT_EQ(state().busy, BusyState::Account) << state().message_text;
  EXPECT_EQ(code->text(), "123456");
}

// The visible controls that take a click where they are drawn, by id.
std::vector<std::string> reachable_controls(QWidget* root) {
  std::vector<std::string> ids;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const QString id = w->objectName();
    if (id.isEmpty() || id.startsWith(QLatin1String("qt_")) || !w->isVisibleTo(root)) continue;
    const bool clickable = qobject_cast<QAbstractButton*>(w) != nullptr ||
                           (w->cursor().shape() == Qt::PointingHandCursor && !qobject_cast<QLineEdit*>(w));
    if (!clickable) continue;
    QWidget* hit = root->childAt(w->mapTo(root, w->rect().center()));
    if (hit == w || w->isAncestorOf(hit)) ids.push_back(id.toStdString());
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Each state's controls each reach click with their id, or click_realm with
// their realm; together the states reach every id click acts on, and none
// other (an id click does not know is a WARN and does nothing).
TEST_F(PageStatesTest, EveryControlsClickReachesClickWithItsId) {
  const std::vector<ControlCase> cases = control_cases();
  std::set<std::string> reached;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    c.set();
    frame();
    std::vector<std::string> ids = c.ids;
    ids.insert(ids.end(), {element_id::minimize, element_id::close});
    std::vector<std::string> sorted = ids;
    for (const std::int32_t realm : c.realms) sorted.push_back(element_id::realm_card(realm));
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(reachable_controls(view.get()), sorted) << describe(view.get());
    clicks.clear();
    realm_clicks.clear();
    for (const std::string& id : ids) click_on(shown(id.c_str()));
    for (const std::int32_t realm : c.realms) click_on(shown(element_id::realm_card(realm).c_str()));
    EXPECT_EQ(clicks, ids);
    EXPECT_EQ(realm_clicks, c.realms);
    reached.insert(clicks.begin(), clicks.end());
  }
  EXPECT_EQ(reached, std::set<std::string>(element_id::clickable.begin(), element_id::clickable.end()));
}

// Scrolls each scroll area that holds the widget, the innermost first,
// until the widget shows, as a player would.
void bring_into_view(QWidget* widget) {
  for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(above)) area->ensureWidgetVisible(widget, 0, 0);
  }
  settle();
}

// The widget lies whole inside the window and takes the pointer at its
// centre.
::testing::AssertionResult within_reach(QWidget* root, QWidget* widget) {
  const QRect area(widget->mapTo(root, QPoint(0, 0)), widget->size());
  if (!root->rect().contains(area)) {
    return ::testing::AssertionFailure() << widget->objectName().toStdString() << " lies at " << area.x() << ","
                                         << area.y() << " " << area.width() << "x" << area.height()
                                         << ", outside the window";
  }
  QWidget* hit = root->childAt(area.center());
  if (hit != widget && !widget->isAncestorOf(hit)) {
    return ::testing::AssertionFailure() << widget->objectName().toStdString() << " is covered by "
                                         << (hit ? hit->metaObject()->className() : "nothing");
  }
  return ::testing::AssertionSuccess();
}

// On a screen smaller than the window the window takes the screen's free
// area (place_in); there every control and input is on it, or scrolls onto
// it, and takes its click.
TEST_F(PageStatesTest, OnSmallScreensEveryControlAndInputCanBeReached) {
  const struct {
    const char* screen;
    QSize window;
  } screens[] = {
      {"1024 x 600", {1000, 600}},
      {"800 x 600", {800, 600}},
      {"1366 x 768 at a scale of 1.25 (1093 x 614) under a 24 px panel", {1000, 595}},
      {"the least window", {640, 480}},
  };
  const std::vector<ControlCase> cases = control_cases();
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.screen);
    view->resize(screen.window);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      reset_state();
      c.set();
      // A page with enough to fill its middle: realms and patches.
      if (state().page == LauncherPage::Home && state().realm_rows.size() == 1) {
        for (std::int32_t id = 20; id < 40; ++id)
          state().realm_rows.push_back(row(id, "Realm " + std::to_string(id), proto::ListingStatus::Online));
      }
      frame();
      ASSERT_EQ(view->size(), screen.window);
      std::vector<std::string> ids = c.ids;
      ids.insert(ids.end(), {element_id::minimize, element_id::close});
      for (const std::int32_t realm : c.realms) ids.push_back(element_id::realm_card(realm));
      clicks.clear();
      realm_clicks.clear();
      for (const std::string& id : ids) {
        QWidget* control = shown(id.c_str());
        if (!control) continue;
        bring_into_view(control);
        EXPECT_TRUE(within_reach(view.get(), control)) << id;
        click_on(control);
      }
      std::vector<std::string> expected(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(c.realms.size()));
      EXPECT_EQ(clicks, expected);
      EXPECT_EQ(realm_clicks, c.realms);
      for (QLineEdit* input : view->findChildren<QLineEdit*>()) {
        if (!input->isVisibleTo(view.get())) continue;
        bring_into_view(input);
        EXPECT_TRUE(within_reach(view.get(), input)) << input->placeholderText().toStdString();
      }
      shot(view.get(), std::string("small-") + std::to_string(screen.window.width()) + "x" +
                           std::to_string(screen.window.height()) + "-" + c.name);
    }
  }
}

// The sign-up page with its field errors and a failure is taller than the
// least window: its column scrolls, and its scroll bar (groove and handle)
// stays clear of the title bar's buttons it runs under.
TEST_F(PageStatesTest, AScrollingFormColumnKeepsItsBarOffTheTitleButtons) {
  view->resize(640, 480);
  state().page = LauncherPage::SignUp;
  state().show_field_errors = true;
  access().set_message(window::MessageKind::Failure,
                       "Not yet: check the account name, the email, the password and the password again (in red "
                       "above).");
  frame();
  auto* column = find_visible(view.get(), element_id::form_column);
  auto* area = dynamic_cast<QScrollArea*>(column);
  ASSERT_NE(area, nullptr) << describe(view.get());
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_TRUE(bar->isVisibleTo(view.get())) << "the page fits: nothing to show";
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_All;
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  for (const auto part : {QStyle::SC_ScrollBarGroove, QStyle::SC_ScrollBarSlider}) {
    SCOPED_TRACE(static_cast<int>(part));
    const QRect drawn = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
    const QRect in_view(bar->mapTo(view.get(), drawn.topLeft()), drawn.size());
    ASSERT_FALSE(in_view.isEmpty());
    for (const char* id : {element_id::minimize, element_id::close}) {
      QWidget* button = shown(id);
      ASSERT_NE(button, nullptr);
      const QRect at(button->mapTo(view.get(), QPoint(0, 0)), button->size());
      EXPECT_FALSE(in_view.intersects(at)) << id;
    }
  }
}

// The brightest channel of any pixel of the area: the art shows only dim,
// soft tones between the panels and along their edges.
int brightest(QWidget* view, QRect area) {
  const QImage image = view->grab().toImage();
  int most = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      most = std::max({most, c.red(), c.green(), c.blue()});
    }
  return most;
}
constexpr int dim = 0x60;

// The panel's visible items top to bottom.
std::vector<QWidget*> column_items(QWidget* panel) {
  std::vector<QWidget*> items;
  QLayout* column = panel->layout();
  for (int i = 0; i < column->count(); ++i) {
    QWidget* w = column->itemAt(i)->widget();
    if (w && w->isVisibleTo(panel)) items.push_back(w);
  }
  return items;
}

TEST_F(PageStatesTest, FormPanelsHaveTheirGapsPaddingsAndSizes) {
  const struct {
    const char* name;
    std::function<void()> set;
    int top_bottom, left_right;
    std::vector<int> gaps;
    std::vector<std::pair<const char*, std::pair<int, int>>> buttons;  // id, height and text size
    const char* centred = nullptr;                                     // a link alone in its row
  } cases[] = {
      {"sign-in", [] {}, 24, 24, {14, 14, 8, 14, 14}, {{element_id::sign_in, {50, 20}}}},
      {"two-factor",
       [this] { state().page = LauncherPage::TwoFactorSignIn; },
       24,
       24,
       {14, 14, 14, 14, 14, 14},
       {{element_id::send_code, {50, 20}}},
       element_id::code_to_sign_in},
      {"sign-up",
       [this] { state().page = LauncherPage::SignUp; },
       18,
       22,
       {10, 10, 10, 10, 10, 10},
       {{element_id::sign_up, {48, 18}}}},
      {"reset",
       [this] { state().page = LauncherPage::Reset; },
       18,
       22,
       {10, 10, 10},
       {{element_id::send_code, {46, 17}}},
       element_id::reset_to_sign_in},
      {"reset-sent",
       [this] {
         state().page = LauncherPage::Reset;
         state().code_sent = true;
       },
       18,
       22,
       {10, 10, 10, 10, 10, 10},
       {{element_id::set_password, {46, 17}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    c.set();
    frame();
    QWidget* panel = form();
    const std::vector<QWidget*> items = column_items(panel);
    ASSERT_EQ(items.size(), c.gaps.size() + 1) << describe(panel);
    // Inside the panel's 1 px border.
    const QRect inner = panel->contentsRect();
    EXPECT_EQ(inner, panel->rect().adjusted(1, 1, -1, -1));
    EXPECT_EQ(items.front()->y() - inner.top(), c.top_bottom);
    EXPECT_EQ(inner.bottom() - items.back()->geometry().bottom(), c.top_bottom);
    for (QWidget* item : items) {
      EXPECT_EQ(item->x() - inner.left(), c.left_right);
      EXPECT_EQ(inner.right() - item->geometry().right(), c.left_right);
    }
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
      EXPECT_EQ(items[i + 1]->y() - items[i]->geometry().bottom() - 1, c.gaps[i]) << "after item " << i;
    for (const auto& [id, size] : c.buttons) {
      QWidget* button = shown(id);
      EXPECT_EQ(button->height(), size.first) << id;
      EXPECT_EQ(QFontInfo(button->font()).pixelSize(), size.second) << id;
    }
    // Left of the panel's edge and above its top-left corner the character
    // shows nothing bright.
    const QRect in_view(panel->mapTo(view.get(), QPoint(0, 0)), panel->size());
    EXPECT_LE(brightest(view.get(), QRect(in_view.left() - 24, in_view.top() - 24, 24, in_view.height() + 24)), dim);
    EXPECT_LE(brightest(view.get(), QRect(in_view.left(), in_view.top() - 24, 48, 24)), dim);
    if (c.centred) {
      QWidget* link = shown(c.centred);
      const int middle = link->mapTo(panel, link->rect().center()).x();
      EXPECT_LE(std::abs(middle - inner.center().x()), 1) << c.centred;
    }
    // Each field: the label row, 5 px, the input at the field's width.
    for (QWidget* field : with_part(panel, window::part::field)) {
      auto* edit = field->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      int label_bottom = 0;
      for (auto* label : field->findChildren<QLabel*>())
        if (label->isVisibleTo(field)) label_bottom = std::max(label_bottom, label->geometry().bottom() + 1);
      EXPECT_EQ(edit->y() - label_bottom, 5) << edit->objectName().toStdString();
      EXPECT_EQ(edit->geometry().bottom() + 1, field->height());
      EXPECT_EQ(edit->width(), field->width());
      // Room around the text inside the border, not a line edit as thin as its text.
      EXPECT_GE(edit->height(), QFontMetrics(edit->font()).height() + 2 * 5 + 2) << edit->objectName().toStdString();
    }
  }
}
// One footer height in every state with a one-line status: as high as the
// status, the bar and the link with their gaps, so the panels' bottom edge
// never moves; the status line keeps its place when the link goes.
TEST_F(PageStatesTest, TheFooterKeepsItsPaddingsGapsAndHeightInEveryState) {
  const struct {
    const char* name;
    std::uint32_t installed;
    BusyState busy;
    bool bar, link;
  } cases[] = {
      {"idle, behind", 1, BusyState::Idle, true, true},
      {"idle, up to date", 2, BusyState::Idle, false, true},
      {"busy, behind", 1, BusyState::Account, true, false},
      {"playing", 2, BusyState::Playing, false, false},
  };
  std::optional<int> height, status_top;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    with_versions(c.installed);
    state().busy = c.busy;
    open(LauncherPage::Home);
    QWidget* bar = footer();
    QWidget* go = shown(element_id::go);
    std::vector<QWidget*> left{with_part(bar, window::part::status_line).at(0)};
    if (c.bar) left.push_back(with_part(bar, window::part::progress_track).at(0));
    if (c.link) left.push_back(shown(element_id::check_updates));
    ASSERT_EQ(with_part(bar, window::part::progress_track).size(), c.bar ? 1u : 0u);
    const auto in_bar = [bar](QWidget* w) { return QRect(w->mapTo(bar, QPoint(0, 0)), w->size()); };
    const QRect inner = bar->contentsRect();  // below the 1 px top border
    EXPECT_EQ(inner.top(), 1);
    EXPECT_EQ(in_bar(go).right(), inner.right() - 24);
    EXPECT_EQ(in_bar(left.front()).left(), inner.left() + 24);
    EXPECT_EQ(in_bar(go).left() - in_bar(left.front()).right() - 1, 22);
    for (std::size_t i = 0; i + 1 < left.size(); ++i)
      EXPECT_EQ(in_bar(left[i + 1]).top() - in_bar(left[i]).bottom() - 1, 9) << "after item " << i;
    // No item stretched: the gaps are the texts' gaps.
    for (QWidget* item : left) {
      const int natural = item->hasHeightForWidth() ? item->heightForWidth(item->width())
                                                    : std::max(item->sizeHint().height(), item->minimumHeight());
      EXPECT_EQ(item->height(), natural) << item->property(window::part_property).toString().toStdString();
    }
    // With the bar and the link the column is 16 px from the top and the
    // bottom; the go button and any shorter column are centred in the same
    // height.
    // The link's row keeps its place while no link shows.
    QWidget* link_row = bar->findChild<QPushButton*>(element_id::check_updates)->parentWidget();
    const int column_top = in_bar(left.front()).top(), column_bottom = in_bar(link_row).bottom();
    QWidget* above_link = left[left.size() - (c.link ? 2 : 1)];
    EXPECT_EQ(in_bar(link_row).top() - in_bar(above_link).bottom() - 1, 9);
    if (c.bar && c.link) {
      EXPECT_EQ(column_top - inner.top(), 16);
      EXPECT_EQ(inner.bottom() - column_bottom, 16);
    }
    EXPECT_LE(std::abs((column_top + column_bottom) - (in_bar(go).top() + in_bar(go).bottom())), 2);
    if (!height) height = bar->height();
    EXPECT_EQ(bar->height(), *height);
    // The bar's states share the status line's place, link or none.
    if (c.bar) {
      if (!status_top) status_top = column_top;
      EXPECT_EQ(column_top, *status_top);
    }
  }
}

TEST_F(PageStatesTest, TheFooterShrinksBackAfterALongMessage) {
  with_versions(2);
  open(LauncherPage::Home);
  const int before = footer()->height();
  access().set_message(window::MessageKind::Failure, std::string(300, 'x'));
  frame();
  access().clear_message();
  frame();
  EXPECT_EQ(footer()->height(), before);
  // The same with the bar shown under the message (where its second line
  // grows the footer), hidden after it.
  state().installed_version = 0;
  frame();
  const int with_bar = footer()->height();
  access().set_message(window::MessageKind::Failure, std::string(300, 'x'));
  frame();
  EXPECT_GT(footer()->height(), with_bar);
  access().clear_message();
  state().installed_version = 2;
  frame();
  EXPECT_EQ(footer()->height(), before);
}

// A sentence around a 600-character folder keeps the footer at the height of
// any two-line status (with the bar and the link under it, where a second
// line shows): the status line shows its start and its end, the folder
// loses its middle, and the label keeps the whole text.
TEST_F(PageStatesTest, ALongFolderInTheStatusKeepsTheFooterHeight) {
  with_versions(1);
  open(LauncherPage::Home);
  auto* status = dynamic_cast<window::WrapLabel*>(with_part(footer(), window::part::status_line).at(0));
  ASSERT_NE(status, nullptr);
  const auto height_with = [&](const std::string& text) {
    access().set_message(window::MessageKind::Failure, text);
    frame();
    return footer()->height();
  };
  std::string two_lines = "Two lines";
  while (QFontMetrics(status->font()).horizontalAdvance(window::qtext(two_lines)) < status->width() * 3 / 2)
    two_lines += " of words";
  const int two_line_height = height_with(two_lines);
  ASSERT_EQ(status->shown_text(), window::qtext(two_lines));
  ASSERT_GT(two_line_height, height_with("One line."));

  std::string folder = "/home/player";
  while (folder.size() < 600) folder += "/games-" + std::to_string(folder.size());
  folder += "/Orvo";
  const struct {
    launcher::IoError cause;
    const char* end;
  } rows[] = {
      {launcher::io_error_from_errno(EACCES), "/Orvo. Choose another install location in Settings."},
      {launcher::io_error_from_errno(ENOTDIR), "/Orvo (it is a file, not a folder)."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.end);
    const std::string sentence = launcher::friendly_message(launcher::LauncherError::File{folder, row.cause});
    ASSERT_GT(sentence.size(), 600u);
    EXPECT_EQ(height_with(sentence), two_line_height);
    EXPECT_EQ(status->text(), window::qtext(sentence));
    const QString shown = status->shown_text();
    EXPECT_TRUE(shown.startsWith(window::qtext(sentence.substr(0, sentence.find(folder)) + "/home/player")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromLatin1(row.end))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(status->height(), status->heightForWidth(status->width()));
  }
  shot(view.get(), "home-long-folder");
  access().clear_message();
  frame();
}

TEST_F(PageStatesTest, TheSettingsPanelHasItsGapsPaddingAndSizes) {
  with_versions(1);
  open(LauncherPage::SettingsPage);
  auto* panel = qobject_cast<QScrollArea*>(shown(element_id::settings_panel));
  ASSERT_NE(panel, nullptr);
  QWidget* content = panel->widget();
  const std::vector<QWidget*> items = column_items(content);
  ASSERT_EQ(items.size(), 10u) << describe(content);
  // Inside the 1 px border: 18 on every side of the content.
  EXPECT_EQ(content->mapTo(panel, items.front()->pos()), QPoint(19, 19));
  EXPECT_EQ(items.front()->width(), panel->viewport()->width() - 2 * 18);
  // 14 between items; the two 6 px spacers are items of their own.
  const std::vector<int> gaps{14, 14, 14, 34, 14, 14, 34, 14, 14};
  for (std::size_t i = 0; i + 1 < items.size(); ++i)
    EXPECT_EQ(items[i + 1]->y() - items[i]->geometry().bottom() - 1, gaps[i]) << "after item " << i;
  for (const auto& [id, height, size] :
       {std::tuple{element_id::browse, 34, 12}, {element_id::repair, 36, 13}, {element_id::look, 36, 13}}) {
    QWidget* button = shown(id);
    EXPECT_EQ(button->height(), height) << id;
    EXPECT_EQ(QFontInfo(button->font()).pixelSize(), size) << id;
  }
  // The two rows hold their buttons at the buttons' own width, at the left.
  for (const char* id : {element_id::repair, element_id::look}) {
    QWidget* button = shown(id);
    EXPECT_EQ(button->x(), 0) << id;
    EXPECT_EQ(button->width(), button->sizeHint().width()) << id;
  }
  // All of it shows at the window's fixed size, the last button too, with
  // no scroll bar; a shorter window scrolls to the same button.
  QWidget* look = shown(element_id::look);
  EXPECT_FALSE(panel->verticalScrollBar()->isVisible());
  EXPECT_LE(look->mapTo(panel->viewport(), QPoint(0, look->height())).y() + 18, panel->viewport()->height());
  view->resize(1000, 560);
  settle();
  EXPECT_TRUE(panel->verticalScrollBar()->isVisible());
  panel->ensureWidgetVisible(look, 0, 0);
  settle();
  EXPECT_LE(look->mapTo(panel->viewport(), QPoint(0, look->height())).y(), panel->viewport()->height());
  view->resize(1000, 660);
  settle();
  // Browse beside the field, bottoms aligned, 10 px apart.
  QWidget* field = input(InputId::InstallLocation)->parentWidget();
  QWidget* browse = shown(element_id::browse);
  EXPECT_EQ(browse->geometry().bottom(), field->geometry().bottom());
  EXPECT_EQ(browse->x() - field->geometry().right() - 1, 10);
}

// Beside a footer a two-line status makes taller (the bar under it), the
// settings panel still shows all of it without a scroll bar: its gaps
// close up, evenly, and open again when the footer is back to one line.
TEST_F(PageStatesTest, TheSettingsPanelFitsBesideATwoLineFooter) {
  const auto gaps_of = [](QWidget* content) {
    const std::vector<QWidget*> items = column_items(content);
    std::vector<int> gaps;
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
      gaps.push_back(items[i + 1]->y() - items[i]->geometry().bottom() - 1);
    return gaps;
  };
  const std::vector<int> designed{14, 14, 14, 34, 14, 14, 34, 14, 14};
  const struct {
    const char* name;
    BusyState busy;
    window::MessageKind kind;
  } cases[] = {
      {"idle, behind, a failure", BusyState::Idle, window::MessageKind::Failure},
      {"idle, behind, a plain message", BusyState::Idle, window::MessageKind::Plain},
      {"checking, a failure", BusyState::Checking, window::MessageKind::Failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    with_versions(1);  // behind: the bar shows under the status
    state().busy = c.busy;
    open(LauncherPage::SettingsPage);
    auto* panel = qobject_cast<QScrollArea*>(shown(element_id::settings_panel));
    ASSERT_NE(panel, nullptr);
    const int one_line = footer()->height();
    ASSERT_EQ(gaps_of(panel->widget()), designed);
    auto* status = dynamic_cast<window::WrapLabel*>(with_part(footer(), window::part::status_line).at(0));
    ASSERT_NE(status, nullptr);
    std::string two_lines = "The realm's settings could not be refreshed";
    while (QFontMetrics(status->font()).horizontalAdvance(window::qtext(two_lines)) < status->width() * 3 / 2)
      two_lines += " and again";
    access().set_message(c.kind, two_lines);
    frame();
    ASSERT_GT(footer()->height(), one_line) << "the second line no longer grows the footer";
    EXPECT_FALSE(panel->verticalScrollBar()->isVisible());
    QWidget* look = shown(element_id::look);
    EXPECT_LE(look->mapTo(panel->viewport(), QPoint(0, look->height())).y() + 18, panel->viewport()->height());
    const std::vector<int> gaps = gaps_of(panel->widget());
    ASSERT_EQ(gaps.size(), designed.size());
    const int gap = gaps.front();
    EXPECT_LT(gap, 14);
    EXPECT_GE(gap, 8);
    for (std::size_t i = 0; i < gaps.size(); ++i)
      EXPECT_EQ(gaps[i], designed[i] == 34 ? 2 * gap + 6 : gap) << "after item " << i;
    shot(view.get(), std::string("settings-two-line-footer-") + (c.busy == BusyState::Idle ? "idle" : "checking") +
                         (c.kind == window::MessageKind::Failure ? "" : "-plain"));
    access().clear_message();
    frame();
    EXPECT_EQ(footer()->height(), one_line);
    EXPECT_EQ(gaps_of(panel->widget()), designed);
    EXPECT_FALSE(panel->verticalScrollBar()->isVisible());
  }
}

TEST_F(PageStatesTest, TheNoticeCardHasItsWidthGapsAndPadding) {
  const struct {
    launcher::KickReason reason;
    std::optional<launcher::Standing> standing;
    std::size_t lines;
  } cases[] = {
      {launcher::KickReason::LoggedInElsewhere, std::nullopt, 1},
      {launcher::KickReason::Kicked, launcher::Standing{true, std::nullopt}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    state().notice = window::KickNotice{c.reason, c.standing};
    open(LauncherPage::SignIn);
    QWidget* card = shown(element_id::notice_card);
    EXPECT_EQ(card->width(), 460);
    // The heading, the lines, the row with "Continue".
    std::vector<QWidget*> items;
    for (QWidget* w : card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisibleTo(card)) items.push_back(w);
    std::sort(items.begin(), items.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    ASSERT_EQ(items.size(), c.lines + 2) << describe(card);
    const QRect inner = card->contentsRect();  // inside the border, 2 px on the left
    EXPECT_EQ(inner, card->rect().adjusted(2, 1, -1, -1));
    EXPECT_EQ(items.front()->y() - inner.top(), 26);
    EXPECT_EQ(inner.bottom() - items.back()->geometry().bottom(), 26);
    for (QWidget* item : items) {
      EXPECT_EQ(item->x() - inner.left(), 26);
      EXPECT_EQ(inner.right() - item->geometry().right(), 26);
    }
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
      EXPECT_EQ(items[i + 1]->y() - items[i]->geometry().bottom() - 1, 14) << "after item " << i;
    // The button's row has a top margin of 6 of its own.
    QWidget* go_on = shown(element_id::notice_continue);
    const QRect button(go_on->mapTo(card, QPoint(0, 0)), go_on->size());
    EXPECT_EQ(button.top() - items[items.size() - 2]->geometry().bottom() - 1, 14 + 6);
    EXPECT_EQ(button.bottom(), items.back()->geometry().bottom());
    EXPECT_EQ(go_on->height(), 42);
    EXPECT_EQ(QFontInfo(go_on->font()).pixelSize(), 16);
    EXPECT_EQ(button.right(), inner.right() - 26);
    shot(view.get(), "notice-card-" + std::to_string(c.lines));
  }
}

TEST_F(PageStatesTest, TheHomeBodyHasItsGapsAndPaddings) {
  for (bool known : {true, false}) {
    SCOPED_TRACE(known);
    if (known) with_versions(1);
    open(LauncherPage::Home);
    QWidget* notes = body();
    QWidget* realms = view->signed_in_shell()->realm_column();
    const QRect in_view(notes->mapTo(view.get(), QPoint(0, 0)), notes->size());
    EXPECT_EQ(in_view.left(), 24);
    EXPECT_EQ(in_view.top(), 96 + 24);
    EXPECT_EQ(realms->width(), 300);
    EXPECT_EQ(realms->x() - notes->geometry().right() - 1, 18);
    EXPECT_EQ(realms->geometry().bottom(), notes->geometry().bottom());
    // The backdrop between the two panels is dim.
    EXPECT_LE(brightest(view.get(), QRect(in_view.right() + 1, in_view.top(), 18, in_view.height())), dim);
    const std::vector<QWidget*> items = column_items(notes);
    ASSERT_EQ(items.size(), known ? 2u : 3u) << describe(notes);
    const QRect inner = notes->contentsRect();
    EXPECT_EQ(items.front()->y() - inner.top(), 18);
    EXPECT_EQ(inner.bottom() - items.back()->geometry().bottom(), 18);
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
      EXPECT_EQ(items[i + 1]->y() - items[i]->geometry().bottom() - 1, 10) << "after item " << i;
    reset_state();
  }
}

}  // namespace
}  // namespace orvo::window::testing
