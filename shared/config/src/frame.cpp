#include "frame.h"

#include "orvo/base/utf8.h"
#include "orvo/log/terminal_text.h"
#include "text_position.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace orvo::config::detail {

namespace {

// The shown part of a long line has the column in its middle.
constexpr std::size_t shown_before_column = shown_code_points / 2;

// The line as shown: no "\r" at its end (the BOM is already outside it).
std::string_view line_text(std::string_view text, LineBounds bounds) {
  std::string_view line = text.substr(bounds.begin, bounds.end - bounds.begin);
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// What the frame's third and fourth lines show of a line: the cut, escaped
// text, the column (from 1) where its carets start and how many there are.
struct ShownLine {
  std::string text;
  std::size_t caret_column = 1;
  std::size_t carets = 0;
};

struct LineCounts {
  std::size_t total = 0;   // code points of the line
  std::size_t before = 0;  // code points before the offending part
};

LineCounts count_code_points(std::string_view line, std::size_t first) {
  LineCounts counts;
  for (std::size_t at = 0; at < line.size(); at += code_point_length(line, at)) {
    if (at < first) {
      ++counts.before;
    }
    ++counts.total;
  }
  return counts;
}

// Appends one code point as shown; returns the columns it takes. Inside the
// one shown line a carriage return is escaped too.
std::size_t append_shown(std::string& out, std::string_view bytes) {
  const auto decoded = base::decode_code_point(bytes);
  if (!decoded) {
    out += "\uFFFD";
    return 1;
  }
  if (decoded->value == U'\r' || log::is_terminal_control(decoded->value)) {
    return log::append_control_escape(out, decoded->value);
  }
  out += bytes;
  return 1;
}

// `first` and `last` are byte offsets in `line` of the offending part. The
// carets count its bytes (an escaped character counts its escape's width),
// but only of what is shown, and stop at a cut.
ShownLine show_line(std::string_view line, std::size_t first, std::size_t last) {
  first = std::min(first, line.size());
  const LineCounts counts = count_code_points(line, first);
  std::size_t begin = 0;
  if (counts.total > shown_code_points) {
    begin = counts.before > shown_before_column ? counts.before - shown_before_column : 0;
    begin = std::min(begin, counts.total - shown_code_points);
  }
  const std::size_t end = std::min(counts.total, begin + shown_code_points);

  ShownLine shown;
  std::size_t width = 0;
  if (begin > 0) {
    shown.text += cut_mark;
    width = 1;
  }
  std::size_t index = 0;
  for (std::size_t at = 0; at < line.size() && index < end; ++index) {
    const std::size_t length = code_point_length(line, at);
    if (index >= begin) {
      if (at == first) {
        shown.caret_column = width + 1;
      }
      const std::size_t columns = append_shown(shown.text, line.substr(at, length));
      width += columns;
      if (at >= first && at < last) {
        shown.carets += std::max(columns, length);
      }
    }
    at += length;
  }
  if (counts.before >= end) {
    shown.caret_column = width + 1;
  }
  if (end < counts.total) {
    // A part that runs into the cut is marked up to it, not beyond.
    shown.carets = std::min(shown.carets, width + 1 - std::min(shown.caret_column, width + 1));
    shown.text += cut_mark;
  }
  shown.carets = std::max<std::size_t>(shown.carets, 1);
  return shown;
}

}  // namespace

std::string_view leading_code_points(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    at += code_point_length(text, at);
  }
  return text.substr(0, at);
}

TomlError make_toml_error(std::string_view text, Region region, std::string_view description, std::string key_path) {
  const SourcePos begin{std::max<std::uint32_t>(region.begin.line, 1), std::max<std::uint32_t>(region.begin.column, 1)};
  const LineBounds bounds = line_bounds(text, begin.line);
  const std::size_t first = offset_of(text, begin);
  const std::size_t last = region.end ? std::max(first, offset_of(text, *region.end)) : first;
  const std::size_t on_line = std::min(last, bounds.end);
  const ShownLine shown = show_line(line_text(text, bounds), first - bounds.begin, on_line - bounds.begin);

  const std::string line_number = fmt::format("{}", begin.line);
  const std::string gutter(line_number.size() + 1, ' ');
  std::string message = fmt::format("TOML parse error at line {}, column {}\n", begin.line, begin.column);
  message += fmt::format("{}|\n", gutter);
  message += fmt::format("{} | {}\n", line_number, shown.text);
  message += fmt::format("{}|{}{}\n", gutter, std::string(shown.caret_column, ' '), std::string(shown.carets, '^'));
  message += fmt::format("{}\n", description);

  TomlError error;
  // A damaged description must not carry invalid bytes into logs and JSON lines.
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
