#pragma once
// The fatal message as OrvoLauncher.log and the error box show it. The
// message may quote a configuration value or a server's text: its control
// and bidirectional characters are escaped as text log lines escape them
// (line feeds and tabs stay), so such a text can neither hide nor mirror the
// launcher's own sentence.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvo::app {

// The longest run of the box's text without a space, in code points.
inline constexpr std::size_t box_run_limit = 100;

// The message with every control and bidirectional character escaped.
std::string fatal_log_text(std::string_view message);

// Whether a run of characters (no space, tab or line feed in it) fits on
// one line of the box. It must take every head of a run it takes.
using RunFits = std::function<bool(std::string_view run)>;

// `text` with every run between spaces, tabs and line feeds longer than
// box_run_limit code points or that `fits` refuses broken by line feeds
// into the longest pieces that are neither; a break never falls inside a
// code point, and a code point that does not fit alone stands alone.
// Nothing is dropped, and lines are left to break at their spaces.
std::string break_long_runs(std::string_view text, const RunFits& fits);

}  // namespace orvo::app
