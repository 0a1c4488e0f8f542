#include "orvo/app/log_filter_spec.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "orvo/base/utf8.h"

namespace orvo::app {
namespace {

std::optional<std::string_view> level_word(std::string_view word) {
  static constexpr std::string_view words[] = {"off", "error", "warn", "info", "debug", "trace"};
  for (std::string_view w : words) {
    const bool same = w.size() == word.size() && std::equal(w.begin(), w.end(), word.begin(), [](char a, char b) {
                        return a == std::tolower(static_cast<unsigned char>(b));
                      });
    if (same) return w;
  }
  return std::nullopt;
}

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

}  // namespace

LogFilterSpec parse_filter_spec(std::string_view text) {
  LogFilterSpec spec;
  const auto slash = text.find('/');
  const std::string_view before = text.substr(0, slash);
  if (before.find('[') != std::string_view::npos) {
    spec.directives = std::string(text);
    return spec;
  }
  if (slash != std::string_view::npos && text.find('/', slash + 1) != std::string_view::npos) {
    spec.problems.push_back(fmt::format("invalid logging spec '{}' (too many '/'s)", text));
    spec.directives = "error";
    return spec;
  }
  if (slash != std::string_view::npos) spec.message_pattern = std::string(text.substr(slash + 1));

  std::optional<std::string_view> default_level;
  std::vector<std::string> targets;
  for (std::string_view raw : split(before, ',')) {
    const std::string_view piece = trim_white_space(raw);
    if (piece.empty()) continue;
    const auto parts = split(piece, '=');
    if (parts.size() == 1) {
      if (auto level = level_word(piece))
        default_level = level;
      else
        targets.push_back(fmt::format("{}=trace", piece));
      continue;
    }
    if (parts.size() > 2) {
      spec.problems.push_back(fmt::format("invalid logging spec '{}'", piece));
      continue;
    }
    const std::string_view target = trim_white_space(parts[0]);
    const std::string_view word = trim_white_space(parts[1]);
    if (word.empty()) {
      targets.push_back(fmt::format("{}=trace", target));
      continue;
    }
    const auto level = level_word(word);
    if (!level) {
      spec.problems.push_back(fmt::format("invalid logging spec '{}'", word));
      continue;
    }
    targets.push_back(fmt::format("{}={}", target, *level));
  }

  if (!default_level && targets.empty()) {
    spec.directives = "error";
    return spec;
  }
  std::vector<std::string> all;
  if (default_level) all.emplace_back(*default_level);
  all.insert(all.end(), targets.begin(), targets.end());
  spec.directives = fmt::format("{}", fmt::join(all, ","));
  return spec;
}

}  // namespace orvo::app
