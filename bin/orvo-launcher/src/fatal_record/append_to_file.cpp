/*
 * Appends bytes to a file in four steps: open it (made when missing), check the open descriptor,
 * write every byte, close. The check uses fstat on the descriptor, so the file judged is the same
 * file that gets written. A Shared folder adds O_NOFOLLOW at open and an owner check after it.
 */
#include "append_to_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvo::app {
namespace {

int open_for_append(const std::filesystem::path& path, LogFolder folder) {
  // O_NONBLOCK keeps open from waiting for a reader when a FIFO stands at the path; acceptable
  // then rejects it as not a regular file.
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
  mode_t mode = 0644;
  if (folder == LogFolder::Shared) {
    flags |= O_NOFOLLOW;
    mode = 0600;
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool acceptable(int fd, LogFolder folder) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return folder == LogFolder::Own || status.st_uid == ::geteuid();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool append_to_file(const std::filesystem::path& path, std::string_view bytes, LogFolder folder) {
  const int fd = open_for_append(path, folder);
  if (fd < 0) return false;
  const bool written = acceptable(fd, folder) && write_all(fd, bytes);
  const bool closed = ::close(fd) == 0 || errno == EINTR;  // Linux closes it even then
  return written && closed;
}

}  // namespace orvo::app
