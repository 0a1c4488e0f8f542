/*
 * Converts between byte offsets and line and column places by walking from the text's start on
 * each call, so the cost grows with the distance to the place. Line starts skip a leading BOM, and
 * each step covers one code point or one ill-formed byte.
 */
#include "text_position.h"

#include "orvo/base/utf8.h"

#include <algorithm>

namespace orvo::config::detail {

std::size_t bom_length(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

std::size_t code_point_length(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) {
    return 0;
  }
  const auto decoded = base::decode_code_point(text.substr(offset));
  // An undecodable byte counts as one, so every walk moves forward.
  return decoded ? decoded->length : 1;
}

LineBounds line_bounds(std::string_view text, std::uint32_t line) {
  std::size_t begin = bom_length(text);
  for (std::uint32_t current = 1; current < line; ++current) {
    const auto newline = text.find('\n', begin);
    if (newline == std::string_view::npos) {
      return {text.size(), text.size()};
    }
    begin = newline + 1;
  }
  const auto newline = text.find('\n', begin);
  return {begin, newline == std::string_view::npos ? text.size() : newline};
}

std::size_t offset_of(std::string_view text, SourcePos pos) {
  const auto bounds = line_bounds(text, std::max<std::uint32_t>(pos.line, 1));
  std::size_t offset = bounds.begin;
  // Columns beyond the line stop at its end: {1, 9} on "ab" gives offset 2.
  for (std::uint32_t column = 1; column < pos.column && offset < bounds.end; ++column) {
    offset = std::min(offset + code_point_length(text, offset), bounds.end);
  }
  return offset;
}

SourcePos position_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  SourcePos pos{1, 1};
  std::size_t at = bom_length(text);
  while (at < offset) {
    // Only "\n" starts a line; a "\r" before it counts as one more column.
    if (text[at] == '\n') {
      ++pos.line;
      pos.column = 1;
      ++at;
      continue;
    }
    at += code_point_length(text, at);
    ++pos.column;
  }
  return pos;
}

}  // namespace orvo::config::detail
