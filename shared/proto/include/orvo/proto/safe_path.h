#pragma once

#include <string_view>

#include "orvo/proto/patch_records.h"

namespace orvo::proto {

// Whether a path from a patch list stays inside the install folder: not
// empty, not absolute, no "\", ":" or NUL byte, and no part between "/" that
// is empty, "." or "..".
bool is_safe_relative_path(std::string_view path);

// is_safe_relative_path of the change's path.
bool is_safe_change_path(const Change& change);

}  // namespace orvo::proto
