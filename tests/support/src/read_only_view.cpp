/*
 * Runs a callback in a forked child that sees one folder as read-only. The child bind-mounts the
 * folder over itself in a mount namespace of its own, so the parent's mounts stay as they were. It
 * reports through a pipe, with a one-byte tag first. The parent reads to the end of the pipe
 * before reaping the child.
 */
#include "orvo/test/read_only_view.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace orvo::testing {
namespace {

// Must be called right after the failing call, before anything else can change errno.
std::string system_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_proc_file(const char* path, std::string_view text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The id map files take their whole text in a single write.
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return whole;
}

// A mount namespace of the child's own: root's directly, anyone else's
// inside a user namespace where the child is root.
std::string enter_own_mounts() {
  if (::unshare(CLONE_NEWNS) == 0) return {};
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return system_text("unshare");
  // An unprivileged process must write deny to setgroups before it may write gid_map. "0 uid 1"
  // maps root inside the namespace to the caller's uid outside, one id only.
  if (!write_proc_file("/proc/self/setgroups", "deny") ||
      !write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
    return system_text("the user namespace's maps");
  }
  return {};
}

std::string mount_read_only(const std::filesystem::path& folder) {
  if (std::string failed = enter_own_mounts(); !failed.empty()) return failed;
  // Private propagation keeps the bind and the remount from reaching the parent's mount namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return system_text("private mounts");
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    return system_text("bind mount");
  }
  // A bind mount becomes read-only only through a separate remount.
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return system_text("read-only remount");
  }
  return {};
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::expected<std::string, std::string> in_read_only_view(const std::filesystem::path& folder,
                                                          const std::function<std::string()>& body) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(system_text("pipe"));
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(system_text("fork"));
  if (child == 0) {
    ::close(out[0]);
    // The first byte says which: 'v' the body's text, 'x' why there is no view.
    if (std::string failed = mount_read_only(folder); !failed.empty()) {
      write_all(out[1], "x" + failed);
      ::_exit(0);
    }
    write_all(out[1], "v" + body());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  // Reading to end of file before waitpid keeps a large answer from blocking the child on a full
  // pipe. End of file comes when the child exits, since the parent has closed its own write end.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 is reported as status 137.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || said.empty()) {
    return std::unexpected("the read-only view's child ended with status " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
  }
  if (said.front() == 'x') return std::unexpected("no read-only view: " + said.substr(1));
  return said.substr(1);
}

}  // namespace orvo::testing
