#pragma once
// One pass over a TOML text that knows strings and comments but nothing else.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace orvo::config::detail {

// The characters TOML 1.1.0 allows in a bare key.
constexpr bool is_bare_key_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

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

// For a text the parser accepted: the byte range of the first bare key that
// holds anything but A-Z, a-z, 0-9, "_" and "-" (TOML 1.1.0 allows nothing
// else; the parser's newer rules also take "+" and letters beyond ASCII).
struct BareKeyScan {
  std::optional<std::pair<std::size_t, std::size_t>> bad;
  bool complete = true;  // false: the lexer met a form it does not know and stopped
};
BareKeyScan first_bad_bare_key(std::string_view text);

}  // namespace orvo::config::detail
