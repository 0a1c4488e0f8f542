#pragma once
// The fatal message as OrvoLauncher.log and the error box show it. The
// message may quote a configuration value or a server's text: its control
// and bidirectional characters are escaped as text log lines escape them
// (line feeds and tabs stay), so such a text can neither hide nor mirror the
// launcher's own sentence.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvo::app {

// The longest line of the box, in code points.
inline constexpr std::size_t box_line_limit = 100;

// The message with every control and bidirectional character escaped.
std::string fatal_log_text(std::string_view message);

// fatal_log_text, with every line longer than box_line_limit broken at its
// last space within the limit (at the limit when it has none), so no line
// runs off the box's edge.
std::string fatal_box_text(std::string_view message);

}  // namespace orvo::app
