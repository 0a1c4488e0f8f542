// The footer's label, status line, colour, bar and second action in every
// state of the window, by the rules' order.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "orvo/window/core/element_ids.h"
#include "orvo/window/model/view_model.h"

namespace orvo::window {
namespace {

// Separator between the parts of a status line; join uses it, so the expected lines here change
// together with footer_view's own separator.
constexpr std::string_view dot = "  \u00b7  ";

// Builds an input whose versions are known, with the installed and latest versions and the pending
// updates (none by default); every other field keeps FooterInput's default.
FooterInput known(std::uint32_t installed, std::uint32_t latest, PendingUpdates pending = {}) {
  FooterInput in;
  in.versions_known = true;
  in.installed_version = installed;
  in.latest = latest;
  in.pending = pending;
  return in;
}

// Takes the input by value and hands back the changed copy, so the builders nest, as in
// busy(known(0, 2), ...); the progress reads {total, done, current, latest} and the rate is in
// bytes per second.
FooterInput busy(FooterInput in, BusyState state, launcher::ProgressSnapshot progress = {}, double rate = 0.0) {
  in.busy = state;
  in.progress = progress;
  in.rate = rate;
  return in;
}

// Sets the message's kind and text on a copy; the rows show a message taking the status line over
// an error's text.
FooterInput with_message(FooterInput in, MessageKind kind, std::string text) {
  in.message_kind = kind;
  in.message_text = std::move(text);
  return in;
}

// Leaves versions_known at its default, which the rows expect to read as unknown versions (label
// "Retry"); the optional error is the text shown in the alarm colour.
FooterInput unknown(std::optional<std::string> error = std::nullopt) {
  FooterInput in;
  in.error = std::move(error);
  return in;
}

FooterInput launcher_ready(FooterInput in) {
  in.new_launcher = true;
  return in;
}

FooterInput refused(FooterInput in) {
  // Any non-empty refusal text works here; the rows expect this exact sentence in the status line.
  in.start_refusal = "/g/Orvo/Binaries is on a read-only disk. Choose another install location in Settings.";
  return in;
}

FooterInput prompt(FooterInput in) {
  in.proton_prompt = true;
  return in;
}

// The second actions the rows expect: check_updates in known, idle states and not_now beside the
// Proton prompt.
const SecondAction check_updates{element_id::check_updates, "Check for updates"};
const SecondAction not_now{element_id::not_now, "Not now"};

// One state of the footer; name is also the generated test name, so it may hold only letters,
// digits and underscores.
struct Row {
  const char* name;
  FooterInput input;
  FooterView want;
};

// Puts dot between parts and none before the first, so join({"a", "b"}) is "a" + dot + "b" and an
// empty list gives "".
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const auto part : parts) {
    if (!out.empty()) out += dot;
    out += part;
  }
  return out;
}

// Two patches of 4,203,115 bytes in all, which the footer shows as "4.2 MB" (one decimal of a
// million bytes).
const PendingUpdates fresh{2, 4'203'115};

// gtest finds this by argument lookup and prints a failing row by its name, not as raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class FooterViewTable : public ::testing::TestWithParam<Row> {};

// Compares field by field, so a failure names the field; the fraction uses EXPECT_FLOAT_EQ, which
// allows a few units in the last place.
TEST_P(FooterViewTable, DrawsTheRow) {
  const Row& row = GetParam();
  const FooterView got = footer_view(row.input);
  EXPECT_EQ(got.go_label, row.want.go_label);
  EXPECT_EQ(got.go_enabled, row.want.go_enabled);
  EXPECT_EQ(got.status, row.want.status);
  EXPECT_EQ(got.status_colour, row.want.status_colour);
  EXPECT_EQ(got.bar_shown, row.want.bar_shown);
  EXPECT_FLOAT_EQ(got.fraction, row.want.fraction);
  EXPECT_EQ(got.second, row.want.second);
}

// From progress {4,000,000 total, 1,000,000 done, patch 1 of 2} and rate 1.3e6: "Patch 1 of 2",
// "1.0 MB of 4.0 MB", "1.3 MB/s".
const std::string installing_line = join({"Patch 1 of 2", "1.0 MB of 4.0 MB", "1.3 MB/s"});

// Worked rows: done 150 of total 100 labels "150%" but the bar's fraction stops at 1.0, with 100
// bytes as "0.0 MB" and a zero rate as "0 KB/s"; 125/1000 is 12.5% and gives "12", 375/1000 is
// 37.5% and gives "38", so exact halves round to even; 2e9 bytes reads "2.00 GB"; 2^64−1 bytes
// reads "18446744073.71 GB". Busy states win over errors and the prompt, and a message takes the
// text while an error keeps the alarm colour.
INSTANTIATE_TEST_SUITE_P(
    States, FooterViewTable,
    ::testing::Values(
        Row{"checking",
            busy(unknown(), BusyState::Checking),
            {"...", false, "Connecting to the realm...", text_colour, true, 0.0F, std::nullopt}},
        Row{"checking_with_an_error_stays_plain",
            busy(unknown("The realm is down."), BusyState::Checking),
            {"...", false, "Connecting to the realm...", text_colour, true, 0.0F, std::nullopt}},
        Row{"account",
            busy(known(2, 2), BusyState::Account),
            {"...", false, "Ready to play.", text_colour, false, 0.0F, std::nullopt}},
        Row{"installing_total_zero",
            busy(known(0, 2, fresh), BusyState::Installing),
            {"...", false, "Orvo is not installed yet: 4.2 MB to download.", text_colour, true, 0.0F, std::nullopt}},
        Row{"installing_current_zero_with_a_message",
            with_message(busy(known(0, 2, fresh), BusyState::Installing, {4'000'000, 0, 0, 2}), MessageKind::Plain,
                         "Reading the patch list."),
            {"0%", false, "Reading the patch list.", text_colour, true, 0.0F, std::nullopt}},
        Row{"installing_patch_one",
            with_message(busy(known(0, 2, fresh), BusyState::Installing, {4'000'000, 1'000'000, 1, 2}, 1.3e6),
                         MessageKind::Plain, "hidden by the patch line"),
            {"25%", false, installing_line, text_colour, true, 0.25F, std::nullopt}},
        Row{"done_above_total",
            busy(known(0, 2), BusyState::Installing, {100, 150, 2, 2}),
            {"150%", false, join({"Patch 2 of 2", "0.0 MB of 0.0 MB", "0 KB/s"}), text_colour, true, 1.0F,
             std::nullopt}},
        Row{"exact_half_below_goes_to_even",
            busy(known(1, 2), BusyState::Verifying, {1000, 125, 2, 2}),
            {"12%", false, join({"Verifying files", "0.0 MB of 0.0 MB"}), text_colour, true, 0.125F, std::nullopt}},
        Row{"exact_half_above_goes_to_even",
            busy(known(1, 2), BusyState::Verifying, {1000, 375, 2, 2}),
            {"38%", false, join({"Verifying files", "0.0 MB of 0.0 MB"}), text_colour, true, 0.375F, std::nullopt}},
        Row{"verifying",
            busy(known(2, 2), BusyState::Verifying, {2'000'000'000, 1'000'000'000, 2, 2}),
            {"50%", false, join({"Verifying files", "1.00 GB of 2.00 GB"}), text_colour, true, 0.5F, std::nullopt}},
        Row{"proton_download",
            busy(known(0, 2), BusyState::DownloadingProton, {600'000'000, 150'000'000, 0, 0}, 2.5e6),
            {"25%", false, join({"Downloading Proton", "150.0 MB of 600.0 MB", "2.5 MB/s"}), text_colour, true, 0.25F,
             std::nullopt}},
        Row{"playing",
            busy(known(2, 2), BusyState::Playing),
            {"Playing", false, "Ready to play.", text_colour, false, 0.0F, std::nullopt}},
        Row{"unknown_with_the_versions_error",
            unknown("The patch list could not be read."),
            {"Retry", true, "The patch list could not be read.", alarm_colour, true, 0.0F, std::nullopt}},
        Row{"unknown_with_the_realm_list_error",
            unknown("The realm could not be reached."),
            {"Retry", true, "The realm could not be reached.", alarm_colour, true, 0.0F, std::nullopt}},
        Row{"unknown_without_an_error",
            unknown(),
            {"Retry", true, "Connecting to the realm...", text_colour, true, 0.0F, std::nullopt}},
        Row{"unknown_plain_message_and_an_error_stays_red",
            with_message(unknown("The realm could not be reached."), MessageKind::Plain, "Signed out."),
            {"Retry", true, "Signed out.", alarm_colour, true, 0.0F, std::nullopt}},
        Row{"plain_message_known",
            with_message(known(2, 2), MessageKind::Success, "Password changed."),
            {"Play", true, "Password changed.", text_colour, false, 0.0F, check_updates}},
        Row{"failure",
            with_message(known(1, 2), MessageKind::Failure, "The install failed."),
            {"Update", true, "The install failed.", alarm_colour, true, 0.0F, check_updates}},
        Row{"failure_while_unknown",
            with_message(unknown(), MessageKind::Failure, "No realm configuration."),
            {"Retry", true, "No realm configuration.", alarm_colour, true, 0.0F, std::nullopt}},
        Row{"new_launcher",
            launcher_ready(known(2, 2)),
            {"Restart", true, "A new launcher is ready: restart to use it.", text_colour, false, 0.0F, check_updates}},
        Row{"new_launcher_with_a_message",
            with_message(launcher_ready(known(2, 2)), MessageKind::Plain, "Orvo is up to date: version 2."),
            {"Restart", true, "Orvo is up to date: version 2.", text_colour, false, 0.0F, check_updates}},
        Row{"not_installed_no_patches",
            known(0, 0),
            {"Install", true, "Orvo is not installed yet: 0.0 MB to download.", text_colour, true, 0.0F,
             check_updates}},
        Row{"behind",
            known(1, 2, {1, 2'105'393}),
            {"Update", true, "1 update(s) waiting, up to 2.1 MB.", text_colour, true, 0.0F, check_updates}},
        Row{"ahead", known(3, 2), {"Play", true, "Ready to play.", text_colour, false, 0.0F, check_updates}},
        // An install Play could not start is not "ready"; the sentence is
        // a failure's, and a message still comes first.
        Row{"up_to_date_but_refused",
            refused(known(2, 2)),
            {"Play", true, "/g/Orvo/Binaries is on a read-only disk. Choose another install location in Settings.",
             alarm_colour, false, 0.0F, check_updates}},
        Row{"refused_under_a_message",
            with_message(refused(known(2, 2)), MessageKind::Plain, "Signed in."),
            {"Play", true, "Signed in.", text_colour, false, 0.0F, check_updates}},
        Row{"refused_but_behind",
            refused(known(1, 2, {1, 2'105'393})),
            {"Update", true, "1 update(s) waiting, up to 2.1 MB.", text_colour, true, 0.0F, check_updates}},
        Row{"prompt_idle",
            prompt(known(2, 2)),
            {"Download", true, std::string(proton_prompt_text), text_colour, false, 0.0F, not_now}},
        Row{"prompt_busy",
            prompt(busy(known(1, 2), BusyState::Checking)),
            {"...", false, "Connecting to the realm...", text_colour, false, 0.0F, std::nullopt}},
        Row{"largest_sizes",
            known(0, 2, {2, std::numeric_limits<std::uint64_t>::max()}),
            {"Install", true, "Orvo is not installed yet: 18446744073.71 GB to download.", text_colour, true, 0.0F,
             check_updates}}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

TEST(RateBytes, TakesAnyDoubleWithoutUndefinedBehaviour) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  const struct {
    double rate;
    std::uint64_t want;
  } rows[] = {
      {std::nan(""), 0},
      {-1.0, 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {0.0, 0},
      {0.99, 0},
      {1.9, 1},
      {1.3e6, 1'300'000},
      {9223372036854775808.0, 9223372036854775808ULL},
      {18446744073709549568.0, 18446744073709549568ULL},  // the largest double below 2^64
      {18446744073709551616.0, most},
      {1e30, most},
      {std::numeric_limits<double>::infinity(), most},
  };
  // The rate is streamed after each check so a failure names the row.
  for (const auto& row : rows) EXPECT_EQ(rate_bytes(row.rate), row.want) << row.rate;
  // 1e30 saturates to 2^64−1 bytes first, so its text matches the largest size in the footer
  // table.
  EXPECT_EQ(rate_text(1e30), "18446744073.71 GB");
}

// A slow download must not read as a stalled one: under 0.1 MB/s in KB.
TEST(RateText, KilobytesBelowATenthOfAMegabyte) {
  // Under 100,000 bytes per second the text is whole KB, rounded to the nearest thousand (499 to
  // 0, 500 to 1); 99,999 still reads "100 KB" because the switch to MB tests the bytes, not the
  // rounded figure.
  const std::pair<double, std::string_view> rows[] = {
      {std::nan(""), "0 KB"}, {0.0, "0 KB"},       {499.0, "0 KB"},      {500.0, "1 KB"},       {31'000.0, "31 KB"},
      {31'499.0, "31 KB"},    {99'499.0, "99 KB"}, {99'999.0, "100 KB"}, {100'000.0, "0.1 MB"}, {1.3e6, "1.3 MB"},
  };
  for (const auto& [rate, text] : rows) EXPECT_EQ(rate_text(rate), text) << rate;
}

// Counts each listed patch above the installed version and sums the sizes: from 0 that is
// 2,097,722 + 2,105,393 + 10 = 4,203,125; from 1 it is 2,105,403; from 3 or above, or with no
// list, it is nothing.
TEST(PendingUpdates, CountsThePatchesAboveTheInstallAndSaturates) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  proto::Versions versions{3, {{1, 2'097'722, ""}, {2, 2'105'393, ""}, {3, 10, ""}}};
  EXPECT_EQ(pending_updates(versions, 0), (PendingUpdates{3, 4'203'125}));
  EXPECT_EQ(pending_updates(versions, 1), (PendingUpdates{2, 2'105'403}));
  EXPECT_EQ(pending_updates(versions, 3), (PendingUpdates{0, 0}));
  EXPECT_EQ(pending_updates(versions, 9), (PendingUpdates{0, 0}));
  EXPECT_EQ(pending_updates({}, 0), (PendingUpdates{0, 0}));

  // Listed out of order and at the edge: the sum stops at the maximum and stays there.
  proto::Versions huge{4, {{4, most - 5, ""}, {2, 5, ""}, {3, 1, ""}, {1, most, ""}}};
  // From 1 the sum (most − 5) + 5 + 1 passes the maximum and stays there; from 2 it is (most − 5)
  // + 1 = most − 4; from 0 the patch of size most alone reaches it. The listing order does not
  // matter.
  EXPECT_EQ(pending_updates(huge, 1), (PendingUpdates{3, most}));
  EXPECT_EQ(pending_updates(huge, 2), (PendingUpdates{2, most - 4}));
  EXPECT_EQ(pending_updates(huge, 0), (PendingUpdates{4, most}));
}

}  // namespace
}  // namespace orvo::window
