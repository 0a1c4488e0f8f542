/*
 * Turns the log filter variable's text into a LogFilterSpec. A '[' before the first '/' hands the
 * whole text to the facility's own parser. Otherwise the text after a single '/' becomes the
 * message pattern, and the part before it is split at commas into pieces that read_piece applies
 * to the filter. Rejected pieces become problems, and when no piece is kept the default level is
 * Error.
 */
#include "orvo/app/logging/log_filter_spec.h"

#include <utility>

#include <fmt/format.h>

#include "orvo/base/utf8.h"

namespace orvo::app {
namespace {

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto next = text.find(at, start);
    if (next == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, next - start));
    start = next + 1;
  }
}

// A target with a span's field list ("{") is the facility's span syntax,
// which its filter does not take: skipped with the facility's own notice.
void keep_target(LogFilterSpec& spec, std::string_view piece, std::string_view target,
                 std::optional<log::Level> level) {
  if (target.find('{') != std::string_view::npos) {
    spec.notices.push_back(log::span_filter_notice(piece));
    return;
  }
  spec.filter.add_directive(std::string(target), level);
}

// Reads one trimmed piece into `spec`; false when it was rejected.
bool read_piece(LogFilterSpec& spec, std::string_view piece) {
  const auto parts = split(piece, '=');
  // No '=': a level word sets the default level, and any other word enables that target at Trace.
  // For example, "debug" sets the default, while "net" enables net at Trace.
  if (parts.size() == 1) {
    if (auto level = log::read_level_word(piece))
      spec.filter.set_default_level(*level);
    else
      keep_target(spec, piece, piece, log::Level::Trace);
    return true;
  }
  // "a=b=c" splits into three parts and is rejected whole.
  if (parts.size() > 2) {
    spec.problems.push_back(fmt::format("invalid logging spec '{}'", piece));
    return false;
  }
  const std::string_view target = trim_white_space(parts[0]);
  const std::string_view word = trim_white_space(parts[1]);
  // "net=" names the target with no level and is read as Trace.
  if (word.empty()) {
    keep_target(spec, piece, target, log::Level::Trace);
    return true;
  }
  const auto level = log::read_level_word(word);
  if (!level) {
    spec.problems.push_back(fmt::format("invalid logging spec '{}'", word));
    return false;
  }
  keep_target(spec, piece, target, *level);
  return true;
}

}  // namespace

LogFilterSpec parse_filter_spec(std::string_view text) {
  LogFilterSpec spec;
  const auto slash = text.find('/');
  const std::string_view before = text.substr(0, slash);
  if (before.find('[') != std::string_view::npos) {
    auto parsed = log::DirectiveFilter::parse(text);
    spec.filter = std::move(parsed.filter);
    spec.notices = std::move(parsed.notices);
    return spec;
  }
  // A second '/' rejects the whole text and leaves only the Error default.
  if (slash != std::string_view::npos && text.find('/', slash + 1) != std::string_view::npos) {
    spec.problems.push_back(fmt::format("invalid logging spec '{}' (too many '/'s)", text));
    spec.filter.set_default_level(log::Level::Error);
    return spec;
  }
  if (slash != std::string_view::npos) spec.message_pattern = std::string(text.substr(slash + 1));

  bool kept = false;
  for (std::string_view raw : split(before, ',')) {
    const std::string_view piece = trim_white_space(raw);
    // Empty pieces, as in "a,,b", are skipped without a problem and do not count as kept.
    if (!piece.empty() && read_piece(spec, piece)) kept = true;
  }
  if (!kept) spec.filter.set_default_level(log::Level::Error);
  return spec;
}

}  // namespace orvo::app
