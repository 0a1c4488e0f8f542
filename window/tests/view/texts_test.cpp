// The drawing's text functions, without Qt.

#include "orvo/window/texts/texts.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "orvo/base/utf8.h"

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

// What the list shows of ordinary notes is what the notes are.
TEST(ShownNoteLines, ShortNotesShowAsTheirLinesWithTheControlsEscaped) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string notes;
    Lines lines;
  } cases[] = {
      {"First line\r\n\r\n  third  \n\n", {"First line", "", "  third"}},
      {"   \n \r\n  ", {"(no notes)"}},
      {"", {"(no notes)"}},
      {"\n\na", {"", "", "a"}},
      {"tab\tkept", {"tab\tkept"}},
      // The override and the isolate can no longer reorder the line; BEL,
      // ESC and NUL show as the log writes them; a byte that is not UTF-8
      // is U+FFFD.
      {"Realm\u202Eevil\u202C end", {"Realm\\u{202e}evil\\u{202c} end"}},
      {"\u2067x\u2069", {"\\u{2067}x\\u{2069}"}},
      {std::string("a\x07\x1b[2J\0z", 8), {"a\\x07\\x1b[2J\\x00z"}},
      {"bad\xFF ", {"bad\uFFFD"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_note_lines(c.notes), c.lines) << c.notes;
}

std::size_t total_code_points(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const std::string& line : lines) total += base::code_point_count(line);
  return total;
}

TEST(ShownNoteLines, UnboundedNotesAreCutPerLineAndPerPatchWithAnEllipsis) {
  std::string words;
  while (words.size() < 100'000) words += "the gates open at dawn ";
  std::string short_lines;
  for (int i = 0; i < 30'000; ++i) short_lines += "- Fixed issue " + std::to_string(i) + "\n";
  const std::string wide_lines = std::string(1'500, 'w') + "\n" + std::string(1'500, 'x') + "\n" +
                                 std::string(1'500, 'y') + "\n" + std::string(1'500, 'z') + "\nafter";
  const struct {
    const char* name;
    std::string notes;
    std::size_t lines;
  } cases[] = {
      {"one line of 2,000,000 characters", std::string(2'000'000, 'x'), 1},
      {"one line of 100,000 characters of words", words, 1},
      // Two-byte characters count as one each.
      {"one line of 10,000 e-acutes",
       [] {
         std::string text;
         for (int i = 0; i < 10'000; ++i) text += "\u00E9";
         return text;
       }(),
       1},
      {"30,000 short lines", short_lines, note_patch_lines + 1},
      {"30,000 empty lines between two", "a" + std::string(30'000, '\n') + "b", note_patch_lines + 1},
      {"four lines of 1,500 and one more", wide_lines, 4},
      // A line of escapes is cut after the escaping: what shows is bounded.
      {"3,000 ESCs", std::string(3'000, '\x1b'), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = shown_note_lines(c.notes);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_TRUE(lines.back().ends_with("\u2026")) << lines.back().substr(0, 80);
    EXPECT_LE(total_code_points(lines), note_patch_limit + 1);
    for (const std::string& line : lines) EXPECT_LE(base::code_point_count(line), note_line_limit);
  }
  // A cut line keeps its start; the patch's limit cuts the line that passes it.
  const auto wide = shown_note_lines(wide_lines);
  EXPECT_EQ(wide[0], std::string(1'500, 'w'));
  EXPECT_EQ(wide[3], std::string(499, 'z') + "\u2026");
  EXPECT_EQ(total_code_points(wide), note_patch_limit);
  EXPECT_EQ(shown_note_lines(short_lines).front(), "- Fixed issue 0");
  EXPECT_EQ(shown_note_lines(std::string(2'000'000, 'x')).front(), std::string(note_line_limit - 1, 'x') + "\u2026");
  // Exactly at the limits nothing is cut.
  EXPECT_EQ(shown_note_lines(std::string(note_line_limit, 'x')),
            std::vector<std::string>{std::string(note_line_limit, 'x')});
}

TEST(ShownRealmName, IsolatedEscapedCutAndAStandInWhenBlank) {
  const std::string fsi = "\u2068";
  const std::string pdi = "\u2069";
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"Aurora", "Aurora"},
      {"\u05E2\u05D5\u05DC\u05DD 3", "\u05E2\u05D5\u05DC\u05DD 3"},
      // An override cannot make one name read as another.
      {"Realm\u202Eevil\u202C end", "Realm\\u{202e}evil\\u{202c} end"},
      {std::string("Bell\x07 Esc\x1b Nul\0", 15), "Bell\\x07 Esc\\x1b Nul\\x00"},
      {"x\u0085y", "x\\u{85}y"},
      // Nothing of these would show.
      {"", "(no name)"},
      {"   ", "(no name)"},
      {"\u200B\u200B\u200B", "(no name)"},
      {" \u200C\u200D\u2060\uFEFF\u3164\u00A0", "(no name)"},
      // An escape shows, so it is not blank.
      {"\u202E", "\\u{202e}"},
      {"\xFF", "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_realm_name(c.name), fsi + c.shown + pdi) << c.name;

  const std::string shown = shown_realm_name(std::string(2'000'000, 'N'));
  EXPECT_EQ(shown, fsi + std::string(shown_name_limit - 1, 'N') + "\u2026" + pdi);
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
