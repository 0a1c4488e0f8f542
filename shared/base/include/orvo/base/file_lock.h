#pragma once
// The pieces of an advisory lock on a file of ours (flock(2)) that the
// side files, the install folder's lock and the game lock share.

#include <filesystem>

namespace orvo::base {

// flock(fd, LOCK_EX | LOCK_NB), again after EINTR: 0 when taken, else the
// errno (EWOULDBLOCK: someone else holds it).
int try_lock_exclusive(int fd);

// flock's answers on a file system that has no locks at all (some network
// and FUSE ones): there is nothing to wait for.
bool locks_unsupported(int err);

// Whether `path` still names the very file `fd` is open on (the name itself,
// never followed): a holder may have unlinked or replaced it meanwhile.
bool names_file(const std::filesystem::path& path, int fd);

}  // namespace orvo::base
