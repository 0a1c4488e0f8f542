/*
 * Reads comma-separated log filter directives and answers, for each target, the most detailed
 * level to show. parse splits the text at top-level commas and skips span selectors with a warning
 * notice. It turns a bare level word into the default level and any other piece into a target
 * directive. max_level then picks the longest matching target prefix, falling back to the default
 * when none matches.
 */
#include <algorithm>
#include <cctype>
#include <utility>

#include "orvo/base/utf8.h"
#include "orvo/log/log.h"

namespace orvo::log {
namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  // Compares byte by byte in ASCII case only. The cast to unsigned char keeps bytes above 0x7f
  // from reaching tolower as negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Splits at commas that are not inside [...] or {...}.
std::vector<std::string_view> split_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  // depth only falls while it is positive, so a stray closer does not hide later commas: "a],b"
  // still splits into "a]" and "b".
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[' || c == '{')
      ++depth;
    else if ((c == ']' || c == '}') && depth > 0)
      --depth;
    else if (c == ',' && depth == 0) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last piece is always pushed, so empty text yields one empty piece and "a,,b" yields an
  // empty middle piece; parse skips both.
  out.push_back(text.substr(start));
  return out;
}

}  // namespace

// The outer optional is empty when `word` is not a level word; the inner one is empty for "off".
std::optional<std::optional<Level>> read_level_word(std::string_view word) {
  static constexpr std::pair<std::string_view, Level> words[] = {
      {"error", Level::Error}, {"warn", Level::Warn},   {"info", Level::Info},
      {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  if (equals_ascii_nocase(word, "off")) return std::optional<Level>{};
  for (const auto& [name, level] : words) {
    if (equals_ascii_nocase(word, name)) return std::optional<Level>{level};
  }
  return std::nullopt;
}

std::string span_filter_notice(std::string_view piece) {
  return fmt::format("warning: span filters are not supported: '{}', ignoring it", piece);
}

void DirectiveFilter::set_default_level(std::optional<Level> level) {
  has_default_ = true;
  default_level_ = level;
}

void DirectiveFilter::add_directive(std::string target, std::optional<Level> level) {
  directives_.push_back(Directive{std::move(target), level});
}

DirectiveFilter::Parsed DirectiveFilter::parse(std::string_view text) {
  Parsed out;
  for (std::string_view raw : split_pieces(text)) {
    const std::string_view piece = base::trim_white_space(raw);
    if (piece.empty()) continue;
    // The test covers the whole piece, so a "/" inside a plain target such as "a/b=info" also
    // turns the piece into a notice.
    if (piece.find_first_of("[{/") != std::string_view::npos) {
      out.notices.push_back(span_filter_notice(piece));
      continue;
    }
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      // "info" sets the default level, and a later bare level replaces an earlier one; "my_crate"
      // becomes my_crate=trace.
      if (auto level = read_level_word(piece))
        out.filter.set_default_level(*level);
      else
        out.filter.add_directive(std::string(piece), Level::Trace);
      continue;
    }
    // The target may be empty: "=warn" adds a directive whose empty prefix matches every target.
    const std::string_view target = base::trim_white_space(piece.substr(0, eq));
    const std::string_view word = base::trim_white_space(piece.substr(eq + 1));
    if (word.empty()) {
      out.filter.add_directive(std::string(target), Level::Trace);
      continue;
    }
    auto level = read_level_word(word);
    if (!level) {
      out.notices.push_back(fmt::format("warning: '{}' is not a log filter directive, ignoring it", piece));
      continue;
    }
    out.filter.add_directive(std::string(target), *level);
  }
  return out;
}

std::optional<Level> DirectiveFilter::max_level(std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    // This is a plain byte-prefix test, so the directive "app" also covers the target "apple".
    if (!target.starts_with(d.target)) continue;
    // Using ">=" lets the later of two equally long matches win: "a=info,a=warn" shows warn for
    // "a".
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // A matching directive wins even when it is off, so "info,noisy=off" silences "noisy" despite
  // the default.
  if (best != nullptr) return best->level;
  if (has_default_) return default_level_;
  return std::nullopt;
}

bool DirectiveFilter::enabled(Level level, std::string_view target) const {
  const auto max = max_level(target);
  // Levels grow more detailed in enum order. With max Info, a Warn event (Warn <= Info) is shown
  // and a Debug event is not. An empty max (off, or no directive and no default) hides everything.
  return max && level <= *max;
}

}  // namespace orvo::log
