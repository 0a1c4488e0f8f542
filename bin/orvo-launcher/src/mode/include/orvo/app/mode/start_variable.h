#pragma once
// The variables that name a file for the start (ORVO_CONFIG, ORVO_TRUST),
// which both faces of the program read.

#include <string>
#include <string_view>

namespace orvo::app {

// The sentence for such a variable set to an empty value: a slip in the
// set-up, said as one (read as a path, it would name a missing file "").
inline std::string set_but_empty(std::string_view variable) {
  return std::string(variable) + " is set but empty: set it to a file's path, or unset it";
}

}  // namespace orvo::app
