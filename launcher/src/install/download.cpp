/*
 * Downloads one file whole into a side file, resuming from a side file an earlier attempt left
 * when the server starts its answer at that offset, hashing everything it writes and keeping the
 * file only when its size and SHA-256 match. SideFd closes the side file on every path out, and
 * Counted adds received bytes to the shared progress and takes them back unless the download
 * succeeds. read_to_end separately collects a body in memory up to a cap.
 */
#include "orvo/launcher/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <system_error>
#include <utility>

#include "orvo/launcher/digest.h"

namespace orvo::launcher {
namespace {

bool interrupted(const IoError& e) { return e.code == std::errc::interrupted; }

// n must not exceed buf.size(); the view covers only the bytes the last read filled.
std::span<const std::byte> first(const std::vector<std::byte>& buf, std::size_t n) {
  return std::span(buf.data(), n);
}

// An open side file; closed on every path out.
class SideFd {
 public:
  SideFd() = default;
  SideFd(const SideFd&) = delete;
  SideFd& operator=(const SideFd&) = delete;
  ~SideFd() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool open(const std::filesystem::path& path, int flags) {
    // The 0644 mode only matters when O_CREAT makes a new file.
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }

  // Writes all n bytes; 0 or the errno of the failure.
  int write_all(const std::byte* data, std::size_t n) const {
    while (n > 0) {
      // A short write advances data and loops until all n bytes are written; EINTR retries the
      // same bytes.
      const ssize_t w = ::write(fd_, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return 0;
  }

  // Flushes to disk and closes; 0 or the errno of the failure.
  int sync_and_close() {
    int err = ::fdatasync(fd_) == 0 ? 0 : errno;
    // fd_ is set to -1 first so the destructor does not close it twice; a sync failure is reported
    // ahead of a close failure, and EINTR from close is not reported.
    if (::close(std::exchange(fd_, -1)) != 0 && err == 0 && errno != EINTR) err = errno;
    return err;
  }

 private:
  int fd_ = -1;
};

// The size of a regular file at path, or none (absent, a folder, anything
// that cannot be looked at).
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) {
  struct stat st{};
  // stat follows a link, so a link to a regular file counts by its target's size.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// A side file that already holds `size` bytes: does it hold the file?
// (Asking the server for the range that starts at its end would get a 416,
// which is never retried and would wedge every later pass.)
Result<bool> complete_side_matches(const std::filesystem::path& side, std::uint64_t size,
                                   std::string_view sha256) {
  auto digest = file_sha256(side, size);
  if (!digest) return std::unexpected(LauncherError::File{side, std::move(digest.error())});
  if (*digest != sha256) return false;
  // The matching side file is flushed to disk before it is reported as the file, as a freshly
  // downloaded one is at the end of download_whole_file.
  SideFd fd;
  if (!fd.open(side, O_RDONLY)) return std::unexpected(LauncherError::File{side, io_error_from_errno(errno)});
  if (const int err = fd.sync_and_close(); err != 0)
    return std::unexpected(LauncherError::File{side, io_error_from_errno(err)});
  return true;
}

// Takes back from `done` what this call added, on every failure.
class Counted {
 public:
  explicit Counted(ProgressState& progress) : progress_(progress) {}
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() {
    // Without keep(), every byte added through this object is taken back out of done.
    if (!kept_) progress_.done.fetch_sub(received_, std::memory_order_relaxed);
  }
  void add(std::uint64_t n) {
    received_ += n;
    progress_.done.fetch_add(n, std::memory_order_relaxed);
  }
  std::uint64_t keep() {
    kept_ = true;
    return received_;
  }

 private:
  ProgressState& progress_;
  std::uint64_t received_ = 0;
  bool kept_ = false;
};

}  // namespace

std::expected<std::vector<std::byte>, IoError> read_to_end(BodyReader& body, std::uint64_t cap) {
  std::vector<std::byte> out;
  // Each read asks for at most transfer_chunk bytes and no more than is left under cap, so out
  // never grows past cap; an interrupted read is retried with out shrunk back.
  while (out.size() < cap) {
    const std::size_t have = out.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(transfer_chunk, cap - have));
    out.resize(have + want);
    auto n = body.read(std::span(out.data() + have, want));
    if (!n) {
      out.resize(have);
      if (interrupted(n.error())) continue;
      return std::unexpected(std::move(n.error()));
    }
    // min keeps out's size right even if a reader reports more than it was given room for.
    out.resize(have + std::min(*n, want));
    if (*n == 0) break;
  }
  return out;
}

Result<std::uint64_t> download_whole_file(const std::filesystem::path& side, std::string_view remote,
                                          std::uint64_t size, std::string_view sha256,
                                          const PatchSource& source, ProgressState& progress) {
  const std::optional<std::uint64_t> side_size = regular_file_size(side);
  const std::uint64_t have = side_size.value_or(0);
  // A side file longer than the file cannot be a prefix of it, so it restarts at 0: size 100 with
  // 40 on disk asks from 40, with 150 asks from 0.
  std::uint64_t offset = have <= size ? have : 0;
  // An absent side file gives nullopt, which never equals size; a full-length side file whose
  // digest differs is downloaded again from 0.
  if (side_size == size) {
    auto matches = complete_side_matches(side, size, sha256);
    if (!matches) return std::unexpected(std::move(matches.error()));
    if (*matches) return 0;
    offset = 0;
  }

  auto download = source.download(remote, offset);
  if (!download) return std::unexpected(std::move(download.error()));
  BodyReader& body = *download->body;

  Sha256 digest;
  SideFd fd;
  std::uint64_t sum = 0;
  // Only when the server starts at the asked nonzero offset is the prefix on disk hashed and
  // appended to; any other start truncates and writes from scratch.
  if (download->start != 0 && download->start == offset) {
    if (auto r = hash_file_prefix(digest, side, offset); !r)
      return std::unexpected(LauncherError::File{side, std::move(r.error())});
    if (!fd.open(side, O_WRONLY | O_APPEND))
      return std::unexpected(LauncherError::File{side, io_error_from_errno(errno)});
    sum = offset;
  } else if (!fd.open(side, O_WRONLY | O_CREAT | O_TRUNC)) {
    return std::unexpected(LauncherError::File{side, io_error_from_errno(errno)});
  }

  // Counted sees only this call's bytes, so a resumed 40-byte prefix of a 100-byte file returns
  // 60.
  Counted counted(progress);
  std::vector<std::byte> buf(transfer_chunk);
  while (true) {
    auto n = body.read(buf);
    if (!n) {
      if (interrupted(n.error())) continue;
      return std::unexpected(LauncherError::Io{std::move(n.error())});
    }
    if (*n == 0) break;
    sum = saturating_add(sum, *n);
    // A body longer than size leaves sum above size, which fails the check below and removes the
    // side file.
    if (sum > size) break;  // longer than the file: this chunk is not written
    if (const int err = fd.write_all(buf.data(), *n); err != 0)
      return std::unexpected(LauncherError::File{side, io_error_from_errno(err)});
    digest.update(first(buf, *n));
    counted.add(*n);
  }

  // A short body keeps the side file, so the next attempt can resume from its end; Counted takes
  // this call's bytes back out of progress.
  if (sum < size) return std::unexpected(LauncherError::Io{unexpected_eof_error()});
  if (sum == size && hex_digest(digest.finish()) == sha256) {
    if (const int err = fd.sync_and_close(); err != 0)
      return std::unexpected(LauncherError::File{side, io_error_from_errno(err)});
    return counted.keep();
  }
  // A wrong size or digest removes the side file so no later attempt resumes from bad data; a
  // failed removal is not reported.
  std::error_code ignored;
  std::filesystem::remove(side, ignored);
  return std::unexpected(LauncherError::WrongFile{std::string(remote)});
}

}  // namespace orvo::launcher
