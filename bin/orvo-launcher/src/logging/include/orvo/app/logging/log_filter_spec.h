#pragma once
// The log filter variable's text: pieces of level words and target=level,
// an optional "/" and a message pattern, or the facility's own syntax when
// it uses span selectors. Read once, straight into the facility's filter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/base/utf8.h"
#include "orvo/log/log.h"

namespace orvo::app {

struct LogFilterSpec {
  log::DirectiveFilter filter;                 // "error" when no piece was kept
  std::optional<std::string> message_pattern;  // a regular expression, as written
  std::vector<std::string> problems;           // one per rejected piece, in the order found
  std::vector<std::string> notices;            // the facility's warnings ("warning: ..."), in the order found
};

LogFilterSpec parse_filter_spec(std::string_view text);

using base::trim_white_space;

}  // namespace orvo::app
