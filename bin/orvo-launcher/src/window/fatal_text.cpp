/*
 * Escapes a fatal message for the log, and for the box also wraps each line to box_line_limit code
 * points at its last space within the limit, or at the limit when there is none.
 */
#include "window/fatal_text.h"

#include "orvo/base/utf8.h"
#include "orvo/log/terminal_text.h"

namespace orvo::app {
namespace {

// The byte offset after the first `count` code points (the text is valid UTF-8).
std::size_t offset_after(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    const auto cp = base::decode_code_point(text.substr(at));
    at += cp ? cp->length : 1;
  }
  return at;
}

void append_wrapped(std::string& out, std::string_view line) {
  while (base::code_point_count(line) > box_line_limit) {
    const std::size_t end = offset_after(line, box_line_limit);
    // A space right after the limit still ends a full line.
    const std::size_t space = line.substr(0, end + 1).rfind(' ');
    // A space at offset 0 would emit an empty line, so such a line breaks at the limit instead.
    const bool at_space = space != std::string_view::npos && space > 0;
    const std::size_t cut = at_space ? space : end;
    out.append(line.substr(0, cut));
    out += '\n';
    // A break at a space drops that space; a break at the limit keeps every byte. For example, 130
    // ASCII characters with a space at 90 give lines of 90 and 39.
    line.remove_prefix(at_space ? cut + 1 : cut);
  }
  out.append(line);
}

}  // namespace

std::string fatal_log_text(std::string_view message) {
  std::string out;
  log::append_terminal_safe(out, message);
  return out;
}

std::string fatal_box_text(std::string_view message) {
  const std::string escaped = fatal_log_text(message);
  std::string out;
  std::string_view rest = escaped;
  for (;;) {
    const std::size_t end = rest.find('\n');
    append_wrapped(out, rest.substr(0, end));
    if (end == std::string_view::npos) break;
    out += '\n';
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace orvo::app
