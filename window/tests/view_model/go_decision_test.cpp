// The go button in every state it decides on: what go_action decides, the
// label the footer draws for it and what the press then does, so that the
// label always names the press.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "orvo/config/valid_config.h"
#include "orvo/window/core/go_action.h"
#include "orvo/window/model/view_model.h"
#include "orvo/window/test/harness.h"

namespace orvo::window {
namespace {

// One rung of the go decision: arrange changes the base state the test sets up, and the fields
// give the expected action, label, busy state after the press and restart count.
struct GoRow {
  const char* name;
  std::function<void(LauncherState&)> arrange;  // on a signed-in Home, the realm at 5, nothing installed
  GoAction action;
  std::string_view label;
  BusyState after_press;
  std::size_t restarts = 0;  // each one quits
};

// Prints a failing row by its name.
void PrintTo(const GoRow& row, std::ostream* out) { *out << row.name; }

// Parses a minimal config holding only a login service, the one the Harness creates the Launcher
// from; a parse error is reported with its description.
config::ValidConfig go_table_config() {
  auto config = config::parse_config("[login]\nservice = \"https://127.0.0.1:9/\"\n");
  if (!config) ADD_FAILURE() << config::describe_config_error(config.error());
  return std::move(*config);
}

class GoDecisionTable : public ::testing::TestWithParam<GoRow> {};

// Reads go_action and the footer's label from the same state before pressing, because the press
// changes the busy state the label is drawn from.
TEST_P(GoDecisionTable, TheLabelNamesWhatThePressDoes) {
  const GoRow& row = GetParam();
  testing::Harness h;
  Launcher& launcher = h.create(go_table_config());
  h.settle();
  LauncherState& state = h.state();
  launcher::Session session;
  session.token = "tok";
  session.expires_in = 3600;
  // The session is stamped with the harness clock's steady time, so the state counts as signed in.
  state.session = HeldSession{session, h.clock.steady_now()};
  state.page = LauncherPage::Home;
  state.versions = proto::Versions{5, {}};
  state.installed_version = 0;
  row.arrange(state);

  EXPECT_EQ(go_action(state), row.action);
  EXPECT_EQ(footer_view(footer_input(launcher)).go_label, row.label);
  // Presses the button by its id, the way the view would.
  launcher.click("go");
  EXPECT_EQ(state.busy, row.after_press);
  EXPECT_EQ(h.services.restarts.size(), row.restarts);
  // Restarts and quits are checked together: each restart row expects exactly as many quits.
  EXPECT_EQ(h.services.quits, static_cast<int>(row.restarts));
}

// Sets the realm's latest version (with no patches) and the installed version.
void realm_at(LauncherState& state, std::uint32_t latest, std::uint32_t installed) {
  state.versions = proto::Versions{latest, {}};
  state.installed_version = installed;
}

// Rows in the order go_action tests its rules: any busy state gives None, the Proton prompt beats
// a new launcher, a new launcher beats unknown versions, unknown versions give Check, nothing
// installed gives Install even with the realm at 0, behind gives Update, and level or ahead gives
// Play.
INSTANTIATE_TEST_SUITE_P(
    Rungs, GoDecisionTable,
    ::testing::Values(
        GoRow{"checking", [](LauncherState& s) { s.busy = BusyState::Checking; }, GoAction::None, "...",
              BusyState::Checking},
        GoRow{"account_with_a_new_launcher",
              [](LauncherState& s) {
                s.busy = BusyState::Account;
                // A set new_launcher path still loses to the busy state.
                s.new_launcher = "/n";
              },
              GoAction::None, "...", BusyState::Account},
        GoRow{"installing_half_way",
              [](LauncherState& s) {
                s.busy = BusyState::Installing;
                // Progress 2 of 4 is the "50%" label.
                s.progress->total = 4;
                s.progress->done = 2;
              },
              GoAction::None, "50%", BusyState::Installing},
        GoRow{"playing", [](LauncherState& s) { s.busy = BusyState::Playing; }, GoAction::None, "Playing",
              BusyState::Playing},
        GoRow{"proton_prompt_before_a_new_launcher",
              [](LauncherState& s) {
                s.proton_prompt = true;
                s.new_launcher = "/n";
              },
              GoAction::DownloadProton, "Download", BusyState::DownloadingProton},
        GoRow{"new_launcher_before_unknown_versions",
              [](LauncherState& s) {
                s.new_launcher = "/n";
                // With versions unknown, Restart still wins and quits once.
                s.versions.reset();
              },
              GoAction::Restart, "Restart", BusyState::Idle, 1},
        GoRow{"versions_unknown_with_nothing_installed", [](LauncherState& s) { s.versions.reset(); }, GoAction::Check,
              "Retry", BusyState::Checking},
        GoRow{"nothing_installed", [](LauncherState& s) { realm_at(s, 5, 0); }, GoAction::Install, "Install",
              BusyState::Installing},
        GoRow{"nothing_installed_and_the_realm_at_version_0", [](LauncherState& s) { realm_at(s, 0, 0); },
              GoAction::Install, "Install", BusyState::Installing},
        GoRow{"behind", [](LauncherState& s) { realm_at(s, 5, 3); }, GoAction::Update, "Update", BusyState::Installing},
        GoRow{"at_the_realm", [](LauncherState& s) { realm_at(s, 5, 5); }, GoAction::Play, "Play", BusyState::Playing},
        GoRow{"ahead", [](LauncherState& s) { realm_at(s, 5, 7); }, GoAction::Play, "Play", BusyState::Playing},
        GoRow{"installed_and_the_realm_at_version_0", [](LauncherState& s) { realm_at(s, 0, 1); }, GoAction::Play,
              "Play", BusyState::Playing}),
    [](const ::testing::TestParamInfo<GoRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace orvo::window
