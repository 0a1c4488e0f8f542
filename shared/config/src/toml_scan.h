#pragma once
// One pass over a TOML text that knows strings and comments but nothing else.

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvo::config::detail {

// The parser recurses once per dotted-key segment and table level; this many
// dots outside strings and comments are far more than any real configuration
// needs and still parse within a small stack.
inline constexpr std::size_t max_dots = 512;

struct ScanResult {
  // Offset of the first "." over max_dots, outside strings and comments.
  std::optional<std::size_t> dot_over_budget;
  // Offset of the first byte above 0x7F outside strings and comments (the
  // byte order mark aside). TOML 1.1.0 allows none there: not in bare keys,
  // not as white space.
  std::optional<std::size_t> non_ascii;
};

// Never fails: an unterminated string simply runs to its end (a single-line
// string ends at its line's end, where the parser stops anyway).
ScanResult scan_toml(std::string_view text);

}  // namespace orvo::config::detail
