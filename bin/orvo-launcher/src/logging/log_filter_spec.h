#pragma once
// The log filter variable's text: pieces of level words and target=level,
// an optional "/" and a message pattern, or the facility's own syntax when
// it uses span selectors.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::app {

struct LogFilterSpec {
  std::string directives;                    // the facility's directive syntax
  std::optional<std::string> message_pattern; // a regular expression, as written
  std::vector<std::string> problems;         // one per rejected piece, in the order found
};

LogFilterSpec parse_filter_spec(std::string_view text);

// Trims Unicode White_Space at both ends.
std::string_view trim_white_space(std::string_view text);

} // namespace orvo::app
