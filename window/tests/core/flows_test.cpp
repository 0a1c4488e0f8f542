// The go button's longer roads: install, play and repair against the
// development realm, and the Proton prompt, download and play through the
// downloaded runner against a fake code host.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "dev_realm_fixture.h"
#include "orvo/base/read_file.h"
#include "orvo/dev_realm/dev_realm.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/test/archive_maker.h"
#include "orvo/test/fake_game.h"
#include "orvo/test/lock_holder.h"
#include "orvo/test/log_capture.h"
#include "orvo/window/core/element_ids.h"
#include "play_jobs.h"

namespace orvo::window::testing {
namespace {

namespace fs = std::filesystem;
using orvo::testing::FakeLoginService;
using window::BusyState;
using window::LauncherPage;
using window::MessageKind;

// Shared helpers for the go-button flows: a session put straight into the state, and the folder
// the Launcher starts on.
class Flow : public LauncherTest {
 public:
  // Skips signing in: the token "tok" is held from the harness clock's current time on the Home
  // page. The Proton flow later expects the game to receive this token.
  void signed_in() {
    state().session = window::HeldSession{session_of("tok"), h.clock.steady_now()};
    state().page = LauncherPage::Home;
  }
  // The folder these tests install into; they assume the install folder stays at this default
  // unless a test changes it.
  fs::path folder() { return h.access().default_install_folder(); }
};

class DevRealmInstall : public Flow {
 public:
  void SetUp() override {
    std::optional<StartedDevRealm> started;
    // start_dev_realm reports failure through fatal assertions inside a void function, so this
    // guard stops SetUp before it dereferences an empty optional.
    ASSERT_NO_FATAL_FAILURE(start_dev_realm(h, started));
    realm = std::move(started->realm);
    // The realm-trusting setup is kept for the direct install_job call in the lock test.
    setup = started->setup;
    make_with(setup, std::move(started->config), dev_realm_check);
    // Realm version 2 against nothing installed makes the first go press install rather than play.
    state().versions = proto::Versions{2, {}};
    signed_in();
  }
  std::unique_ptr<dev_realm::DevRealm> realm;
  window::JobSetup setup;
};

// Go installs when behind, so two presses are needed: the first installs version 2, the second
// plays it.
TEST_F(DevRealmInstall, GoInstallsThenPlays) {
  h.launcher().click(element_id::go);
  EXPECT_EQ(state().busy, BusyState::Installing);
  h.settle();
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_EQ(state().message_text, "Version 2: ready to play.");
  EXPECT_EQ(state().installed_version, 2u);
  EXPECT_TRUE(fs::exists(folder() / "Binaries" / "Orvo.exe"));

  h.launcher().click(element_id::go);
  EXPECT_EQ(state().busy, BusyState::Playing);
  h.settle();
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_NE(state().message_kind, MessageKind::Failure) << state().message_text;
}

// Repair verifies the installed files against the realm and fetches the missing one back, ending
// on the same ready message.
TEST_F(DevRealmInstall, RepairRestoresADeletedFile) {
  h.launcher().click(element_id::go);
  h.settle();
  const fs::path world = folder() / "VAZavo" / "Content" / "world.dat";
  ASSERT_TRUE(fs::remove(world));
  h.launcher().click(element_id::repair);
  EXPECT_EQ(state().busy, BusyState::Verifying);
  h.settle();
  EXPECT_TRUE(fs::exists(world));
  EXPECT_EQ(state().message_text, "Version 2: ready to play.");
}

// Browse is clicked while the install runs, and the picked folder is answered before settle lets
// the install finish.
TEST_F(DevRealmInstall, AFolderPickedDuringTheInstallKeepsItsOwnVersion) {
  h.launcher().click(element_id::go);
  h.launcher().click(element_id::browse);
  ASSERT_TRUE(h.services.answer_folder(h.dir.path() / "elsewhere"));
  h.settle();
  // The result speaks for its own folder only: the picked one is not ready.
  EXPECT_EQ(state().message_text, "Version 2 is installed in " + launcher::path_text(folder()) + ".");
  EXPECT_EQ(state().installed_version, 0u);
  EXPECT_TRUE(fs::exists(folder() / ".orvo-version"));
}

// The folder the field shows is the one everything acts on, whenever it is
// typed and however it is left.
TEST_F(DevRealmInstall, OneInstallFolderWhateverTheOrderOfEvents) {
  using window::InputId;
  // Each of the 3 × 3 combinations runs in turn on one Launcher. n makes each round's folders
  // unique (first1…first9, typed1…typed9), so no round sees an earlier round's install.
  enum class When { Before, During, After };
  enum class Leave { None, Enter, Blur };
  const std::string not_installed = "The game is not installed there yet. Install it first.";
  int n = 0;
  for (const When when : {When::Before, When::During, When::After}) {
    for (const Leave leave : {Leave::None, Leave::Enter, Leave::Blur}) {
      SCOPED_TRACE(::testing::Message() << "when " << static_cast<int>(when) << ", leave " << static_cast<int>(leave));
      ++n;
      const fs::path first = h.dir.path() / fmt::format("first{}", n);
      const fs::path typed = h.dir.path() / fmt::format("typed{}", n);
      // Each round first commits `first` with Enter, so the typed change starts from a known
      // folder.
      h.inputs.type(InputId::InstallLocation, launcher::path_text(first));
      h.inputs.press_enter(InputId::InstallLocation);
      ASSERT_EQ(h.access().install_folder(), first);

      // The shown folder is the install folder and its version is the one read there.
      const auto consistent = [&] {
        const fs::path shown = h.inputs.text(InputId::InstallLocation);
        EXPECT_EQ(h.access().install_folder(), shown);
        EXPECT_EQ(state().installed_version, launcher::read_installed_version(shown));
      };
      // Leave::None leaves focus in the field without Enter or blur; the typed folder must still
      // be the one acted on.
      const auto type_typed = [&] {
        h.inputs.set_focus(InputId::InstallLocation);
        h.inputs.type(InputId::InstallLocation, launcher::path_text(typed));
        if (leave == Leave::Enter) h.inputs.press_enter(InputId::InstallLocation);
        if (leave == Leave::Blur) h.inputs.set_focus(InputId::SignInAccount);
        consistent();
        // Nor does the message line call the new folder ready.
        EXPECT_NE(state().message_text, "Version 2: ready to play.");
      };
      if (when == When::Before) type_typed();
      h.launcher().click(element_id::go);
      ASSERT_EQ(state().busy, BusyState::Installing);
      if (when == When::During) type_typed();
      h.settle();
      ASSERT_EQ(state().busy, BusyState::Idle);
      consistent();
      if (when == When::After) type_typed();

      // The go button needs at most one more install, then plays.
      for (int press = 0; press < 3 && state().busy != BusyState::Playing; ++press) {
        const bool behind = state().installed_version < 2;
        h.launcher().click(element_id::go);
        EXPECT_EQ(state().busy, behind ? BusyState::Installing : BusyState::Playing);
        if (state().busy == BusyState::Installing) {
          h.settle();
          consistent();
          EXPECT_EQ(state().message_text, "Version 2: ready to play.");
        }
      }
      ASSERT_EQ(state().busy, BusyState::Playing);
      h.settle();
      EXPECT_NE(state().message_text, not_installed);
      EXPECT_NE(state().message_kind, MessageKind::Failure) << state().message_text;
      // The version file in the typed folder shows the install landed there and not in `first`.
      EXPECT_TRUE(fs::exists(typed / ".orvo-version"));
    }
  }
}

// A second launcher on the same folder is told who is busy there, touches
// nothing, and keeps saying so while the other holds the folder, looking
// again every 15 s; the first check that finds the lock free reads what the
// other installed, and go plays it.
TEST_F(DevRealmInstall, AnotherLauncherInstallingThereIsWaitedFor) {
  // LockHolder holds the folder's lock as another launcher would while installing.
  auto other = orvo::testing::LockHolder::start(folder());
  ASSERT_TRUE(other) << other.error();
  const std::string busy_there =
      "Another launcher is installing in " + launcher::path_text(folder()) + ". Wait for it to finish, then try again.";
  // Both buttons are refused the same way: go fails under job "patch" and repair under "repair",
  // with nothing installed.
  for (const std::string_view button : {element_id::go, element_id::repair}) {
    SCOPED_TRACE(button);
    orvo::testing::LogCapture log;
    h.launcher().click(button);
    EXPECT_NE(state().busy, BusyState::Idle);
    h.settle();
    EXPECT_EQ(state().busy, BusyState::Idle);
    EXPECT_EQ(state().message_kind, MessageKind::Failure);
    EXPECT_EQ(state().message_text, busy_there);
    expect_one_job_warning(log, button == element_id::go ? "patch" : "repair");
    EXPECT_EQ(state().installed_version, 0u);
    EXPECT_FALSE(fs::exists(folder() / "Binaries"));
  }
  // The refusal arms a 15 s recheck timer.
  const auto armed = h.timers.armed();
  EXPECT_TRUE(std::ranges::any_of(armed, [](const auto& t) { return t.delay == std::chrono::seconds(15); }));

  // Each of two rechecks still finds the lock held, keeps the refusal on the line and re-arms
  // exactly one non-repeating 15 s timer.
  for (int look = 1; look <= 2; ++look) {
    SCOPED_TRACE(look);
    ASSERT_TRUE(h.timers.fire_delay(std::chrono::seconds(15)));
    h.settle();
    EXPECT_EQ(state().busy, BusyState::Idle);
    EXPECT_EQ(state().message_kind, MessageKind::Failure);
    EXPECT_EQ(state().message_text, busy_there);
    EXPECT_EQ(state().installed_version, 0u);
    std::vector<std::chrono::milliseconds> rechecks;
    for (const auto& timer : h.timers.armed()) {
      if (!timer.repeating) rechecks.push_back(timer.delay);
    }
    EXPECT_EQ(rechecks, std::vector<std::chrono::milliseconds>{std::chrono::seconds(15)});
  }

  // The other launcher finishes its install.
  ASSERT_EQ((*other)->release(), 0);
  // Stands in for the other launcher finishing: install_job installs version 2 into the folder
  // directly, with the realm-trusting setup.
  const auto progress = std::make_shared<launcher::ProgressState>();
  ASSERT_TRUE(window::install_job(setup, *state().config, folder(), BusyState::Installing, progress).result);
  // The next recheck finds the lock free and reads version 2 from the folder.
  ASSERT_TRUE(h.timers.fire_delay(std::chrono::seconds(15)));
  h.settle();
  EXPECT_EQ(state().installed_version, 2u);
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_NE(state().message_text, busy_there) << "the check that found the install leaves the refusal on the line";
  h.launcher().click(element_id::go);
  EXPECT_EQ(state().busy, BusyState::Playing);
  h.settle();
  EXPECT_NE(state().message_kind, MessageKind::Failure) << state().message_text;
}

TEST_F(DevRealmInstall, AStoppedRealmIsAFailureUnderPatch) {
  realm->stop();
  go_fails_under("patch");
}

constexpr std::string_view proton_script = R"(#!/bin/sh
log="$(dirname "$0")/../proton-run.txt"
echo "proton-arg=$*" >> "$log"
echo "compat-data=$STEAM_COMPAT_DATA_PATH" >> "$log"
echo "compat-client=$STEAM_COMPAT_CLIENT_INSTALL_PATH" >> "$log"
shift
exec /bin/sh "$@"
)";

// Hex SHA-512 of the archive bytes, served as the checksum file's contents.
std::string sha512_hex(std::string_view bytes) {
  launcher::Sha512 digest;
  digest.update(bytes);
  return launcher::hex_digest(digest.finish());
}

// Reads a file line by line; a missing file gives an empty vector.
std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Proton flows need no runner to be found. The test skips when umu-run or wine is on the PATH, and
// the setup's runner words are cleared.
class ProtonFlow : public Flow {
 public:
  void SetUp() override {
    if (window::on_path("umu-run") || window::on_path("wine")) GTEST_SKIP() << "a runner is on the PATH";
    auto fake = FakeLoginService::start(&orvo::testing::shared_pki());
    ASSERT_TRUE(fake) << fake.error();
    fake_ = std::move(*fake);
    window::JobSetup setup = short_setup(h);
    setup.runner_words.clear();
    setup.proton.release_address = fake_->base() + "release";
    setup.proton.ca_pem = orvo::testing::shared_pki().ca_pem();
    setup.proton.stall = std::chrono::milliseconds(2000);
    make_with(std::move(setup), config_for(fake_->base()));
    up_to_date();
    signed_in();
    orvo::testing::write_fake_game(folder());

    // Laid out as GE-Proton9-20/proton and made executable, then packed as a tar.gz whose top
    // folder is GE-Proton9-20.
    const fs::path script = h.dir.write_file("src/GE-Proton9-20/proton", std::string(proton_script));
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(orvo::testing::archives::gnu_tar_gz(h.dir / "proton.tar.gz", h.dir / "src", "GE-Proton9-20"));
    auto archive = base::read_file(h.dir / "proton.tar.gz");
    ASSERT_TRUE(archive);
    const std::string bytes(archive->begin(), archive->end());
    const std::string name = "GE-Proton9-20-x86_64.tar.gz";
    const std::string sum_name = "GE-Proton9-20-x86_64.sha512sum";
    fake_->on("GET", "/cdn/" + name, FakeLoginService::reply(200, bytes));
    // The checksum file uses the "hash, two spaces, name" line form.
    fake_->on("GET", "/cdn/" + sum_name, FakeLoginService::reply(200, sha512_hex(bytes) + "  " + name + "\n"));
    // The release listing names the tag and two assets with their download addresses, both served
    // by the fake under /cdn/.
    const nlohmann::json assets = nlohmann::json::array(
        {{{"name", name}, {"browser_download_url", fake_->base() + "cdn/" + name}, {"size", bytes.size()}},
         {{"name", sum_name}, {"browser_download_url", fake_->base() + "cdn/" + sum_name}, {"size", 200}}});
    fake_->on("GET", "/release",
              FakeLoginService::reply(200, nlohmann::json{{"tag_name", "GE-Proton9-20"}, {"assets", assets}}.dump()));
  }
  // Where the Launcher unpacks Proton; the script's run log and the prefix land here.
  fs::path proton_folder() { return h.dir.path() / "proton"; }
};

// The first go looks for a runner in the play job. The one executor task finds none, so the prompt
// appears, the Launcher is idle and the game has not run. The second go downloads Proton and then
// plays.
TEST_F(ProtonFlow, ThePromptDownloadsProtonAndPlaysThroughIt) {
  // The runner is looked for in the play job, off the UI thread.
  h.launcher().click(element_id::go);
  EXPECT_EQ(state().busy, BusyState::Playing);
  EXPECT_FALSE(state().proton_prompt);
  EXPECT_EQ(h.executor.run_all(), 1u);
  h.poster->drain();
  EXPECT_TRUE(state().proton_prompt);
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_EQ(state().message_text, "");
  EXPECT_TRUE(orvo::testing::fake_game_report(folder()).empty());

  h.launcher().click(element_id::go);
  EXPECT_FALSE(state().proton_prompt);
  EXPECT_EQ(state().busy, BusyState::DownloadingProton);
  EXPECT_TRUE(h.access().has_task(window::SlotId::Ticker));
  h.executor.run_next();  // the download
  h.poster->drain();
  EXPECT_EQ(state().busy, BusyState::Playing);
  EXPECT_EQ(state().message_text, "The game is running. Have fun.");
  h.settle();
  EXPECT_EQ(state().busy, BusyState::Idle);
  // The ticker ends at its next tick.
  EXPECT_TRUE(h.timers.fire_delay(std::chrono::milliseconds(100)));
  EXPECT_TRUE(std::ranges::none_of(h.timers.armed(), [](const auto& timer) { return timer.repeating; }));

  // Three log lines: "run" plus the game's arguments, the prefix under the Proton folder, and the
  // Proton folder itself.
  const auto run = lines_of(proton_folder() / "proton-run.txt");
  ASSERT_EQ(run.size(), 3u);
  EXPECT_TRUE(run[0].starts_with("proton-arg=run Orvo.exe DOD_")) << run[0];
  EXPECT_EQ(run[1], "compat-data=" + (proton_folder() / "prefix").string());
  EXPECT_EQ(run[2], "compat-client=" + proton_folder().string());
  EXPECT_TRUE(fs::is_directory(proton_folder() / "prefix"));
  // The game ran with the held session's token "tok".
  EXPECT_EQ(orvo::testing::report_values(orvo::testing::fake_game_report(folder()), "session"),
            std::vector<std::string>{"tok"});
}

// Play itself saves nothing: the press settled the folder. A folder typed
// while Proton downloads settles (and is saved) before the play it leads to,
// as a press would settle it, so the game runs from the folder the next
// start uses.
TEST_F(ProtonFlow, AFolderTypedDuringTheDownloadSettlesBeforeThePlay) {
  h.launcher().click(element_id::go);
  h.executor.run_all();
  h.poster->drain();
  ASSERT_TRUE(state().proton_prompt);
  h.launcher().click(element_id::go);
  ASSERT_EQ(state().busy, BusyState::DownloadingProton);
  const fs::path other = h.dir.path() / "Other";
  orvo::testing::write_fake_game(other);
  mark_installed(other);
  // The settings page is opened so the install location can be typed while the download is still
  // queued.
  h.launcher().click(element_id::settings);
  h.inputs.set_focus(window::InputId::InstallLocation);
  h.inputs.type(window::InputId::InstallLocation, other.string());
  // Saves are counted before the download runs, so only a save made by settling the typed folder
  // counts.
  const auto saves = h.services.saves.size();
  h.executor.run_next();  // the download (or the typed folder's version read)
  h.settle();
  ASSERT_GT(h.services.saves.size(), saves);
  EXPECT_EQ(h.services.saves.back().folder, other.string());
  EXPECT_EQ(h.access().install_folder(), other);
  EXPECT_FALSE(orvo::testing::fake_game_report(other).empty()) << state().message_text;
  // The game ran from the typed folder only; the default folder got no report.
  EXPECT_TRUE(orvo::testing::fake_game_report(folder()).empty());
}

// A 500 from the release address fails the job under "proton", and the game is never run.
TEST_F(ProtonFlow, AFailedReleaseIsAFailureUnderProton) {
  fake().on("GET", "/release", FakeLoginService::reply(500, "down"));
  state().proton_prompt = true;
  go_fails_under("proton");
  EXPECT_TRUE(orvo::testing::fake_game_report(folder()).empty());
}

// The lock held on the install folder stops the download before any request: no Proton folder
// exists and the fake saw no request.
TEST_F(ProtonFlow, AnotherLauncherInstallingThereHoldsTheDownloadBack) {
  auto other = orvo::testing::LockHolder::start(folder());
  ASSERT_TRUE(other) << other.error();
  state().proton_prompt = true;
  go_fails_under("proton");
  EXPECT_EQ(state().message_text, "Another launcher is installing in " + launcher::path_text(folder()) +
                                      ". Wait for it to finish, then try again.");
  EXPECT_FALSE(fs::exists(proton_folder()));
  EXPECT_TRUE(fake().requests().empty());
}

// With the fake stopped the code host gives no answer, and the message line says so.
TEST_F(ProtonFlow, ACodeHostThatDoesNotAnswerIsNamedOnTheMessageLine) {
  fake().stop();
  state().proton_prompt = true;
  go_fails_under("proton");
  EXPECT_EQ(state().message_text,
            "Proton could not be downloaded: the code host does not answer. Check your internet connection, then try "
            "again, or install umu-launcher (or Wine).");
}

// With no configuration, the press fails at once with "Connecting to the realm..." as a Failure.
TEST_F(ProtonFlow, WithoutAConfigurationPlaySaysWhy) {
  state().proton_prompt = true;
  state().config.reset();
  h.launcher().click(element_id::go);
  h.settle();
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_EQ(state().message_text, "Connecting to the realm...");
  EXPECT_EQ(state().message_kind, MessageKind::Failure);
}

// Not now clears the prompt and leaves a hint. The next go runs the play job's runner search
// again, which raises the prompt once more.
TEST_F(ProtonFlow, NotNowDeclines) {
  h.launcher().click(element_id::go);
  h.settle();
  ASSERT_TRUE(state().proton_prompt);
  h.launcher().click(element_id::not_now);
  EXPECT_FALSE(state().proton_prompt);
  EXPECT_EQ(state().message_text,
            "Orvo needs Proton or Wine to run here: install umu-launcher or Wine, or press Play to download Proton.");
  h.launcher().click(element_id::go);
  h.settle();
  EXPECT_TRUE(state().proton_prompt);
}

}  // namespace
}  // namespace orvo::window::testing
