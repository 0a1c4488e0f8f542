#include "orvo/proto/safe_path.h"

namespace orvo::proto {

namespace {

bool is_safe_part(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

}  // namespace

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') {
    return false;
  }
  // A NUL byte would cut the path short in every system call.
  if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
    return false;
  }
  while (true) {
    const auto slash = path.find('/');
    if (!is_safe_part(path.substr(0, slash))) {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    path.remove_prefix(slash + 1);
  }
}

bool is_safe_change_path(const Change& change) { return is_safe_relative_path(change.path); }

}  // namespace orvo::proto
