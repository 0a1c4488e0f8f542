#pragma once
// Where this program is: its own file, as the fatal record, the settings
// folder and the self-update need it, without the self-update itself.

#include <filesystem>

#include "orvo/launcher/errors/error.h"

namespace orvo::launcher {

// The launcher's own path: /proc/self/exe through strip_old_suffixes, so a
// launcher started from a moved-aside file still knows L. Learnt at the first
// success and kept for the life of the process (after the swap /proc/self/exe
// names L.old or reads "... (deleted)"); this is the one process-wide value
// of the launcher library, guarded by a mutex. A failure is Io and is not
// kept: a later call asks again.
Result<std::filesystem::path> launcher_path();

// On a UTF-8 file name, repeatedly cuts a trailing ".old" or ".old.<digits>"
// while something is left before the ".old": L.old, L.old.3 and L.old.2.old
// give L; L.7, L.new, ".old" and a name that is not UTF-8 stay as they are.
std::filesystem::path strip_old_suffixes(const std::filesystem::path& path);

// Equal component by component, "." and empty components skipped (so "a//b"
// and "a/./b" equal "a/b"); ".." is compared as written ("a/../b" is not "b").
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orvo::launcher
