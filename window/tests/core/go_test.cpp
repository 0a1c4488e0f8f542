// The go button's decisions, the realm pick, the session's end, and play
// with the fake game: reservation names, kick files and the standing request.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "orvo/base/read_file.h"
#include "orvo/launcher/start/kick.h"
#include "orvo/test/fake_game.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/read_only_view.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/go_action.h"
#include "play_jobs.h"

namespace orvo::window::testing {
namespace {

using orvo::testing::FakeLoginService;
using window::BusyState;
using window::LauncherPage;
using window::MessageKind;
using window::RealmRow;

// Builds a listing row with only its id, name and status set; every other field of the RealmRow
// keeps its default, and the name is "R" unless given.
RealmRow row(std::int32_t id, proto::ListingStatus status, std::string name = "R") {
  RealmRow made;
  made.listing.id = id;
  made.listing.name = std::move(name);
  made.listing.status = status;
  return made;
}

// A character on `realm`; `played` is its last-played time, and nullopt stands for a character
// never played. Realm ids need no matching row.
launcher::RealmCharacter character(std::int32_t realm, std::string name, std::optional<std::int64_t> played) {
  launcher::RealmCharacter made;
  made.realm = realm;
  made.name = std::move(name);
  made.last_played = played;
  return made;
}

// Returns the id of the first card marked selected, or nullopt when none is. The nullopt case lets
// an EXPECT_EQ against a number also catch "nothing selected".
std::optional<std::int32_t> selected(const std::vector<window::RealmCard>& cards) {
  for (const auto& card : cards) {
    if (card.selected) return card.id;
  }
  return std::nullopt;
}

// Rows 1 (online), 2 (offline) and 5 (online) are used throughout. A saved realm that has a row
// wins even when offline (2). With no usable saved realm (9), equal last-played times on realms 2
// and 5 give 5. A character on realm 8, which has no row, is passed over, and the pick falls to 1.
// With no online row, the first row (3, Full) is taken.
TEST(RealmPick, SavedThenPlayedThenOnlineThenFirst) {
  using proto::ListingStatus;
  const std::vector<RealmRow> rows{row(1, ListingStatus::Online), row(2, ListingStatus::Offline),
                                   row(5, ListingStatus::Online)};
  const std::vector<launcher::RealmCharacter> tie{character(2, "a", 100), character(5, "b", 100)};
  EXPECT_EQ(selected(window::pick_play_realm(rows, {}, 2)), 2);
  EXPECT_EQ(selected(window::pick_play_realm(rows, tie, 9)), 5);
  EXPECT_EQ(selected(window::pick_play_realm(rows, {character(8, "c", 500), character(2, "a", 100)}, 9)), 1);
  EXPECT_EQ(selected(window::pick_play_realm(rows, {}, std::nullopt)), 1);
  EXPECT_EQ(selected(window::pick_play_realm({row(3, ListingStatus::Full), row(4, ListingStatus::Offline)}, {}, 9)), 3);
  // With no rows there are no cards, whatever characters and saved realm are given.
  EXPECT_TRUE(window::pick_play_realm({}, tie, 2).empty());
  // Cards keep the rows' order (the third card is realm 5), and exactly one of them is selected.
  const auto cards = window::pick_play_realm(rows, {}, 2);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[2].id, 5);
  EXPECT_EQ(std::ranges::count_if(cards, [](const auto& card) { return card.selected; }), 1);
}

// Only realm 1's characters are listed. Played ones come by last-played time, newest first (a300
// at 300, then a100 and b100 at 100 in their given order). Never-played ones come last, also in
// their given order, and realm 2's "other" is left out.
TEST(RealmPick, CharactersMostRecentlyPlayedFirstAndStable) {
  const std::vector<launcher::RealmCharacter> characters{
      character(1, "none1", std::nullopt), character(1, "a100", 100), character(2, "other", 900),
      character(1, "a300", 300),           character(1, "b100", 100), character(1, "none2", std::nullopt)};
  const auto cards = window::realm_character_rows({row(1, proto::ListingStatus::Online)}, characters, 1);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].characters, (std::vector<std::string>{"a300", "a100", "b100", "none1", "none2"}));
  EXPECT_TRUE(cards[0].selected);
}

// The order of choice shown below: on Windows there is no runner at all; on Linux, words the
// player configured come first, then a Proton that was found, then umu-run, then wine.
TEST(ChooseRunner, Order) {
  using window::Platform;
  using window::RunnerChoice;
  // Every lookup succeeds here, so only the configured words or the platform can keep the found
  // Proton from being chosen.
  window::RunnerLookups proton{.found_proton = std::filesystem::path("/g/proton/GE9"),
                               .proton_folder = "/g/proton",
                               .umu_run = true,
                               .wine = true};
  window::RunnerLookups both{.found_proton = std::nullopt, .proton_folder = "/g/proton", .umu_run = true, .wine = true};
  window::RunnerLookups wine{
      .found_proton = std::nullopt, .proton_folder = "/g/proton", .umu_run = false, .wine = true};
  window::RunnerLookups none{
      .found_proton = std::nullopt, .proton_folder = "/g/proton", .umu_run = false, .wine = false};
  // Windows gives an empty RunnerChoice, not nullopt, and ignores the configured words {"sh"}.
  EXPECT_EQ(window::choose_runner(Platform::Windows, {"sh"}, none), RunnerChoice{});
  // Configured words are used as given, with no environment, even when a Proton was found.
  EXPECT_EQ(window::choose_runner(Platform::Linux, {"umu-run", "-v"}, proton), (RunnerChoice{{"umu-run", "-v"}, {}}));
  // A found Proton runs as "<found>/proton run". STEAM_COMPAT_DATA_PATH is set to proton_folder's
  // "prefix" and the client install path to proton_folder itself.
  EXPECT_EQ(window::choose_runner(Platform::Linux, {}, proton),
            (RunnerChoice{
                {"/g/proton/GE9/proton", "run"},
                {{"STEAM_COMPAT_DATA_PATH", "/g/proton/prefix"}, {"STEAM_COMPAT_CLIENT_INSTALL_PATH", "/g/proton"}}}));
  EXPECT_EQ(window::choose_runner(Platform::Linux, {}, both), (RunnerChoice{{"umu-run"}, {}}));
  EXPECT_EQ(window::choose_runner(Platform::Linux, {}, wine), (RunnerChoice{{"wine"}, {}}));
  // nullopt is the Linux case with nothing to run the game, distinct from Windows' empty choice.
  EXPECT_EQ(window::choose_runner(Platform::Linux, {}, none), std::nullopt);
  // Words split on runs of spaces and tabs, leading and trailing ones dropped; blank text gives no
  // words.
  EXPECT_EQ(window::split_runner_words(" \tumu-run  -v\t"), (std::vector<std::string>{"umu-run", "-v"}));
  EXPECT_TRUE(window::split_runner_words(" \t ").empty());
}

// signed_in holds a session that starts at the fake clock's current steady time and opens Home.
// versions sets the realm's latest version with no patches. folder is the default install folder,
// where the fake game is written.
class Go : public LauncherTest {
 public:
  void signed_in(std::uint64_t expires_in = 3600) {
    state().session = window::HeldSession{session_of("tok", expires_in), h.clock.steady_now()};
    state().page = LauncherPage::Home;
  }
  void versions(std::uint32_t latest) { state().versions = proto::Versions{latest, {}}; }
  std::filesystem::path folder() { return h.access().default_install_folder(); }
};

// Each row arranges state, presses go once, and checks the busy state and the restarts and quits
// asked for. Together the rows show precedence: an open Proton prompt beats a new launcher, a busy
// launcher ignores the press, and a new launcher restarts before versions are even known.
// Otherwise unknown versions start a check, an install below latest installs, and one at or above
// latest (7 of 5) plays.
TEST_F(Go, DecidesInOrder) {
  struct Row {
    std::string name;
    std::function<void(Go&)> arrange;
    BusyState busy;
    std::size_t restarts;
    int quits;
  };
  const std::vector<Row> rows{
      // clang-format off
      {"the prompt", [](Go& t) { t.state().proton_prompt = true; t.state().new_launcher = "/n"; },
       BusyState::DownloadingProton, 0, 0},
      {"busy with a new launcher", [](Go& t) { t.state().busy = BusyState::Checking; t.state().new_launcher = "/n"; },
       BusyState::Checking, 0, 0},
      {"a new launcher before all else", [](Go& t) { t.state().new_launcher = "/n"; t.state().versions.reset(); },
       BusyState::Idle, 1, 1},
      {"versions unknown", [](Go& t) { t.state().versions.reset(); }, BusyState::Checking, 0, 0},
      {"installed 0 of 5", [](Go& t) { t.versions(5); }, BusyState::Installing, 0, 0},
      {"installed 5 of 5", [](Go& t) { t.versions(5); t.state().installed_version = 5; }, BusyState::Playing, 0, 0},
      {"installed 7 of 5", [](Go& t) { t.versions(5); t.state().installed_version = 7; }, BusyState::Playing, 0, 0},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from a fresh launcher, so one row's state cannot carry into the next.
    make(config_for("https://127.0.0.1:9/"));
    h.services.restarts.clear();
    h.services.quits = 0;
    signed_in();
    r.arrange(*this);
    h.launcher().click(element_id::go);
    EXPECT_EQ(state().busy, r.busy);
    EXPECT_EQ(h.services.restarts.size(), r.restarts);
    EXPECT_EQ(h.services.quits, r.quits);
    // The Ticker task runs exactly while something is transferred: an install or the Proton
    // download.
    const bool transfer = r.busy == BusyState::Installing || r.busy == BusyState::DownloadingProton;
    EXPECT_EQ(h.access().has_task(window::SlotId::Ticker), transfer);
    // Destroying the launcher, dropping queued jobs and draining posted messages clears out all
    // work left by this row.
    h.destroy();
    h.executor.discard_all();
    h.poster->drain();
  }
}

// A realm at version 0 with nothing installed: the press installs, as its
// label says, and ends without a failure: the patch list is read afresh and
// the folder made.
TEST_F(Go, NothingInstalledOnARealmAtVersionZeroInstalls) {
  // Latest is 0 and nothing is installed, yet the press installs. The fake's request log shows
  // versions.json was the last request, read afresh.
  make_online();
  fake().on("GET", "/patch/versions.json", FakeLoginService::reply(200, R"({"latest": 0, "patches": []})"));
  versions(0);
  signed_in();
  h.launcher().click("go");
  EXPECT_EQ(state().busy, BusyState::Installing);
  h.settle();
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_EQ(state().message_kind, MessageKind::Plain);
  EXPECT_EQ(state().message_text, "Version 0: ready to play.");
  EXPECT_TRUE(std::filesystem::is_directory(folder()));
  ASSERT_FALSE(fake().requests().empty());
  EXPECT_EQ(fake().requests().back().path, "/patch/versions.json");
}

// True when no read-only view can be made here: the test then skips, and
// fails under CI, whose machine must run it.
bool no_read_only_view(const std::expected<std::string, std::string>& seen) {
  // False when the view was made, or failed for another reason, so the caller's ASSERT reports
  // that error. Only an error with this exact prefix means the view cannot be made here.
  if (seen || !seen.error().starts_with("no read-only view: ")) return false;
  // Under CI="true" the failure is recorded and true is still returned, so the test both fails and
  // skips.
  if (const char* ci = std::getenv("CI"); ci != nullptr && std::string_view(ci) == "true")
    ADD_FAILURE() << seen.error();
  return true;
}

// A launcher beside its default install folder on a read-only disk (a
// mounted image, a write-protected stick): the install says what to do.
TEST_F(Go, AnInstallOnAReadOnlyDiskSaysWhatToDo) {
  make_online();
  fake().on("GET", "/patch/versions.json", FakeLoginService::reply(200, R"({"latest": 0, "patches": []})"));
  versions(0);
  signed_in();
  // The press and the settle run inside the view, and the lambda's message text comes back as the
  // expected value.
  const auto seen = orvo::testing::in_read_only_view(h.dir.path(), [this] {
    h.launcher().click("go");
    h.settle();
    return state().message_text;
  });
  if (no_read_only_view(seen)) GTEST_SKIP() << seen.error();
  ASSERT_TRUE(seen) << seen.error();
  // The sentence names the default install folder itself, since that is where the install would
  // write.
  EXPECT_EQ(*seen, folder().string() + " is on a read-only disk. Choose another install location in Settings.");
}

// An install at the realm's version that its user may only read is up to
// date (nothing to write), but Play could not write the game's files: Home
// says so at once rather than "ready to play", and Play says the same.
TEST_F(Go, AnInstallItsUserMayOnlyReadSaysSoBeforePlay) {
  make_online();
  fake().on("GET", "/patch/versions.json", FakeLoginService::reply(200, R"({"latest": 1, "patches": []})"));
  orvo::testing::write_fake_game(folder());
  mark_installed(folder());
  versions(1);
  // With installed_version at 0 the button offers Install, so the first press runs the install
  // path over files already at version 1.
  state().installed_version = 0;  // as before the check read the folder
  signed_in();
  const auto seen = orvo::testing::in_read_only_view(h.dir.path(), [this] {
    h.launcher().click("go");
    h.settle();
    // The two messages are joined with a newline, so one comparison checks both presses.
    std::string said = state().message_text + "\n";
    // If the button is no longer Play, the marker makes the final comparison fail with a readable
    // value.
    if (window::go_action(state()) != window::GoAction::Play) return said + "no Play";
    h.launcher().click("go");
    h.settle();
    return said + state().message_text;
  });
  if (no_read_only_view(seen)) GTEST_SKIP() << seen.error();
  ASSERT_TRUE(seen) << seen.error();
  const std::string sentence =
      (folder() / "Binaries").string() + " is on a read-only disk. Choose another install location in Settings.";
  EXPECT_EQ(*seen, sentence + "\n" + sentence);
}

// A restart that fails clears the new-launcher offer, shows the described error after a fixed
// prefix, and asks for no quit.
TEST_F(Go, AFailedRestartWithdrawsTheOffer) {
  make(config_for("https://127.0.0.1:9/"));
  state().new_launcher = "/nowhere/OrvoLauncher";
  h.services.restart_result = std::unexpected(launcher::LauncherError::NoSettings{});
  h.launcher().click(element_id::go);
  EXPECT_FALSE(state().new_launcher);
  EXPECT_EQ(state().message_kind, MessageKind::Failure);
  EXPECT_EQ(state().message_text, "The new launcher would not start: " +
                                      launcher::describe_launcher_error(launcher::LauncherError::NoSettings{}));
  EXPECT_EQ(h.services.quits, 0);
}

TEST_F(Go, TheSessionEndsAMinuteEarly) {
  using namespace std::chrono_literals;
  struct Row {
    std::optional<std::uint64_t> expires_in;
    std::chrono::nanoseconds after;
    bool plays;
  };
  // Trace of the one-minute margin: with 3600 s, at 3539.9 s 60.1 s remain and play goes ahead,
  // while at 3540 s exactly 60 s remain and it is refused. 61 s plays at once; 50 s does not. With
  // no expiry, no session is held at all.
  for (const Row& r : std::initializer_list<Row>{
           {3600, 3539900ms, true}, {3600, 3540s, false}, {61, 0s, true}, {50, 0s, false}, {std::nullopt, 0s, false}}) {
    SCOPED_TRACE(r.after.count());
    make(config_for("https://127.0.0.1:9/"));
    up_to_date();
    if (r.expires_in) signed_in(*r.expires_in);
    h.clock.advance(r.after);
    h.launcher().click(element_id::go);
    EXPECT_EQ(state().busy, r.plays ? BusyState::Playing : BusyState::Idle);
    // Every refusal goes to the sign-in page, drops the session and shows the same sentence.
    if (!r.plays) {
      EXPECT_EQ(state().page, LauncherPage::SignIn);
      EXPECT_EQ(state().message_text, "Your session ended: sign in again.");
      EXPECT_FALSE(state().session);
    }
    h.destroy();
    h.executor.discard_all();
    h.poster->drain();
  }
}

class Play : public Go {
 public:
  // After SetUp the launcher is signed in, up to date and has a fake game in the default folder,
  // so go means Play.
  void SetUp() override {
    make_online();
    up_to_date();
    signed_in();
    orvo::testing::write_fake_game(folder());
  }
  // The running message is checked before settling, while the launch job is still queued. settle
  // then lets the game run and end.
  void play() {
    h.launcher().click(element_id::go);
    ASSERT_EQ(state().busy, BusyState::Playing);
    EXPECT_EQ(state().message_text, "The game is running. Have fun.");
    h.settle();
  }
  std::vector<std::string> report() { return orvo::testing::fake_game_report(folder()); }
  // Counts every logged request to /account/standing, whatever its method.
  std::size_t standing_posts() const {
    std::size_t n = 0;
    for (const auto& request : fake_->requests()) n += request.path == "/account/standing";
    return n;
  }
};

// Each row checks the game's last argument for a reservation name. Spaces become underscores ("Ann
// Lee" gives "!3!Ann_Lee"), and the saved realm 7 wins over realm 3 though 3 was played more
// recently. Without characters the first avatar is used, then the account name, each followed by
// "?"; an avatar realm adds "!<realm>!".
TEST_F(Play, ReservationNames) {
  using proto::ListingStatus;
  struct Row {
    std::string name;
    std::function<void(launcher::Session&, window::LauncherState&)> arrange;
    std::string want;
  };
  const std::vector<Row> rows{
      {"the selected realm's character",
       [](auto& s, auto& st) {
         st.realm_rows = {row(3, ListingStatus::Online)};
         s.characters = {character(3, "Ann Lee", 1)};
       },
       "rsvname=!3!Ann_Lee"},
      {"the saved realm's character",
       [](auto& s, auto& st) {
         st.realm_rows = {row(3, ListingStatus::Online), row(7, ListingStatus::Online)};
         st.settings.realm = 7;
         s.characters = {character(3, "Ann Lee", 5), character(7, "Bo Ko", std::nullopt)};
       },
       "rsvname=!7!Bo_Ko"},
      {"the first avatar",
       [](auto& s, auto&) {
         s.avatars = {"Bo", "Cy"};
       },
       "rsvname=!Bo?"},
      {"the account name", [](auto&, auto& st) { st.settings.account = "my account"; }, "rsvname=my_account?"},
      {"an avatar with its realm",
       [](auto& s, auto&) {
         s.avatars = {"x"};
         s.avatar_realm = -1;
       },
       "rsvname=!-1!x?"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // All rows share one launcher and session, so realms, settings, characters and avatars are
    // reset before each row arranges its own.
    state().realm_rows.clear();
    state().settings = {};
    launcher::Session& session = state().session->session;
    session.characters.clear();
    session.avatars.clear();
    session.avatar_realm.reset();
    r.arrange(session, state());
    play();
    const auto args = orvo::testing::report_values(report(), "arg");
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args.back().find(r.want), std::string::npos) << args.back();
  }
  // The game got the session token, and its report shows the password as "unset".
  const auto lines = report();
  EXPECT_EQ(orvo::testing::report_values(lines, "session").back(), "tok");
  EXPECT_EQ(orvo::testing::report_values(lines, "password").back(), "unset");
}

// A folder typed and played is the folder of the next start, as one
// typed and installed is.
TEST_F(Play, PlaySavesTheTypedFolder) {
  const std::filesystem::path typed = h.dir / "Games" / "Orvo";
  orvo::testing::write_fake_game(typed);
  mark_installed(typed);
  // The spaces around the typed path are trimmed before the folder is used and saved.
  h.inputs.set_text(window::InputId::InstallLocation, "  " + typed.string() + " ");
  h.inputs.set_text(window::InputId::SignInAccount, "ann");
  const std::size_t saves = h.services.saves.size();
  play();
  // Play itself saves the settings, with both the typed folder and the typed account.
  ASSERT_GT(h.services.saves.size(), saves);
  EXPECT_EQ(h.services.saves.back().folder, typed.string());
  EXPECT_EQ(h.services.saves.back().account, "ann");
  EXPECT_FALSE(orvo::testing::fake_game_report(typed).empty());  // the game ran from there
}

TEST_F(Play, TheGameTrustsWhatTheWindowTrusts) {
  play();
  // The CA written into the game's Binaries/trusted folder is the shared test PKI's CA in PEM
  // form.
  const auto written = base::read_file(folder() / "Binaries" / "trusted" / "trusted.crt");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, orvo::testing::shared_pki().ca_pem());
}

TEST_F(Play, ACleanEndLeavesNoNoticeEvenWithAStaleKickFile) {
  // The kick file is written before the game starts. A clean end then shows no notice and sends no
  // standing request.
  h.dir.write_file(launcher::kick_file_path(folder()).lexically_relative(h.dir.path()), "kick ban");
  play();
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_EQ(state().message_text, "");
  EXPECT_FALSE(state().notice);
  EXPECT_EQ(standing_posts(), 0u);
}

TEST_F(Play, AKickShowsTheNoticeAndAsksForTheStanding) {
  // The reply's standing ends up in the notice, and exactly one request carries the session token
  // as its body.
  fake().on("POST", "/account/standing", FakeLoginService::reply(200, R"({"banned":true,"until":1900000000})"));
  orvo::testing::set_fake_game_mode(folder(), "kick ban");
  orvo::testing::LogCapture log;
  play();
  EXPECT_EQ(log.messages(log::Level::Info, "OrvoLauncher::launcher"),
            std::vector<std::string>{"the game sent its player off: Banned"});
  ASSERT_TRUE(state().notice);
  EXPECT_EQ(state().notice->reason, launcher::KickReason::Banned);
  EXPECT_EQ(state().notice->standing, (launcher::Standing{true, 1900000000}));
  ASSERT_EQ(standing_posts(), 1u);
  EXPECT_EQ(fake().requests().back().body, R"({"token":"tok"})");
}

TEST_F(Play, ALateKickFileStillCounts) {
  // In the fake game's "late" mode the notice still appears, with the reason LoggedInElsewhere.
  orvo::testing::set_fake_game_mode(folder(), "late");
  play();
  ASSERT_TRUE(state().notice);
  EXPECT_EQ(state().notice->reason, launcher::KickReason::LoggedInElsewhere);
}

TEST_F(Play, ContinueBeforeTheStandingDropsTheAnswer) {
  fake().on("POST", "/account/standing", FakeLoginService::reply(200, R"({"banned":false})"));
  orvo::testing::set_fake_game_mode(folder(), "kick ban");
  h.launcher().click(element_id::go);
  // Only the game job runs, and posts are drained so the notice shows while the standing request
  // is still pending.
  h.executor.run_next();  // the game
  h.poster->drain();
  ASSERT_TRUE(state().notice);
  h.launcher().click(element_id::notice_continue);
  EXPECT_FALSE(state().notice);
  // Continue cancels the Standing task as well as the notice, so the later settle cannot bring the
  // notice back.
  EXPECT_FALSE(h.access().has_task(window::SlotId::Standing));
  h.settle();
  EXPECT_FALSE(state().notice);
}

TEST_F(Play, AFailedStandingIsOneWarning) {
  // A 500 reply leaves the notice without a standing, logs one warning, and puts nothing on the
  // message line.
  fake().on("POST", "/account/standing", FakeLoginService::reply(500, "down"));
  orvo::testing::set_fake_game_mode(folder(), "kick ban");
  orvo::testing::LogCapture log;
  play();
  ASSERT_TRUE(state().notice);
  EXPECT_FALSE(state().notice->standing);
  const auto warnings = log.messages(log::Level::Warn, "OrvoLauncher::launcher");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("the account's standing: ")) << warnings[0];
  EXPECT_EQ(state().message_text, "");
}

TEST_F(Play, NoClientIsAFailureUnderLaunch) {
  // Without the client executable the launch fails with NotAClient for the install folder, and the
  // launch job logs one warning.
  std::filesystem::remove(folder() / "Binaries" / "Orvo.exe");
  orvo::testing::LogCapture log;
  play();
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_EQ(state().message_kind, MessageKind::Failure);
  EXPECT_EQ(state().message_text, launcher::friendly_message(launcher::LauncherError::NotAClient{folder()}));
  expect_one_job_warning(log, "launch");
}

// The install folder went away after the check read it (deleted, a drive
// unmounted): the refused start reads the version again, so the go button
// offers the install instead of Play, whose second press would only be
// refused again.
TEST_F(Play, AFolderGoneSinceTheCheckOffersTheInstall) {
  // The button must offer Play before the folder goes, or the test would prove nothing.
  ASSERT_EQ(window::go_action(state()), window::GoAction::Play);
  std::filesystem::remove_all(folder());
  play();
  EXPECT_EQ(state().busy, BusyState::Idle);
  EXPECT_EQ(state().message_kind, MessageKind::Failure);
  EXPECT_EQ(state().message_text, launcher::friendly_message(launcher::LauncherError::NotAClient{folder()}));
  // The refused start reset the installed version to 0, which turns the button to Install.
  EXPECT_EQ(state().installed_version, 0u);
  EXPECT_EQ(window::go_action(state()), window::GoAction::Install);
  EXPECT_FALSE(std::filesystem::exists(folder()));  // nothing made it again
}

// Two windows of one launcher folder (two accounts), each its own Launcher:
// while the first one's game runs, the second's start does not read the kick
// file that game wrote, and its Play is refused with a sentence (a game of
// its own would clear that file, and its look afterwards take it for its
// own); the first shows the notice of its own game's file.
TEST_F(Play, ASecondWindowNeitherReadsNorPlaysWhileTheFirstOnesGameRuns) {
  const auto kick_file = launcher::kick_file_path(folder());
  // In "hold" mode the fake game keeps running until release_fake_game, so both windows overlap.
  orvo::testing::set_fake_game_mode(folder(), "hold");
  h.launcher().click(element_id::go);
  ASSERT_EQ(state().busy, BusyState::Playing);
  // The launch job blocks until its game ends, so it runs on its own thread.
  std::thread first_game([this] { h.executor.run_next(); });  // the launch job waits for its game
  // Waits up to 3000 polls of 10 ms for the game's first report.
  for (int n = 0; n < 3000 && report().empty(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(report().empty()) << "the first window's game did not start";
  h.dir.write_file(kick_file.lexically_relative(h.dir.path()), "kick ban");  // its player is sent off

  Harness second;
  // The second window shares the first one's install folder and so its kick file.
  second.services.settings.folder = folder().string();
  second.create_with(window::LauncherOptions{short_setup(second), Harness::well_check}, config_for(fake().base()),
                     std::nullopt);
  second.settle();
  // The second start leaves the first game's kick file alone and shows no notice.
  EXPECT_FALSE(second.state().notice);
  EXPECT_TRUE(std::filesystem::exists(kick_file));
  second.state().session = window::HeldSession{session_of("tok-b"), second.clock.steady_now()};
  second.state().page = LauncherPage::Home;
  second.state().versions = proto::Versions{1, {}};
  second.state().installed_version = 1;
  ASSERT_EQ(window::go_action(second.state()), window::GoAction::Play);
  second.launcher().click(element_id::go);
  second.settle();
  EXPECT_EQ(second.state().busy, BusyState::Idle);
  EXPECT_EQ(second.state().message_kind, MessageKind::Failure);
  EXPECT_EQ(second.state().message_text,
            "A game started from " + folder().string() +
                " is still running: one game at a time plays from an install folder. Close it, then try again.");
  EXPECT_TRUE(std::filesystem::exists(kick_file));

  // After release, the first window shows Banned from the file and removes it; exactly one "end"
  // line proves a single game ran.
  orvo::testing::release_fake_game(folder());
  first_game.join();
  h.settle();
  ASSERT_TRUE(state().notice);
  EXPECT_EQ(state().notice->reason, launcher::KickReason::Banned);
  EXPECT_FALSE(std::filesystem::exists(kick_file));
  EXPECT_EQ(std::ranges::count(report(), std::string("end")), 1);  // one game ran
}

TEST_F(Play, TheScreenModeGoesToTheGame) {
  // A display mode in the services leads the launch to write the game's options ini under
  // VAZavo/Config.
  h.services.display = launcher::DisplayMode{800, 800, 60};
  play();
  const auto ini = folder() / "VAZavo" / "Config" / "VXPersonalOptions.ini";
  ASSERT_TRUE(std::filesystem::exists(ini));
}

}  // namespace
}  // namespace orvo::window::testing
