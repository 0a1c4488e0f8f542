// The kick notice's texts, the sign-in page's problem box, the settings
// panel's lines, the patch-notes placeholder and the footer's input taken
// from a Launcher.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "orvo/window/model/view_model.h"
#include "orvo/window/test/harness.h"

namespace orvo::window {
namespace {

using launcher::KickReason;
using launcher::Standing;

// A fixed time in seconds for the ban texts, with the int64 extremes for the overflow test.
constexpr std::int64_t now = 1'800'000'000;
constexpr auto most = std::numeric_limits<std::int64_t>::max();
constexpr auto least = std::numeric_limits<std::int64_t>::min();

// One kick case: the reason, the account's standing if known, and the heading and lines expected.
struct NoticeRow {
  const char* name;
  KickReason reason;
  std::optional<Standing> standing;
  NoticeTexts want;
};

void PrintTo(const NoticeRow& row, std::ostream* out) { *out << row.name; }

class NoticeTextsTable : public ::testing::TestWithParam<NoticeRow> {};

// The texts depend only on the reason, the standing and now.
TEST_P(NoticeTextsTable, HeadingAndLines) {
  const NoticeRow& row = GetParam();
  EXPECT_EQ(notice_texts({row.reason, row.standing}, now), row.want);
}

const std::string sent_out = "SENT OUT OF THE GAME";
const std::string staff_sent = "A staff member sent you out of the game.";
const std::string staff_banned = "A staff member banned this account, and the game was closed.";
const std::string elsewhere = "Your account was logged in to the game from somewhere else, so this game was closed.";
const std::string realm_closed = "The realm closed your game.";
const std::string for_good = "It holds until a staff member lifts it.";

// Standing is {banned, end}: not banned, banned with no end, a ban that ended 5 seconds ago, and
// one ending in 90,061 s (1 day 1 hour 1 minute 1 second, shown as "2 minutes", so the rest rounds
// up to the minute).
const Standing free_standing{false, std::nullopt};
const Standing banned_for_good{true, std::nullopt};
const Standing banned_past{true, now - 5};
const Standing banned_day{true, now + 90'061};

// Only Kicked and Banned read the standing: Kicked adds a line in every case, Banned only when
// banned, while elsewhere and unknown reasons ignore it; an ended ban still reads "1 minute".
INSTANTIATE_TEST_SUITE_P(
    Reasons, NoticeTextsTable,
    ::testing::Values(
        NoticeRow{"kicked_unknown",
                  KickReason::Kicked,
                  std::nullopt,
                  {sent_out, {staff_sent, "You may play again unless you were banned with it."}}},
        NoticeRow{
            "kicked_free", KickReason::Kicked, free_standing, {sent_out, {staff_sent, "You may play again now."}}},
        NoticeRow{"kicked_for_good",
                  KickReason::Kicked,
                  banned_for_good,
                  {sent_out, {staff_sent, "You were banned with it. " + for_good}}},
        NoticeRow{"kicked_until_past",
                  KickReason::Kicked,
                  banned_past,
                  {sent_out, {staff_sent, "You were banned with it. The ban ends in 1 minute."}}},
        NoticeRow{"kicked_until_a_day",
                  KickReason::Kicked,
                  banned_day,
                  {sent_out, {staff_sent, "You were banned with it. The ban ends in 1 day 1 hour 2 minutes."}}},
        NoticeRow{"banned_unknown", KickReason::Banned, std::nullopt, {"BANNED", {staff_banned}}},
        NoticeRow{"banned_free", KickReason::Banned, free_standing, {"BANNED", {staff_banned}}},
        NoticeRow{"banned_for_good", KickReason::Banned, banned_for_good, {"BANNED", {staff_banned, for_good}}},
        NoticeRow{"banned_until_past",
                  KickReason::Banned,
                  banned_past,
                  {"BANNED", {staff_banned, "The ban ends in 1 minute."}}},
        NoticeRow{"banned_until_a_day",
                  KickReason::Banned,
                  banned_day,
                  {"BANNED", {staff_banned, "The ban ends in 1 day 1 hour 2 minutes."}}},
        NoticeRow{
            "elsewhere_unknown", KickReason::LoggedInElsewhere, std::nullopt, {"SIGNED IN ELSEWHERE", {elsewhere}}},
        NoticeRow{"elsewhere_free", KickReason::LoggedInElsewhere, free_standing, {"SIGNED IN ELSEWHERE", {elsewhere}}},
        NoticeRow{
            "elsewhere_banned", KickReason::LoggedInElsewhere, banned_for_good, {"SIGNED IN ELSEWHERE", {elsewhere}}},
        NoticeRow{"elsewhere_until", KickReason::LoggedInElsewhere, banned_day, {"SIGNED IN ELSEWHERE", {elsewhere}}},
        NoticeRow{"unknown_unknown", KickReason::Unknown, std::nullopt, {sent_out, {realm_closed}}},
        NoticeRow{"unknown_free", KickReason::Unknown, free_standing, {sent_out, {realm_closed}}},
        NoticeRow{"unknown_banned", KickReason::Unknown, banned_for_good, {sent_out, {realm_closed}}},
        NoticeRow{"unknown_until", KickReason::Unknown, banned_day, {sent_out, {realm_closed}}}),
    [](const ::testing::TestParamInfo<NoticeRow>& row) { return std::string(row.param.name); });

// Ends and nows at the int64 extremes, whose differences such as least − most lie outside int64,
// must each give the two lines; a ban far in the past shows the one-minute least.
TEST(NoticeTexts, AnyEndAndAnyNowGiveAText) {
  for (const std::int64_t until : {least, std::int64_t{0}, most}) {
    for (const std::int64_t at : {std::int64_t{0}, now, most}) {
      const auto texts = notice_texts({KickReason::Banned, Standing{true, until}}, at);
      ASSERT_EQ(texts.lines.size(), 2u);
      EXPECT_TRUE(texts.lines[1].starts_with("The ban ends in ")) << texts.lines[1];
    }
  }
  EXPECT_EQ(notice_texts({KickReason::Banned, Standing{true, least}}, 0).lines[1], "The ban ends in 1 minute.");
}

// A default state with only the two error texts set.
LauncherState with_errors(std::optional<std::string> list, std::optional<std::string> versions) {
  LauncherState state;
  state.realm_list_error = std::move(list);
  state.versions_error = std::move(versions);
  return state;
}

// The box takes the realm list's error over the versions' error; its last line reads "Trying again
// now..." while checking, and a failure message hides the box altogether.
TEST(RealmProblemBox, TakesTheRealmListErrorFirstAndOnlyWithoutAMessage) {
  const std::string list = "The realm can't be reached: connection refused.";
  const std::string versions = "The patch list could not be read.";
  const std::string every = "Trying again every few seconds.";

  EXPECT_EQ(realm_problem_box(with_errors(std::nullopt, std::nullopt)), std::nullopt);
  EXPECT_EQ(realm_problem_box(with_errors(list, versions)), (RealmProblemBox{"Can't reach the realm", list, every}));
  EXPECT_EQ(realm_problem_box(with_errors(std::nullopt, versions)),
            (RealmProblemBox{"Patch list unavailable", versions, every}));

  LauncherState checking = with_errors(list, std::nullopt);
  checking.busy = BusyState::Checking;
  const auto checking_box = realm_problem_box(checking);
  ASSERT_TRUE(checking_box.has_value());
  EXPECT_EQ(checking_box->retry, "Trying again now...");

  LauncherState with_message = with_errors(list, versions);
  with_message.message_kind = MessageKind::Failure;
  with_message.message_text = "Wrong account name or password.";
  EXPECT_EQ(realm_problem_box(with_message), std::nullopt);
}

// Here the versions error wins: both errors give the patch-list sentence, the list's alone gives
// the realm one, and none gives "...".
TEST(PatchNotesPlaceholder, TakesTheVersionsErrorFirst) {
  EXPECT_EQ(patch_notes_placeholder(with_errors("a", "b")),
            "The patch notes show once the realm's patch list can be read.");
  EXPECT_EQ(patch_notes_placeholder(with_errors("a", std::nullopt)),
            "The patch notes show once the realm can be reached.");
  EXPECT_EQ(patch_notes_placeholder(with_errors(std::nullopt, std::nullopt)), "...");
}

// With no versions the realm reads as version 0, and installed version 0 reads as "Not installed
// here".
TEST(SettingsLines, VersionLineAndBuildLine) {
  LauncherState state;
  EXPECT_EQ(settings_version_line(state), "Not installed here. The realm is at version 0.");
  state.installed_version = 2;
  EXPECT_EQ(settings_version_line(state), "Installed: version 2. The realm is at version 0.");
  state.versions = proto::Versions{3, {}};
  EXPECT_EQ(settings_version_line(state), "Installed: version 2. The realm is at version 3.");
  state.installed_version = 0;
  EXPECT_EQ(settings_version_line(state), "Not installed here. The realm is at version 3.");

  // With a version and commit passed in, both appear as given; the defaults must give version
  // 0.1.0 and a non-empty commit, so no "()".
  EXPECT_EQ(launcher_build_line("0.1.0", "2d83525"),
            "This launcher: 0.1.0 (2d83525). The launcher and the game are checked when it opens and every ten "
            "minutes.");
  EXPECT_TRUE(launcher_build_line().starts_with("This launcher: 0.1.0 (")) << launcher_build_line();
  EXPECT_EQ(launcher_build_line().find("()"), std::string::npos);
}

// footer_input copies busy, progress and rate as they are, reduces the new launcher's path to a
// flag, works out the pending updates (installed 1 leaves patch 2 of 20 bytes, so {1, 20}) and
// takes the versions error over the realm list's.
TEST(FooterInput, ReadsTheLauncher) {
  window::testing::Harness h;
  Launcher& launcher = h.create();
  h.settle();
  LauncherState& state = h.state();
  state.busy = BusyState::Installing;
  state.progress->total = 4'000'000;
  state.progress->done = 1'000'000;
  state.progress->current = 1;
  state.progress->latest = 2;
  state.speed.rate = 1.3e6;
  state.versions = proto::Versions{2, {{1, 10, "a"}, {2, 20, "b"}}};
  state.installed_version = 1;
  state.new_launcher = "/tmp/OrvoLauncher.new";
  state.proton_prompt = true;
  state.message_kind = MessageKind::Failure;
  state.message_text = "x";
  state.realm_list_error = "list";
  state.versions_error = "versions";

  const FooterInput in = footer_input(launcher);
  EXPECT_EQ(in.busy, BusyState::Installing);
  EXPECT_EQ(in.progress, (launcher::ProgressSnapshot{4'000'000, 1'000'000, 1, 2}));
  EXPECT_EQ(in.rate, 1.3e6);
  EXPECT_TRUE(in.versions_known);
  EXPECT_EQ(in.latest, 2u);
  EXPECT_EQ(in.pending, (PendingUpdates{1, 20}));
  EXPECT_EQ(in.installed_version, 1u);
  EXPECT_TRUE(in.new_launcher);
  EXPECT_TRUE(in.proton_prompt);
  EXPECT_EQ(in.message_kind, MessageKind::Failure);
  EXPECT_EQ(in.message_text, "x");
  EXPECT_EQ(in.error, "versions");

  // Without versions the latest is 0, nothing is pending, and the error falls back to the realm
  // list's.
  state.versions.reset();
  state.versions_error.reset();
  const FooterInput unknown = footer_input(launcher);
  EXPECT_FALSE(unknown.versions_known);
  EXPECT_EQ(unknown.latest, 0u);
  EXPECT_EQ(unknown.pending, (PendingUpdates{}));
  EXPECT_EQ(unknown.error, "list");
}

}  // namespace
}  // namespace orvo::window
