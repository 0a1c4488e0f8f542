// The drawing's text functions, without Qt.

#include "orvo/window/texts/texts.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvo::window {
namespace {

TEST(SizeText, MegabytesUpToTheLastByteBelowAGigabyteThenGigabytes) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.0 MB"},
      {1'234'567, "1.2 MB"},
      {999'999'999, "1000.0 MB"},
      {1'000'000'000, "1.00 GB"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073.71 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(StatusLabels, NameAloneWhileCheckingOrUpAndAWordWhenDegradedOrDown) {
  using enum ServiceLevel;
  const struct {
    ServiceLevel level;
    const char* login;
    const char* realm_manager;
  } cases[] = {
      {Checking, "Login", "Realm manager"},
      {Up, "Login", "Realm manager"},
      {Degraded, "Login degraded", "Realm manager degraded"},
      {Down, "Login down", "Realm manager down"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_labels(c.level, Up)[0], c.login);
    EXPECT_EQ(status_labels(Up, c.level)[1], c.realm_manager);
  }
  // Each label follows its own service's level.
  EXPECT_EQ(status_labels(Down, Degraded), (std::array<std::string, 2>{"Login down", "Realm manager degraded"}));
}

TEST(PatchNoteLines, TrimsLineEndsKeepsLeadingSpaceAndEmptyLinesBetween) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* notes;
    Lines lines;
  } cases[] = {
      {"First line\r\n\r\n  third  \n\n", {"First line", "", "  third"}},
      {"   \n \r\n  ", {"(no notes)"}},
      {"", {"(no notes)"}},
      {"\xC2\xA0\n\xE2\x80\x83", {"(no notes)"}},  // NBSP, EM SPACE
      {"fixed\xC2\xA0", {"fixed"}},
      {"a\rb", {"a\rb"}},
      {"  indented", {"  indented"}},
      {"\n\na", {"", "", "a"}},
      {"one\ntwo", {"one", "two"}},
      // A byte that is not UTF-8 is kept, never taken for white space.
      {"bad\xFF ", {"bad\xFF"}},
  };
  for (const auto& c : cases) EXPECT_EQ(patch_note_lines(c.notes), c.lines) << c.notes;
}

TEST(HomeErrorText, VersionsErrorBeforeRealmListErrorBeforeNone) {
  LauncherState state;
  EXPECT_EQ(home_error_text(state), std::nullopt);
  state.realm_list_error = "The realm list can't be read.";
  EXPECT_EQ(home_error_text(state), "The realm list can't be read.");
  state.versions_error = "The patch list can't be read.";
  EXPECT_EQ(home_error_text(state), "The patch list can't be read.");
  state.realm_list_error.reset();
  EXPECT_EQ(home_error_text(state), "The patch list can't be read.");
}

}  // namespace
}  // namespace orvo::window
