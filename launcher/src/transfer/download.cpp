#include "orvo/launcher/transfer/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "orvo/base/side_file.h"
#include "orvo/launcher/transfer/digest.h"

namespace orvo::launcher {
namespace {

bool interrupted(const IoError& e) { return e.code == std::errc::interrupted; }

std::span<const std::byte> first(std::span<const std::byte> buf, std::size_t n) { return buf.first(n); }

std::unexpected<LauncherError> side_error(const std::filesystem::path& side, std::error_code code) {
  return std::unexpected<LauncherError>(LauncherError::File{side, io_error_from_code(code)});
}
std::unexpected<LauncherError> side_error(const std::filesystem::path& side, int err) {
  return std::unexpected<LauncherError>(LauncherError::File{side, io_error_from_errno(err)});
}

// The length of the side file, none when there is none. Anything there but a
// regular file (a planted link, a FIFO) is unlinked first, never followed:
// the download then starts over at 0. A folder is a File error.
Result<std::optional<std::uint64_t>> side_length(const std::filesystem::path& side) {
  auto length = base::clear_for_regular_file(side);
  if (!length) return side_error(side, length.error());
  return *length;
}

// A side file that already holds `size` bytes: does it hold the file?
// (Asking the server for the range that starts at its end would get a 416.)
Result<bool> complete_side_matches(const std::filesystem::path& side, std::uint64_t size, std::string_view sha256,
                                   SideSync sync) {
  // Read only: hashing and syncing need no write permission on the file.
  auto fd = base::open_cleared_regular_file(side, O_RDONLY);
  if (!fd) return side_error(side, fd.error());
  Sha256 digest;
  if (auto r = hash_fd_prefix(digest, fd->get(), size); !r)
    return std::unexpected(LauncherError::File{side, std::move(r.error())});
  if (hex_digest(digest.finish()) != sha256) return false;
  if (auto closed = close_side(std::move(*fd), sync); !closed) return side_error(side, closed.error().value());
  return true;
}

bool refused_range(const LauncherError& error) {
  const auto* refused = std::get_if<LauncherError::Refused>(&error);
  return refused != nullptr && refused->status == 416;
}

// Asks for the file from `offset`. A 416 to a resume means the side file is
// stale (as long as the file or longer, or the file changed): it goes and
// the file is asked for whole, once; a 416 to that is the error.
Result<Download> request(const std::filesystem::path& side, std::string_view remote, std::uint64_t offset,
                         const PatchSource& source) {
  auto download = source.download(remote, offset);
  if (download || offset == 0 || !refused_range(download.error())) return download;
  if (::unlink(side.c_str()) != 0 && errno != ENOENT) return side_error(side, errno);
  return source.download(remote, 0);
}

LauncherError patch_server_error(HttpFailure failure, std::string_view remote) {
  return LauncherError::Http{std::move(failure), Service::PatchServer, std::string(remote)};
}

// Only for the error's words: a body whose first bytes begin with "<" is
// taken for a page even when its head did not say HTML (a fallback page
// served under the file's own name and type). Reads one piece of it.
bool begins_like_a_page(BodyReader& body) {
  std::array<std::byte, 64> first{};
  const auto n = body.read(first);
  if (!n) return false;
  for (std::size_t i = 0; i < *n; ++i) {
    const auto c = static_cast<char>(first[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '<';
  }
  return false;
}

// Whether the answer's body goes after bytes already in the side file: a
// part that starts where it was asked, past byte 0.
bool appends(const Download& d, std::uint64_t offset) { return offset > 0 && d.range && d.range->first == offset; }

// The end (one past the last byte) of what the answer holds of the file.
std::uint64_t part_end(const Download& d, std::uint64_t size) { return d.range ? d.range->last + 1 : size; }

std::string compressed_words(const Download& d) {
  return fmt::format("sent a compressed ({}) answer, not the file", d.encoding);
}

// Why the answer cannot be the file of `size` bytes asked for from `offset`,
// as said of the server; none when it may be. Its body is then never
// written: a page kept as the side file would be resumed onto by the next
// run. A part may end before the file does (a server that caps its ranges):
// the rest is asked for from its end. An encoded answer is refused here only
// when it would be appended to the side file; from byte 0 it is written and
// its size and digest decide, as a server may label a file that is itself
// compressed (a .gz) with its encoding.
std::optional<std::string> not_the_file(Download& d, std::uint64_t size, std::uint64_t offset) {
  if (!d.encoding.empty() && appends(d, offset)) return compressed_words(d);
  const std::string file = fmt::format("a file of {} bytes", grouped_number(size));
  if (d.range) {
    const ByteRange& r = *d.range;
    const bool fits = r.first == offset && r.first <= r.last && r.last < size && (!r.total || *r.total == size);
    if (!fits) {
      const std::string total = r.total ? std::to_string(*r.total) : std::string("*");
      return fmt::format("sent bytes {}-{}/{} for {} from byte {}", r.first, r.last, total, file,
                         grouped_number(offset));
    }
    const std::uint64_t part = r.last - r.first + 1;
    if (d.length && *d.length != part)
      return fmt::format("sent {} bytes for the {} from byte {} of {}", grouped_number(*d.length), grouped_number(part),
                         grouped_number(offset), file);
    return std::nullopt;
  }
  if (d.length && *d.length != size) {
    if (!d.encoding.empty()) return compressed_words(d);
    const bool page = d.page || begins_like_a_page(*d.body);
    return fmt::format("sent {} bytes{} for {}", grouped_number(*d.length), page ? " (a web page)" : "", file);
  }
  return std::nullopt;
}

// Takes back from `done` what this call added, on every failure.
class Counted {
 public:
  explicit Counted(ProgressState& progress) : progress_(progress) {}
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() {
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

class ReceivedBody final : public BodyReader {
 public:
  ReceivedBody(std::unique_ptr<BodyReader> body, ProgressState& progress)
      : body_(std::move(body)), progress_(progress) {}
  std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override {
    auto n = body_->read(buf);
    if (n) progress_.received.fetch_add(*n, std::memory_order_relaxed);
    return n;
  }

 private:
  std::unique_ptr<BodyReader> body_;
  ProgressState& progress_;
};

}  // namespace

std::unique_ptr<BodyReader> counting_received(std::unique_ptr<BodyReader> body, ProgressState& progress) {
  return std::make_unique<ReceivedBody>(std::move(body), progress);
}

std::expected<std::vector<std::byte>, IoError> read_to_end(BodyReader& body, std::uint64_t cap) {
  std::vector<std::byte> out;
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
    out.resize(have + std::min(*n, want));
    if (*n == 0) break;
  }
  return out;
}

LauncherError named_after(LauncherError error, std::string_view path) {
  if (auto* wrong = std::get_if<LauncherError::WrongFile>(&error)) wrong->path = path;
  if (auto* http = std::get_if<LauncherError::Http>(&error); http != nullptr && !http->path.empty()) http->path = path;
  return error;
}

bool names_its_file(const LauncherError& error) {
  if (std::holds_alternative<LauncherError::WrongFile>(error)) return true;
  const auto* http = std::get_if<LauncherError::Http>(&error);
  return http != nullptr && !http->path.empty();
}

namespace {

// The answer to a request from `offset`, judged: a server that labels the
// file with an encoding it cannot resume (its range is of the encoded
// bytes) starts the side file over, once.
Result<Download> judged_answer(const std::filesystem::path& side, std::string_view remote, std::uint64_t size,
                               std::uint64_t offset, const PatchSource& source, ProgressState& progress) {
  auto download = request(side, remote, offset, source);
  for (int round = 0;; ++round) {
    if (!download) {
      // The transport's failure is this file's: its text names it.
      if (auto* http = std::get_if<LauncherError::Http>(&download.error())) http->path = remote;
      return std::unexpected(std::move(download.error()));
    }
    download->body = counting_received(std::move(download->body), progress);
    auto why = not_the_file(*download, size, offset);
    if (!why) return download;
    if (round > 0 || download->encoding.empty() || !appends(*download, offset))
      return std::unexpected(patch_server_error(HttpFailure::of(HttpFailureKind::NotTheFile, std::move(*why)), remote));
    if (::unlink(side.c_str()) != 0 && errno != ENOENT) return side_error(side, errno);
    offset = 0;
    download = source.download(remote, 0);
  }
}

// The next part after a part that ended at `at`, before the file's end:
// only a part from exactly there will do.
Result<Download> next_part(std::string_view remote, std::uint64_t size, std::uint64_t at, const PatchSource& source,
                           ProgressState& progress) {
  auto download = source.download(remote, at);
  if (!download) {
    if (auto* http = std::get_if<LauncherError::Http>(&download.error())) http->path = remote;
    return std::unexpected(std::move(download.error()));
  }
  download->body = counting_received(std::move(download->body), progress);
  std::optional<std::string> why = not_the_file(*download, size, at);
  if (!why && !appends(*download, at))
    why = fmt::format("sent the whole file for the rest of a file of {} bytes from byte {}", grouped_number(size),
                      grouped_number(at));
  if (why)
    return std::unexpected(patch_server_error(HttpFailure::of(HttpFailureKind::NotTheFile, std::move(*why)), remote));
  return download;
}

// One download into the side file, from `offset`, in as many parts as the
// server cuts it into. `resumed` says whether the first part was appended
// to bytes already there.
Result<std::uint64_t> fetch(const std::filesystem::path& side, std::string_view remote, std::uint64_t size,
                            std::string_view sha256, std::uint64_t offset, const PatchSource& source,
                            ProgressState& progress, SideSync sync, bool& resumed_out) {
  auto download = judged_answer(side, remote, size, offset, source, progress);
  if (!download) return std::unexpected(std::move(download.error()));
  const bool resumed = download->start != 0 && download->start == offset;
  resumed_out = resumed;
  const bool encoded = !download->encoding.empty();
  const std::string encoding_words = encoded ? compressed_words(*download) : std::string();

  Sha256 digest;
  std::uint64_t sum = 0;
  // Resumed: the prefix is hashed through the same descriptor the bytes are
  // appended to, so what is hashed is what is extended.
  auto fd = resumed ? base::open_cleared_regular_file(side, O_RDWR | O_APPEND)
                    : base::open_cleared_regular_file(side, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return side_error(side, fd.error());
  Counted counted(progress);
  if (resumed) {
    if (auto r = hash_fd_prefix(digest, fd->get(), offset); !r)
      return std::unexpected(LauncherError::File{side, std::move(r.error())});
    sum = offset;
    // The bytes the resume keeps are done too, from the first moment on.
    counted.add(offset);
  }

  const std::span<std::byte> buf = chunk_buffer();
  bool too_long = false;
  for (;;) {
    BodyReader& body = *download->body;
    const std::uint64_t end = part_end(*download, size);
    while (true) {
      auto n = body.read(buf);
      if (!n) {
        if (interrupted(n.error())) continue;
        return std::unexpected(patch_server_error(HttpFailure::broke_off(std::move(n.error()), sum, size), remote));
      }
      if (*n == 0) break;
      sum = saturating_add(sum, *n);
      if (sum > end) {  // longer than the file or its part: this chunk is not written
        too_long = true;
        break;
      }
      if (auto written = base::write_all(fd->get(), first(buf, *n)); !written)
        return side_error(side, written.error().value());
      digest.update(first(buf, *n));
      counted.add(*n);
    }
    // A part that ended where it said, before the file's end: the rest is
    // asked for from there, as progress of this same attempt.
    if (too_long || sum != end || end >= size) break;
    download = next_part(remote, size, sum, source, progress);
    if (!download) return std::unexpected(std::move(download.error()));
  }

  const bool exact = !too_long && sum == size && hex_digest(digest.finish()) == sha256;
  if (exact) {
    if (auto closed = close_side(std::move(*fd), sync); !closed) return side_error(side, closed.error().value());
    return counted.keep();
  }
  // An encoded answer that is not the file is what its encoding made of it,
  // however long: not a prefix to resume onto.
  if (!encoded && !too_long && sum < size)
    return std::unexpected(patch_server_error(HttpFailure::broke_off(unexpected_eof_error(), sum, size), remote));
  fd->reset();
  std::error_code ignored;
  std::filesystem::remove(side, ignored);
  if (encoded)
    return std::unexpected(patch_server_error(HttpFailure::of(HttpFailureKind::NotTheFile, encoding_words), remote));
  return std::unexpected(LauncherError::WrongFile{std::string(remote)});
}

}  // namespace

Result<std::uint64_t> download_whole_file(const std::filesystem::path& side, std::string_view remote,
                                          std::uint64_t size, std::string_view sha256, const PatchSource& source,
                                          ProgressState& progress, SideSync sync) {
  auto side_size = side_length(side);
  if (!side_size) return std::unexpected(std::move(side_size.error()));
  const std::uint64_t have = side_size->value_or(0);
  std::uint64_t offset = have <= size ? have : 0;
  if (*side_size == size) {
    auto matches = complete_side_matches(side, size, sha256, sync);
    if (!matches) return std::unexpected(std::move(matches.error()));
    if (*matches) return 0;
    offset = 0;
  }

  bool resumed = false;
  auto got = fetch(side, remote, size, sha256, offset, source, progress, sync, resumed);
  // A side file can be left wrong by anything (an older server, a disk, a
  // page an earlier run kept): a resume that does not verify goes again
  // whole, once, rather than fail the update.
  if (!got && resumed && std::holds_alternative<LauncherError::WrongFile>(got.error()))
    got = fetch(side, remote, size, sha256, 0, source, progress, sync, resumed);
  return got;
}

}  // namespace orvo::launcher
