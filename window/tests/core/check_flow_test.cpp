// The periodic check end to end on the Harness: the real check job against
// the fake login service over TLS, which serves the realm's settings, its
// list and versions, and offers a new launcher build.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core_fixture.h"
#include "orvo/base/read_file.h"
#include "orvo/launcher/account/operations.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/transfer/lists.h"
#include "orvo/test/silent_listener.h"
#include "orvo/window/core/element_ids.h"

namespace orvo::window::testing {
namespace check_flow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvo::testing::FakeLoginService;
using window::BusyState;
using window::CheckStart;
using window::InputId;
using window::LauncherPage;
using window::MessageKind;

const std::string running_build = "the running launcher";
const std::string new_build = "the new launcher build";
const std::string new_build_sha256 = "4e5407658c3d03c3d96e4367b937c5106d061f8c4242fad7958e6f3a382fcb87";
const std::string ready_text = "A new launcher is ready: restart to use it.";

class CheckFlow : public LauncherTest {
 public:
  void SetUp() override {
    auto started = FakeLoginService::start(&orvo::testing::shared_pki());
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
    served = fmt::format(
        "[login]\nservice = \"{0}\"\nrealm_list = \"{0}list/realms\"\n[patch]\nurl = \"{0}patch/\"\n"
        "[tls]\npublic_roots = false\n",
        fake().base());
    fake().on("GET", "/launcher.toml", FakeLoginService::reply(200, served));
    fake().on("GET", "/list/realms.json",
              FakeLoginService::reply(200, R"([{"id": 1, "name": "Realm 1", "status": "online", "population": 1}])"));
    fake().on("GET", "/patch/versions.json", FakeLoginService::reply(200, R"({"latest": 2, "patches": []})"));
    h.dir.write_file("bin/OrvoLauncher", running_build);
  }

  // The Launcher on the served configuration with the real check job; its
  // first check is queued.
  void open_window() { h.create_with(window::LauncherOptions{window_setup(), {}}, held_config(), std::nullopt); }
  window::JobSetup window_setup() {
    window::JobSetup setup = short_setup(h);
    setup.service_address = fake().base();
    // Never the test binary itself.
    setup.launcher_file = launcher_file();
    return setup;
  }
  config::ValidConfig held_config() const {
    auto parsed = config::parse_config(served);
    EXPECT_TRUE(parsed);
    return std::move(*parsed);
  }
  void offer_build() {
    fake().on("GET", "/patch/launcher.json",
              FakeLoginService::reply(
                  200, fmt::format(R"({{"builds": [{{"platform": "linux-x86_64", "name": "OrvoLauncher", "size": {}, )"
                                   R"("sha256": "{}"}}]}})",
                                   new_build.size(), new_build_sha256)));
    fake().on("GET", "/patch/launcher/linux-x86_64/OrvoLauncher", FakeLoginService::reply(200, new_build));
  }
  fs::path launcher_file() const { return h.dir / "bin" / "OrvoLauncher"; }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : fake_->requests()) out.push_back(request.path);
    return out;
  }
  void sign_in() {
    fake().on("POST", "/account/session", FakeLoginService::reply(200, R"({"token":"tok","expires_in":3600})"));
    h.inputs.set_text(InputId::SignInAccount, "ann");
    h.inputs.set_text(InputId::SignInPassword, "pw");
    h.inputs.press_enter(InputId::SignInPassword);
  }
  // Signed in, the build in place beside the moved-aside one, and go restarts.
  void expect_restart_offered() {
    EXPECT_EQ(state().page, LauncherPage::Home);
    EXPECT_EQ(state().busy, BusyState::Idle);
    EXPECT_EQ(base::read_file(launcher_file()), new_build);
    EXPECT_EQ(base::read_file(h.dir / "bin" / "OrvoLauncher.old"), running_build);
    ASSERT_EQ(state().new_launcher, launcher_file());
    h.launcher().click(element_id::go);
    EXPECT_EQ(h.services.restarts, std::vector<fs::path>{launcher_file()});
    EXPECT_EQ(h.services.quits, 1);
  }

  std::string served;
};

// The player can play while the new build downloads: the realm list and the
// versions are applied first, then the build is fetched.
TEST_F(CheckFlow, TheListsAreShownBeforeTheNewBuildIsFetched) {
  offer_build();
  open_window();
  ASSERT_TRUE(h.executor.run_next());  // the check
  h.poster->drain();
  EXPECT_EQ(state().busy, BusyState::Idle);
  ASSERT_TRUE(state().versions);
  EXPECT_EQ(state().versions->latest, 2u);
  ASSERT_EQ(state().realm_rows.size(), 1u);
  EXPECT_FALSE(state().new_launcher);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/launcher.toml", "/list/realms.json", "/patch/versions.json"}));
  EXPECT_EQ(base::read_file(launcher_file()), running_build);
  EXPECT_EQ(h.executor.pending(), 1u);  // the build's download

  h.settle();
  EXPECT_EQ(paths().back(), "/patch/launcher/linux-x86_64/OrvoLauncher");
  EXPECT_EQ(state().new_launcher, launcher_file());
  EXPECT_EQ(base::read_file(launcher_file()), new_build);
  EXPECT_EQ(state().message_text, ready_text);  // on the sign-in page
}

// A sign-in while the first check's build downloads takes the operation slot;
// the build's news still arrives.
TEST_F(CheckFlow, SigningInDuringTheDownloadStillOffersRestart) {
  offer_build();
  open_window();
  ASSERT_TRUE(h.executor.run_next());  // the check
  h.poster->drain();
  ASSERT_EQ(h.executor.pending(), 1u);  // the build's download
  sign_in();
  h.settle();
  expect_restart_offered();
}

// A sign-in before the first check's result drops that result; the sign-in's
// own check (the versions were never fetched) puts the build in place.
TEST_F(CheckFlow, SigningInBeforeTheListsStillOffersRestart) {
  offer_build();
  open_window();
  ASSERT_TRUE(h.executor.run_next());  // the check, its result not yet applied
  sign_in();
  h.settle();
  const std::vector<std::string> asked = paths();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/patch/launcher/linux-x86_64/OrvoLauncher"), 1);
  expect_restart_offered();
}

// "Check for updates" with the realm stopped: the message line tells the
// sentence the failing request itself gives; the periodic checks stay quiet.
TEST_F(CheckFlow, APressedCheckWithTheRealmStoppedSaysWhatFailed) {
  open_window();
  h.settle();
  state().page = LauncherPage::Home;
  ASSERT_EQ(state().message_text, "");
  fake().stop();

  h.access().check_now(CheckStart::Due);
  h.settle();
  ASSERT_TRUE(state().realm_list_error);
  EXPECT_EQ(state().message_text, "");

  h.launcher().click(element_id::check_updates);
  h.settle();
  const config::ValidConfig config = held_config();
  auto client = launcher::LoginClient::create(config, orvo::testing::shared_pki().ca_pem());
  ASSERT_TRUE(client);
  auto list = launcher::fetch_realm_list(*client, config);
  ASSERT_FALSE(list);
  EXPECT_EQ(state().message_kind, MessageKind::Failure);
  EXPECT_EQ(state().message_text, launcher::friendly_message(list.error()));
  EXPECT_EQ(state().realm_list_error, state().message_text);
  EXPECT_EQ(state().login_status.level, window::ServiceLevel::Degraded);
  EXPECT_EQ(h.timers.armed().back().delay, 15s);
}

// The realm's settings cannot be refreshed but the held ones serve: the
// login status says so, no error text shows, and the next check comes after
// 15 s until the refresh works again.
TEST_F(CheckFlow, AFailedSettingsRefreshBringsTheNextCheckSooner) {
  fake().on("GET", "/launcher.toml", FakeLoginService::reply(500, "{}"));
  open_window();
  h.settle();
  EXPECT_EQ(state().login_status,
            (window::ServiceStatus{
                "The realm's settings could not be refreshed: an error on its side. The last saved ones are in use.",
                window::ServiceLevel::Degraded}));
  EXPECT_FALSE(state().realm_list_error);
  EXPECT_FALSE(state().versions_error);
  EXPECT_EQ(state().realm_rows.size(), 1u);
  EXPECT_EQ(state().message_text, "");
  ASSERT_EQ(h.timers.armed().size(), 1u);
  EXPECT_EQ(h.timers.armed()[0].delay, 15s);

  fake().on("GET", "/launcher.toml", FakeLoginService::reply(200, served));
  h.access().check_now(CheckStart::Due);
  h.settle();
  EXPECT_EQ(state().login_status.level, window::ServiceLevel::Up);
  ASSERT_EQ(h.timers.armed().size(), 1u);
  EXPECT_EQ(h.timers.armed()[0].delay, 600s);
}

// The same failed refresh on the settings page's "Check for updates": the
// line tells it in plain colour, as the login status does; the realm works.
TEST_F(CheckFlow, APressedCheckTellsAFailedSettingsRefreshAsNoFailure) {
  open_window();
  h.settle();
  state().page = LauncherPage::SettingsPage;
  fake().on("GET", "/launcher.toml", FakeLoginService::reply(500, "{}"));
  h.launcher().click(element_id::look);
  h.settle();
  EXPECT_EQ(state().message_kind, MessageKind::Plain);
  EXPECT_EQ(state().message_text,
            "The realm's settings could not be refreshed: an error on its side. The last saved ones are in use.");
  EXPECT_EQ(state().message_text, state().login_status.text);
  EXPECT_FALSE(state().realm_list_error);
  EXPECT_FALSE(state().versions_error);
}

// The patch server accepts connections and never answers, and the player
// signs in before the first check's result: every check after the sign-in
// ends with the window Idle, the versions' failure to show and only its own
// 15 s re-check armed; no check starts before that timer fires, and Sign out
// works in between. A real wait on that server (60 s) outlasts any re-check
// delay, so each check lets every timer armed meanwhile fire.
TEST_F(CheckFlow, ChecksOnAPatchServerThatNeverAnswersPauseAfterASignIn) {
  auto silent = orvo::testing::SilentListener::start();
  ASSERT_TRUE(silent) << silent.error();
  served = fmt::format(
      "[login]\nservice = \"{0}\"\nrealm_list = \"{0}list/realms\"\n[patch]\nurl = \"http://127.0.0.1:{1}/\"\n"
      "[tls]\npublic_roots = false\n",
      fake().base(), (*silent)->port());
  fake().on("GET", "/launcher.toml", FakeLoginService::reply(200, served));
  window::JobSetup setup = window_setup();
  setup.client.download_head = 300ms;  // the answer head the lists wait for
  const config::ValidConfig config = held_config();
  auto client = launcher::LoginClient::create(config, orvo::testing::shared_pki().ca_pem(), setup.client);
  ASSERT_TRUE(client);
  auto versions = launcher::fetch_versions(*client);
  ASSERT_FALSE(versions);
  const std::string sentence = launcher::friendly_message(versions.error());
  const std::uint64_t asked_before = (*silent)->connections();

  h.create_with(window::LauncherOptions{setup, {}}, held_config(), std::nullopt);
  const auto wait_on_the_server = [this] {
    ASSERT_EQ(state().busy, BusyState::Checking);
    while (h.timers.fire(0)) h.poster->drain();
    h.settle();
  };
  sign_in();  // the first check is still queued, and is dropped
  ASSERT_EQ(state().busy, BusyState::Account);
  ASSERT_TRUE(h.executor.run_next());  // the dropped check: nothing runs
  ASSERT_TRUE(h.executor.run_next());  // the sign-in
  h.poster->drain();
  ASSERT_EQ(state().page, LauncherPage::Home);
  EXPECT_TRUE(h.timers.armed().empty());  // no timer can come due while the check runs
  wait_on_the_server();

  for (int check = 1; check <= 3; ++check) {
    SCOPED_TRACE(check);
    EXPECT_EQ(state().busy, BusyState::Idle);
    EXPECT_EQ(state().page, check == 3 ? LauncherPage::SignIn : LauncherPage::Home);
    EXPECT_EQ(state().versions_error, sentence);
    EXPECT_FALSE(state().realm_list_error);
    EXPECT_EQ(state().message_text, "");  // so the status line tells the versions' failure
    EXPECT_FALSE(state().recheck_due);
    ASSERT_EQ(h.timers.armed().size(), 1u);
    EXPECT_EQ(h.timers.armed()[0].delay, 15s);
    EXPECT_EQ((*silent)->connections(), asked_before + static_cast<std::uint64_t>(check));
    EXPECT_EQ(h.settle(), 0u);  // nothing waits for the next check but its timer
    if (check == 2) {
      h.launcher().click(element_id::sign_out);
      EXPECT_EQ(state().page, LauncherPage::SignIn);
      EXPECT_FALSE(state().session);
    }

    ASSERT_TRUE(h.timers.fire_delay(15s));
    h.poster->drain();
    EXPECT_TRUE(h.timers.armed().empty());
    wait_on_the_server();
  }
}

}  // namespace
}  // namespace check_flow
}  // namespace orvo::window::testing
