// The check's result on the UI thread: summarize_check and on_checked.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvo/config/https_address.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/test/log_capture.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/test/harness.h"
#include "test_config.h"

namespace orvo::window::testing {
namespace {

using namespace std::chrono_literals;
using launcher::LauncherError;
using window::BusyState;
using window::CheckDone;
using window::CheckFailed;
using window::CheckStart;
using window::Launcher;
using window::LauncherPage;
using window::MessageKind;

const LauncherError refused_500{launcher::errors::Refused{500, ""}};
const LauncherError missing_versions{launcher::errors::Missing{"versions.json"}};
const LauncherError no_settings{launcher::errors::NoSettings{}};

proto::Listing listing(std::int32_t id) {
  proto::Listing made;
  made.id = id;
  made.name = "Realm " + std::to_string(id);
  return made;
}

proto::Versions versions(std::uint32_t latest) {
  proto::Versions made;
  made.latest = latest;
  return made;
}

std::vector<std::string> warn_jobs(const orvo::testing::LogCapture& log) {
  std::vector<std::string> jobs;
  for (const auto& event : log.events()) {
    if (event.level == log::Level::Warn && event.target == "OrvoLauncher::jobs") jobs.push_back(event.fields.at("job"));
  }
  return jobs;
}

class Summary : public ::testing::Test {
 protected:
  void SetUp() override { h.create(); }
  Harness h;
};

TEST_F(Summary, AFailedCheckGivesOnlyTheListText) {
  orvo::testing::LogCapture log;
  const auto summary = h.access().summarize_check(std::nullopt, CheckFailed{no_settings});
  EXPECT_FALSE(summary.rows);
  EXPECT_FALSE(summary.versions);
  EXPECT_EQ(summary.list_text, launcher::friendly_message(no_settings));
  EXPECT_FALSE(summary.versions_text);
  EXPECT_EQ(warn_jobs(log), std::vector<std::string>{"check"});
}

// A failed refresh while a configuration is in use does not blame the realm:
// its sentence is not the list text, but it is kept as an error.
TEST_F(Summary, TheRealmSettingsErrorIsNotTheListText) {
  const LauncherError settings_error{launcher::errors::Refused{404, ""}};
  {
    orvo::testing::LogCapture log;
    const auto summary = h.access().summarize_check(
        settings_error, CheckDone{std::unexpected(refused_500), std::unexpected(missing_versions)});
    EXPECT_EQ(summary.list_text, launcher::friendly_message(refused_500));
    EXPECT_EQ(summary.versions_text, launcher::friendly_message(missing_versions));
    EXPECT_EQ(summary.settings_text, window::settings_not_refreshed_status(settings_error).text);
    EXPECT_EQ(warn_jobs(log), (std::vector<std::string>{"realm list", "versions", "realm settings"}));
  }
  {
    orvo::testing::LogCapture log;
    const std::vector<window::RealmRow> rows{{listing(4), 3ms}};
    const auto summary = h.access().summarize_check(settings_error, CheckDone{rows, versions(3)});
    EXPECT_EQ(summary.rows, rows);
    EXPECT_EQ(summary.versions, versions(3));
    EXPECT_FALSE(summary.list_text);
    EXPECT_FALSE(summary.versions_text);
    EXPECT_EQ(summary.settings_text, window::settings_not_refreshed_status(settings_error).text);
    EXPECT_EQ(warn_jobs(log), std::vector<std::string>{"realm settings"});
  }
}

// --- on_checked ---------------------------------------------------------------

class OnChecked : public ::testing::Test {
 protected:
  window::LauncherState& state() { return h.state(); }

  window::CheckResult result(std::uint32_t installed, std::optional<std::uint32_t> latest) {
    auto made = Harness::well_check({h.access().install_folder(), std::nullopt, {}});
    made.installed_version = installed;
    auto& done = std::get<CheckDone>(made.outcome);
    if (latest) {
      done.versions = versions(*latest);
    } else {
      done.versions = std::unexpected(missing_versions);
    }
    return made;
  }

  Harness h;
};

TEST_F(OnChecked, MessageLine) {
  struct Row {
    std::string name;
    LauncherPage page;
    bool new_launcher;
    bool requested;
    std::uint32_t installed;
    std::optional<std::uint32_t> latest;
    std::string message;
  };
  const std::string ready = "A new launcher is ready: restart to use it.";
  const std::vector<Row> rows{
      {"SignInCleared", LauncherPage::SignIn, false, false, 12, 12, ""},
      {"SignInNewLauncher", LauncherPage::SignIn, true, false, 12, 12, ready},
      {"HomeLeftAlone", LauncherPage::Home, false, false, 12, 12, "before"},
      {"HomeNewLauncherLeftAlone", LauncherPage::Home, true, false, 12, 12, "before"},
      {"RequestedUpToDate", LauncherPage::Home, false, true, 12, 12, "Orvo is up to date: version 12."},
      {"RequestedAhead", LauncherPage::SettingsPage, false, true, 13, 12, "Orvo is up to date: version 13."},
      {"RequestedBehind", LauncherPage::Home, false, true, 11, 12, "before"},
      {"RequestedVersionsUnknown", LauncherPage::Home, false, true, 12, std::nullopt, "before"},
      {"RequestedNewLauncher", LauncherPage::SignIn, true, true, 12, 12, ready},
      // The up-to-date line gives way: the status line tells of the build.
      {"RequestedNewLauncherHome", LauncherPage::Home, true, true, 12, 12, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness fresh;
    fresh.create();
    fresh.settle();
    auto& s = fresh.state();
    s.page = row.page;
    s.check_requested = row.requested;
    fresh.access().set_message(MessageKind::Plain, "before");
    auto made = Harness::well_check({fresh.access().install_folder(), std::nullopt, {}});
    made.installed_version = row.installed;
    auto& done = std::get<CheckDone>(made.outcome);
    done.versions = row.latest ? launcher::Result<proto::Versions>(versions(*row.latest))
                               : launcher::Result<proto::Versions>(std::unexpected(missing_versions));
    // The build comes after the lists, from the check's update step.
    const std::filesystem::path built = fresh.dir / "OrvoLauncher";
    if (row.new_launcher) made.update_launcher = [built] { return std::optional(built); };
    fresh.access().on_checked(std::move(made));
    EXPECT_FALSE(s.new_launcher);
    fresh.settle();
    EXPECT_EQ(s.new_launcher.has_value(), row.new_launcher);
    EXPECT_EQ(s.message_text, row.message);
    EXPECT_EQ(s.message_kind, MessageKind::Plain);
    EXPECT_FALSE(s.check_requested);
    EXPECT_EQ(s.busy, BusyState::Idle);
  }
}

TEST_F(OnChecked, RowsAndVersionsStayOnErrorTheConfigAndNewLauncherToo) {
  h.create(realm_config("https://held.example/"));
  h.settle();
  const std::vector<window::RealmRow> rows{{listing(1), 2ms}, {listing(2), std::nullopt}};
  auto first = result(3, 7);
  std::get<CheckDone>(first.outcome).realm_list = rows;
  first.config = realm_config("https://first.example/");
  first.update_launcher = [built = h.dir / "OrvoLauncher"] { return std::optional(built); };
  h.access().on_checked(std::move(first));
  h.settle();
  EXPECT_EQ(state().realm_rows, rows);
  EXPECT_TRUE(state().realms_loaded);
  EXPECT_EQ(state().versions, versions(7));
  EXPECT_EQ(state().installed_version, 3u);
  EXPECT_FALSE(state().realm_list_error);

  auto failed = result(3, std::nullopt);
  failed.outcome = CheckFailed{refused_500};
  failed.config.reset();
  failed.login_status = {"Down.", window::ServiceLevel::Down};
  h.access().on_checked(std::move(failed));
  EXPECT_EQ(state().realm_rows, rows);
  EXPECT_EQ(state().versions, versions(7));
  EXPECT_EQ(state().realm_list_error, launcher::friendly_message(refused_500));
  EXPECT_FALSE(state().versions_error);
  ASSERT_TRUE(state().config);
  EXPECT_EQ(config::format_https_address(state().config->service()), "https://first.example/");
  EXPECT_EQ(state().new_launcher, h.dir / "OrvoLauncher");
  EXPECT_EQ(state().login_status.text, "Down.");
  EXPECT_EQ(h.timers.armed().back().delay, 15s);

  auto versions_only = result(3, std::nullopt);
  h.access().on_checked(std::move(versions_only));
  EXPECT_TRUE(state().realm_rows.empty());  // an empty list is a list
  EXPECT_EQ(state().versions, versions(7));
  EXPECT_EQ(state().versions_error, launcher::friendly_message(missing_versions));
  EXPECT_FALSE(state().realm_list_error);
  EXPECT_EQ(h.timers.armed().size(), 1u);
  EXPECT_EQ(h.timers.armed()[0].delay, 15s);
}

// How a check starts: a check button (pressed: its failure is told on the
// message line), "Try now" (the realm column shows the failure) or the
// re-check timer.
struct CheckStartRow {
  std::string name;
  LauncherPage page;
  std::string click;  // "": a due check
  bool pressed;
};
const std::vector<CheckStartRow> check_starts{
    {"Footer", LauncherPage::Home, std::string(element_id::check_updates), true},
    {"SettingsButton", LauncherPage::SettingsPage, std::string(element_id::look), true},
    {"TryNow", LauncherPage::Home, std::string(element_id::realms_retry), false},
    {"Due", LauncherPage::Home, "", false},
};

// A fresh window on the row's page whose second check, started as the row
// says, is a well check changed by `make`; it has been applied.
void run_check_from(Harness& fresh, const CheckStartRow& start, const std::function<void(window::CheckResult&)>& make) {
  fresh.create();
  fresh.settle();
  fresh.state().page = start.page;
  fresh.script_check([make](const window::CheckRequest& request) {
    auto made = Harness::well_check(request);
    make(made);
    return made;
  });
  if (start.click.empty()) {
    fresh.access().check_now(CheckStart::Due);
  } else {
    fresh.launcher().click(start.click);
  }
  fresh.settle();
}

// The checks' failures on the message line: a pressed "Check for updates"
// says what failed with the failing request's sentence; "Try now" (whose
// column shows the failure), a sign-in's check and a due one stay quiet.
TEST_F(OnChecked, APressedCheckThatFailsSaysSo) {
  struct Failure {
    std::string name;
    std::function<void(window::CheckResult&)> make;
    std::string sentence;
  };
  const std::vector<Failure> failures{
      {"WholeCheck", [](window::CheckResult& r) { r.outcome = CheckFailed{refused_500}; },
       launcher::friendly_message(refused_500)},
      {"RealmList",
       [](window::CheckResult& r) { std::get<CheckDone>(r.outcome).realm_list = std::unexpected(refused_500); },
       launcher::friendly_message(refused_500)},
      {"Versions",
       [](window::CheckResult& r) { std::get<CheckDone>(r.outcome).versions = std::unexpected(missing_versions); },
       launcher::friendly_message(missing_versions)},
      {"ListBeforeVersions",
       [](window::CheckResult& r) {
         r.outcome = CheckDone{std::unexpected(refused_500), std::unexpected(missing_versions)};
       },
       launcher::friendly_message(refused_500)},
  };
  for (const Failure& failure : failures) {
    for (const CheckStartRow& start : check_starts) {
      SCOPED_TRACE(failure.name + " " + start.name);
      Harness fresh;
      run_check_from(fresh, start, failure.make);
      ASSERT_EQ(fresh.check_requests().size(), 2u);
      // The footer's up-to-date line (installed 0, latest 0) gives way to the failure.
      EXPECT_EQ(fresh.state().message_text, start.pressed ? failure.sentence : "");
      EXPECT_EQ(fresh.state().message_kind, start.pressed ? MessageKind::Failure : MessageKind::Plain);
      EXPECT_EQ(fresh.timers.armed().back().delay, 15s);
    }
  }
}

// The realm answered and only its settings' refresh failed: a pressed check
// tells the login status's sentence in plain colour (the footer's own button
// answers whether the game is up to date), and the next well check takes it
// off the line again.
TEST_F(OnChecked, APressedCheckWhoseOnlyFailureIsTheSettingsRefreshIsNoFailure) {
  const LauncherError settings_error{launcher::errors::Refused{404, ""}};
  const std::string degraded = window::settings_not_refreshed_status(settings_error).text;
  for (const CheckStartRow& start : check_starts) {
    SCOPED_TRACE(start.name);
    Harness fresh;
    run_check_from(fresh, start,
                   [&settings_error](window::CheckResult& r) { r.realm_settings_error = settings_error; });
    std::string line;
    if (start.pressed) line = start.click == element_id::check_updates ? "Orvo is up to date: version 0." : degraded;
    EXPECT_EQ(fresh.state().message_text, line);
    EXPECT_EQ(fresh.state().message_kind, MessageKind::Plain);
    EXPECT_FALSE(fresh.state().realm_list_error);
    EXPECT_EQ(fresh.timers.armed().back().delay, 15s);

    fresh.script_check(Harness::well_check);
    fresh.access().check_now(CheckStart::Due);
    fresh.settle();
    // The degraded line was the check's own; the up-to-date one is left to its reader.
    EXPECT_EQ(fresh.state().message_text, line == degraded ? "" : line);
    EXPECT_EQ(fresh.timers.armed().back().delay, 600s);
  }
}

// A failure a pressed check put on the line follows the later checks: it
// stays while they fail and goes with the first that does not; a failure of
// another action is left to its reader.
TEST_F(OnChecked, ACheckFailureOnTheLineGoesWithTheFailure) {
  h.create();
  h.settle();
  state().page = LauncherPage::Home;
  const auto failing = [](const window::CheckRequest& request) {
    auto made = Harness::well_check(request);
    made.outcome = CheckFailed{refused_500};
    return made;
  };
  h.script_check(failing);
  h.launcher().click(element_id::check_updates);
  h.settle();
  const std::string sentence = launcher::friendly_message(refused_500);
  ASSERT_EQ(state().message_text, sentence);

  h.access().check_now(CheckStart::Due);
  h.settle();
  EXPECT_EQ(state().message_text, sentence);
  EXPECT_EQ(state().message_kind, MessageKind::Failure);

  h.script_check(Harness::well_check);
  h.access().check_now(CheckStart::Due);
  h.settle();
  EXPECT_EQ(state().message_text, "");
  EXPECT_EQ(state().message_kind, MessageKind::Plain);

  h.script_check(failing);
  h.launcher().click(element_id::look);
  h.settle();
  ASSERT_EQ(state().message_text, sentence);
  h.access().set_message(MessageKind::Failure, "The install failed.");
  h.script_check(Harness::well_check);
  h.access().check_now(CheckStart::Due);
  h.settle();
  EXPECT_EQ(state().message_text, "The install failed.");
}

// A held or saved configuration served, but its refresh failed: the login
// status says so (Degraded, no list text), and the next check comes after
// 15 s as after any error; a refresh that works again brings back 600 s.
TEST_F(OnChecked, AFailedSettingsRefreshRechecksSoon) {
  const LauncherError settings_error{launcher::errors::Refused{500, ""}};
  const window::ServiceStatus degraded = window::settings_not_refreshed_status(settings_error);
  h.script_check([&](const window::CheckRequest& request) {
    auto made = Harness::well_check(request);
    made.realm_settings_error = settings_error;
    made.login_status = degraded;
    return made;
  });
  h.create(realm_config());
  h.settle();
  EXPECT_EQ(state().login_status, degraded);
  EXPECT_FALSE(state().realm_list_error);
  EXPECT_FALSE(state().versions_error);
  EXPECT_EQ(state().message_text, "");  // the first check is not pressed for
  ASSERT_EQ(h.timers.armed().size(), 1u);
  EXPECT_EQ(h.timers.armed()[0].delay, 15s);

  h.script_check(Harness::well_check);
  h.access().check_now(CheckStart::Due);
  h.settle();
  EXPECT_EQ(state().login_status.level, window::ServiceLevel::Up);
  ASSERT_EQ(h.timers.armed().size(), 1u);
  EXPECT_EQ(h.timers.armed()[0].delay, 600s);
}

// The update step runs as a job of its own after the result was applied,
// one at a time, and its news is applied whatever took the operation slot
// meanwhile.
TEST_F(OnChecked, TheUpdateStepComesAfterTheResultAndIsNeverDropped) {
  const std::filesystem::path built = h.dir / "OrvoLauncher";
  h.script_check([built](const window::CheckRequest& request) {
    auto made = Harness::well_check(request);
    made.update_launcher = [built] { return std::optional(built); };
    return made;
  });
  h.create();
  ASSERT_TRUE(h.executor.run_next());  // the check
  h.poster->drain();
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_TRUE(state().versions);
  EXPECT_FALSE(state().new_launcher);
  EXPECT_EQ(h.executor.pending(), 1u);  // the update step

  // A second check ends while the step runs: it leaves its own step out.
  h.access().check_now();
  ASSERT_TRUE(h.executor.run_next());  // the update step
  ASSERT_TRUE(h.executor.run_next());  // the second check
  EXPECT_EQ(h.executor.pending(), 0u);
  // An action takes the operation slot before any result is applied.
  bool ran = false;
  h.access().run_job(
      h.access().slot(window::SlotId::Operation), "other", [] {}, [&ran](Launcher&, std::string_view) { ran = true; });
  h.settle();
  EXPECT_TRUE(ran);
  EXPECT_EQ(state().new_launcher, built);
  EXPECT_EQ(state().message_text, "A new launcher is ready: restart to use it.");  // on the sign-in page
  EXPECT_EQ(h.check_requests().size(), 2u);

  // The step done, the next check runs its own again.
  h.access().check_now();
  h.settle();
  EXPECT_EQ(h.check_requests().size(), 3u);
  EXPECT_EQ(h.executor.pending(), 0u);
}

TEST_F(OnChecked, AFolderPickedDuringTheCheckKeepsItsOwnVersion) {
  h.script_check([](const window::CheckRequest& request) {
    auto made = Harness::well_check(request);
    made.installed_version = 9;
    return made;
  });
  h.create();
  ASSERT_TRUE(h.executor.run_next());  // the check read the default folder's version
  h.access().use_install_folder(h.dir / "elsewhere");
  h.settle();
  EXPECT_EQ(state().installed_version, 0u);
  EXPECT_EQ(state().busy, BusyState::Idle);

  // The same folder written another way is the same folder.
  h.access().use_install_folder(h.dir.path() / "." / "Orvo/");
  h.access().check_now();
  h.settle();
  EXPECT_EQ(state().installed_version, 9u);
}

// An install at the realm's version whose game files cannot be written:
// the check's refusal stands in for "Ready to play." and for the up-to-date
// line a pressed check would give, until the folder changes.
TEST_F(OnChecked, AnInstallPlayCannotStartIsNotReportedUpToDate) {
  h.script_check([](const window::CheckRequest& request) {
    auto made = Harness::well_check(request);
    made.installed_version = 2;
    std::get<CheckDone>(made.outcome).versions = versions(2);
    made.start_refusal = LauncherError::File{request.folder / "Binaries", launcher::io_error_from_errno(EROFS)};
    return made;
  });
  h.create();
  h.settle();
  const std::filesystem::path bin = h.access().install_folder() / "Binaries";
  const std::string sentence = bin.string() + " is on a read-only disk. Choose another install location in Settings.";
  EXPECT_EQ(state().start_refusal, sentence);
  state().page = LauncherPage::Home;
  h.launcher().click(element_id::check_updates);
  h.settle();
  EXPECT_EQ(state().message_text, "");
  EXPECT_EQ(state().start_refusal, sentence);

  h.access().use_install_folder(h.dir / "elsewhere");
  EXPECT_FALSE(state().start_refusal);
}

}  // namespace
}  // namespace orvo::window::testing
