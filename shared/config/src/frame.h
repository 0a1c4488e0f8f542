#pragma once
// The one error value of a failed reading, with its five-line frame.

#include "orvo/config/file_reader.h"
#include "toml_tree.h"

#include <string>
#include <string_view>

namespace orvo::config::detail {

// A line, key or string of any length (a minified or hostile file may hold
// megabytes on one line) goes into a message as this many code points at
// most, with cut_mark where some were left out.
inline constexpr std::size_t shown_code_points = 120;
inline constexpr std::string_view cut_mark = "\u2026";

// The first `count` code points of `text` (an ill-formed byte is one).
std::string_view leading_code_points(std::string_view text, std::size_t count);

// `region` is where the offending part lies in `text`; the frame shows its
// line and marks its bytes on that line (at least one).
TomlError make_toml_error(std::string_view text, Region region, std::string_view description, std::string key_path);

}  // namespace orvo::config::detail
