#pragma once
// Text bound for a terminal (log lines, the configuration error's frame):
// the characters that could act on a terminal, or reorder what it shows,
// are written as visible escapes so a service's or a file's text cannot
// move the cursor, retitle the window or hide part of a line.

#include <cstddef>
#include <string>
#include <string_view>

#include "orvo/base/utf8.h"

namespace orvo::log {

// Calls `each(code_point, bytes)` for every code point of `text`, with
// ill-formed parts replaced by U+FFFD (each maximal part by one), as every
// line the log writes is valid UTF-8.
template <typename Each>
void for_each_repaired_code_point(std::string_view text, Each each) {
  std::string repaired;
  if (!base::is_valid_utf8(text)) {
    repaired = base::repair_utf8(text);
    text = repaired;
  }
  while (!text.empty()) {
    const auto cp = base::decode_code_point(text);
    const std::size_t length = cp ? cp->length : 1;
    each(cp ? cp->value : U'\uFFFD', text.substr(0, length));
    text.remove_prefix(length);
  }
}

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

}  // namespace orvo::log
