#pragma once
// A folder as a read-only disk shows it (writes fail with EROFS, for root
// too), without chmod, which root ignores: `body` runs in a child process
// with a mount namespace of its own, in which the folder is bind-mounted
// read-only onto itself. Nothing outside the child sees the mount, and it
// ends with the child.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace orvo::testing {

// What `body` returned in the child; or, when the view cannot be made here
// (no mount namespace allowed, as in some containers), why, starting with
// "no read-only view: ". `body` runs after fork: it must not wait for other
// threads of the test, and its assertions must go into the text it returns.
std::expected<std::string, std::string> in_read_only_view(const std::filesystem::path& folder,
                                                          const std::function<std::string()>& body);

}  // namespace orvo::testing
