#pragma once
// Text bound for a terminal (log lines, the configuration error's frame):
// the characters that could act on a terminal, or reorder what it shows,
// are written as visible escapes so a service's or a file's text cannot
// move the cursor, retitle the window or hide part of a line.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvo::log {

// The C0 controls but TAB, LF and CR; DEL; the C1 controls; the
// bidirectional embeddings and overrides (U+202A-U+202E) and isolates
// (U+2066-U+2069).
bool is_terminal_control(char32_t c);

// The escape of one such character: "\x" and two lower-case hex digits
// below U+0080 (ESC is "\x1b"), else "\u{" the lower-case hex code "}".
// Returns the escape's length.
std::size_t append_control_escape(std::string& out, char32_t c);

// `text` with every terminal control escaped; ill-formed UTF-8 becomes
// U+FFFD.
void append_terminal_safe(std::string& out, std::string_view text);

} // namespace orvo::log
