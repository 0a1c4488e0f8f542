/*
 * Thin helpers over flock and stat: a non-waiting exclusive lock, a test for errors meaning the
 * file system cannot lock, and a path-to-descriptor identity check.
 */
#include "orvo/base/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace orvo::base {

int try_lock_exclusive(int fd) {
  int err = 0;
  do {
    err = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  } while (err == EINTR);
  return err;
}

bool locks_unsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

bool names_file(const std::filesystem::path& path, int fd) {
  struct stat held {};
  struct stat named {};
  // lstat, so a link at the path never matches the file it points to.
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace orvo::base
