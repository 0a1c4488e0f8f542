#pragma once
// The one error value of a failed reading, with its five-line frame.

#include "orvo/config/file_reader.h"
#include "toml_tree.h"

#include <string>
#include <string_view>

namespace orvo::config::detail {

// `region` is where the offending part lies in `text`; the frame shows its
// line and marks its bytes on that line (at least one).
TomlError make_toml_error(std::string_view text, Region region, std::string_view description,
                          std::string key_path);

}  // namespace orvo::config::detail
