#pragma once
// Between (line, column) places and byte offsets of a configuration text.
// Lines advance on "\n" only; a column counts code points (an ill-formed
// byte counts as one); a leading byte order mark takes no column.

#include "toml_tree.h"

#include <cstddef>
#include <string_view>

namespace orvo::config::detail {

// Bytes of a leading UTF-8 byte order mark: 3 or 0.
std::size_t bom_length(std::string_view text);

// Bytes of the code point at `offset` (an ill-formed byte is one); 0 at the
// end of the text.
std::size_t code_point_length(std::string_view text, std::size_t offset);

// The byte offset of `pos`, clamped to the end of its line (before the
// "\n") and to the end of the text.
std::size_t offset_of(std::string_view text, SourcePos pos);

// The place of the byte at `offset` (at most text.size()).
SourcePos position_of(std::string_view text, std::size_t offset);

// Byte offsets [begin, end) of line `line` (from 1) without its "\n"; an
// empty range at the text's end when the text has fewer lines.
struct LineBounds {
  std::size_t begin = 0;
  std::size_t end = 0;
};
LineBounds line_bounds(std::string_view text, std::uint32_t line);

}  // namespace orvo::config::detail
