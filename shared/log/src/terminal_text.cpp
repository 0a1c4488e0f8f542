/*
 * Decides which code points can act on a terminal or reorder displayed text, and writes those as
 * visible escapes while copying text. append_terminal_safe walks the repaired code points of its
 * input and copies the original bytes of every other code point unchanged.
 */
#include "orvo/log/terminal_text.h"

#include <fmt/format.h>

#include <iterator>

namespace orvo::log {

bool is_terminal_control(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  // Covers the C0 controls, DEL with the C1 controls, and the bidirectional embedding, override
  // and isolate ranges.
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

std::size_t append_control_escape(std::string& out, char32_t c) {
  const std::size_t before = out.size();
  const auto code = static_cast<std::uint32_t>(c);
  if (c < 0x80) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", code);
  } else {
    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", code);
  }
  return out.size() - before;
}

void append_terminal_safe(std::string& out, std::string_view text) {
  for_each_repaired_code_point(text, [&out](char32_t c, std::string_view bytes) {
    if (is_terminal_control(c)) {
      append_control_escape(out, c);
    } else {
      out += bytes;
    }
  });
}

}  // namespace orvo::log
