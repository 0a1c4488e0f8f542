#pragma once
// The drawing's text functions: plain C++, no Qt, so their tables need no
// QApplication.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/window/core/state.h"

namespace orvo::window {

// "{:.1f} MB" up to 999,999,999 bytes, else "{:.2f} GB"; decimal units.
std::string size_text(std::uint64_t bytes);

// "Login" and "Realm manager", each followed by " degraded" or " down" at
// those levels.
std::array<std::string, 2> status_labels(ServiceLevel login, ServiceLevel realm_manager);

// The notes as lines: trailing white space (Unicode) gone from the whole
// text and from each line, "\r\n" and "\n" ending a line, leading white space
// kept; "(no notes)" alone when no line holds anything.
std::vector<std::string> patch_note_lines(std::string_view notes);

// How much of a patch's notes the list shows: whatever a patch server sends,
// the window lays out no more than this (a botched upload of one endless
// line must not hold the window for minutes). Code points.
inline constexpr std::size_t note_line_limit = 2'000;
inline constexpr std::size_t note_patch_limit = 5'000;
inline constexpr std::size_t note_patch_lines = 200;

// patch_note_lines as the list shows them: each line with the characters
// that could reorder or hide text escaped as the log escapes them; a line
// past note_line_limit cut to that many code points with "…" last; the line
// that takes the patch past note_patch_limit cut there the same way, and the
// lines after it left out; past note_patch_lines lines, a last line "…"
// stands for the rest. Reads only as much of the notes as it shows, once
// their trailing white space is found.
std::vector<std::string> shown_note_lines(std::string_view notes);

// A realm's name as its card shows it: escaped as the notes' lines are, cut
// to shown_name_limit code points with "…", "(no name)" when nothing of it
// would show (only White_Space and default-ignorable code points), and set
// between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, so a
// right-to-left name keeps its own direction and lends it to no text beside
// it.
inline constexpr std::size_t shown_name_limit = 200;
std::string shown_realm_name(std::string_view name);

// The versions error, else the realm-list error, else none.
std::optional<std::string> home_error_text(const LauncherState& state);

}  // namespace orvo::window
