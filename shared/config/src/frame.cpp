#include "frame.h"

#include "orvo/base/utf8.h"
#include "text_position.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace orvo::config::detail {

namespace {

// The line as shown: no "\r" at its end (the BOM is already outside it).
std::string_view shown_line(std::string_view text, LineBounds bounds) {
  std::string_view line = text.substr(bounds.begin, bounds.end - bounds.begin);
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// Bytes of the character at `offset` (an ill-formed byte is one), 0 at the end.
std::size_t code_point_length(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) {
    return 0;
  }
  const auto decoded = base::decode_code_point(text.substr(offset));
  return decoded ? decoded->length : 1;
}

}  // namespace

TomlError make_toml_error(std::string_view text, Region region, std::string_view description,
                          std::string key_path) {
  const SourcePos begin{std::max<std::uint32_t>(region.begin.line, 1),
                        std::max<std::uint32_t>(region.begin.column, 1)};
  const LineBounds bounds = line_bounds(text, begin.line);
  const std::size_t first = offset_of(text, begin);
  const std::size_t last = region.end ? std::max(first, offset_of(text, *region.end)) : first;
  const std::size_t on_line = std::min(last, bounds.end);
  const std::size_t carets = std::max<std::size_t>(on_line > first ? on_line - first : 0, 1);

  const std::string line_number = fmt::format("{}", begin.line);
  const std::string gutter(line_number.size() + 1, ' ');
  std::string message = fmt::format("TOML parse error at line {}, column {}\n", begin.line, begin.column);
  message += fmt::format("{}|\n", gutter);
  message += fmt::format("{} | {}\n", line_number, shown_line(text, bounds));
  message += fmt::format("{}|{}{}\n", gutter, std::string(begin.column, ' '), std::string(carets, '^'));
  message += fmt::format("{}\n", description);

  TomlError error;
  // A damaged text must not carry invalid bytes into logs and JSON lines.
  error.message = base::repair_utf8(message);
  error.description = base::repair_utf8(description);
  error.key_path = std::move(key_path);
  error.line = begin.line;
  error.column = begin.column;
  error.span = std::pair{first, last > first ? last : std::min(first + code_point_length(text, first), text.size())};
  error.text = std::make_shared<const std::string>(text);
  return error;
}

}  // namespace orvo::config::detail
