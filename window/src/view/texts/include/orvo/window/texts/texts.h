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

// The versions error, else the realm-list error, else none.
std::optional<std::string> home_error_text(const LauncherState& state);

}  // namespace orvo::window
