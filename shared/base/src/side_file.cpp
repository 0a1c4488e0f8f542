#include "orvo/base/side_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orvo/base/file_lock.h"

namespace orvo::base {
namespace {

// Generic category, as read_file gives, so callers compare codes alike.
std::error_code system_error_code(int err) { return {err, std::generic_category()}; }
std::unexpected<std::error_code> failure(int err) { return std::unexpected(system_error_code(err)); }

// A writer's side file is "<name>.new.<16 hex digits>", made afresh for each
// write, so two writers of one file never share one.
constexpr std::string_view side_file_marker = ".new.";
constexpr std::size_t side_file_tag_length = 16;
// Names already taken (by a chance of 2^-64 each), or made and then removed
// by a cleaner before their writer's lock, are tried again with a new tag.
constexpr int max_side_file_attempts = 8;
// Where files cannot be locked, a side file is taken for a dead writer's
// only after this long: no live write takes that long.
constexpr auto unlocked_side_file_age = std::chrono::minutes(10);

std::string side_file_tag() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // Without the kernel's randomness the pid, a counter and the clock
    // still give each writer, and each write, a name of its own.
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    bits = (static_cast<std::uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) << 20) ^ now;
  }
  return fmt::format("{:016x}", bits);
}

bool is_side_file_of(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + side_file_marker.size() + side_file_tag_length) return false;
  if (!entry.starts_with(name) || entry.substr(name.size(), side_file_marker.size()) != side_file_marker) return false;
  const std::string_view tag = entry.substr(name.size() + side_file_marker.size());
  return std::ranges::all_of(tag, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

enum class LockTry : std::uint8_t { Taken, Held, Unsupported };

// flock without waiting. A file system that cannot lock (some network and
// FUSE ones), or any other failure of the call, cannot tell.
LockTry try_lock(int fd) {
  const int err = try_lock_exclusive(fd);
  if (err == 0) return LockTry::Taken;
  if (err == EWOULDBLOCK) return LockTry::Held;
  return LockTry::Unsupported;
}

bool older_than(const struct stat& st, std::chrono::seconds age) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  return st.st_mtim.tv_sec < now - static_cast<std::time_t>(age.count());
}

// A side file whose writer is gone: it holds no lock (its writer locks it
// from before it writes until it has renamed it away), or, where nothing can
// be locked, it is old. Only a regular file of that name, never followed.
void remove_if_writer_gone(const std::filesystem::path& side) {
  struct stat st {};
  if (::lstat(side.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const UniqueFd fd(::open(side.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return;
  switch (try_lock(fd.get())) {
    case LockTry::Held: return;
    case LockTry::Taken: break;
    case LockTry::Unsupported:
      if (!older_than(st, unlocked_side_file_age)) return;
      break;
  }
  // While we hold its lock no writer can rename it; a file put at the name
  // meanwhile is someone else's.
  if (names_file(side, fd.get())) ::unlink(side.c_str());
}

struct SideFile {
  std::filesystem::path path;
  UniqueFd fd;
};

// A side file of this write alone: created exclusively (O_EXCL never follows
// a link or opens anything already there), then locked for the cleaners of
// other writers. One a cleaner got to first, in the moment between the two,
// is left to it and another name is made.
std::expected<SideFile, std::error_code> create_side_file(const std::filesystem::path& target, mode_t mode) {
  for (int attempt = 0; attempt < max_side_file_attempts; ++attempt) {
    std::filesystem::path side = with_added_extension(target, std::string("new.") + side_file_tag());
    UniqueFd fd(::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
      if (errno == EEXIST) continue;
      return failure(errno);
    }
    const LockTry locked = try_lock(fd.get());
    if (locked == LockTry::Held) continue;
    if (locked == LockTry::Taken && !names_file(side, fd.get())) continue;
    return SideFile{std::move(side), std::move(fd)};
  }
  return failure(EEXIST);
}

// Removes the side files of `target` that writers which died mid-write (a
// kill, a crash, a power cut) left, so they never pile up beside it; and the
// one side file "<name>.new" that every writer once shared, which nothing
// writes any more (anything but a folder, never followed, as those writers
// cleared it).
void remove_dead_writers_side_files(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  ::unlink(with_added_extension(target, "new").c_str());  // a folder stays
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!dir) return;
  const std::string name = target.filename().native();
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (is_side_file_of(entry->d_name, name)) found.emplace_back(entry->d_name);
  }
  for (const std::string& entry : found) remove_if_writer_gone(folder / entry);
}

}  // namespace

std::filesystem::path with_added_extension(const std::filesystem::path& path, std::string_view extension) {
  std::filesystem::path out = path;
  std::string name = path.filename().native();
  name += '.';
  name += extension;
  out.replace_filename(name);
  return out;
}

std::expected<std::optional<std::uint64_t>, std::error_code> clear_for_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return failure(errno);
  }
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  if (S_ISDIR(st.st_mode)) return failure(EISDIR);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failure(errno);
  return std::nullopt;
}

std::expected<void, std::error_code> remove_unless_regular(const std::filesystem::path& path) {
  if (auto cleared = clear_for_regular_file(path); !cleared) return std::unexpected(cleared.error());
  return {};
}

std::expected<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode) {
  if (auto cleared = remove_unless_regular(path); !cleared) return std::unexpected(cleared.error());
  return open_cleared_regular_file(path, flags, mode);
}

std::expected<UniqueFd, std::error_code> open_cleared_regular_file(const std::filesystem::path& path, int flags,
                                                                   mode_t mode) {
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode));
  if (!fd) return failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure(errno);
  if (!S_ISREG(st.st_mode)) return failure(EINVAL);
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return failure(errno);
  return fd;
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> sync_and_close(UniqueFd fd) {
  int err = ::fdatasync(fd.get()) == 0 ? 0 : errno;
  if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) return failure(err);
  return {};
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
  const char* name = folder.empty() ? "." : folder.c_str();
  const UniqueFd fd(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return failure(errno);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return failure(errno);
  return {};
}

std::expected<void, std::error_code> write_file_flushed(const std::filesystem::path& path,
                                                        std::span<const std::byte> bytes, mode_t mode) {
  auto fd = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = write_all(fd->get(), bytes); !written) return written;
  return sync_and_close(std::move(*fd));
}

std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::byte> bytes, mode_t mode) {
  const auto failed = [&path](std::error_code error) { return std::unexpected(FileFailure{path, error}); };
  remove_dead_writers_side_files(path);
  auto side = create_side_file(path, mode);
  if (!side) return failed(side.error());
  // Whatever fails from here on, the side file goes again: nothing else would
  // ever look at it. Its lock is held until its name is gone.
  const auto drop_side = [&side] { ::unlink(side->path.c_str()); };
  if (auto written = write_all(side->fd.get(), bytes); !written) {
    drop_side();
    return failed(written.error());
  }
  if (::fdatasync(side->fd.get()) != 0) {
    const std::error_code error = system_error_code(errno);
    drop_side();
    return failed(error);
  }
  if (::rename(side->path.c_str(), path.c_str()) != 0) {
    const std::error_code error = system_error_code(errno);
    drop_side();
    return failed(error);
  }
  side->fd.reset();
  if (auto synced = sync_folder(path.parent_path()); !synced) return failed(synced.error());
  return {};
}

std::expected<void, FileFailure> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       mode_t mode) {
  return write_file_atomically(path, std::as_bytes(std::span(bytes.data(), bytes.size())), mode);
}

}  // namespace orvo::base
