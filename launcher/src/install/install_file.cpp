#include "log_targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "orvo/launcher/bspatch/bspatch.h"
#include "orvo/launcher/install/file_jobs.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/launcher/transfer/download.h"

#include "orvo/base/side_file.h"
#include "orvo/log/log.h"
#include "orvo/proto/patch_paths.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;

std::unexpected<LauncherError> file_error(const fs::path& path, int err) {
  return std::unexpected<LauncherError>(LauncherError::File{path, io_error_from_errno(err)});
}

// What the destination holds, looked at through links: a regular file's
// length, or none (absent, a folder, a dangling link, anything unreadable).
std::optional<std::uint64_t> present_length(const fs::path& dest) {
  struct stat st {};
  if (::stat(dest.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// At most n bytes of the file with read(2). Not mapped: a mapped file that
// another process truncates would raise SIGBUS.
Result<std::vector<std::byte>> read_present(const fs::path& path, std::uint64_t n) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file_error(path, errno);
  std::vector<std::byte> out(static_cast<std::size_t>(n));
  std::size_t at = 0;
  int err = 0;
  while (at < out.size()) {
    const ssize_t r = ::read(fd, out.data() + at, out.size() - at);
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (r == 0) break;
    at += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (err != 0) return file_error(path, err);
  out.resize(at);
  return out;
}

std::string sha256_hex(std::span<const std::byte> bytes) {
  Sha256 d;
  d.update(bytes);
  return hex_digest(d.finish());
}

// Holds bytes of the pass's delta budget for one delta route.
class BudgetHold {
 public:
  BudgetHold(DeltaBudget& budget, std::uint64_t n) : budget_(budget), n_(n), held_(budget.acquire(n)) {}
  BudgetHold(const BudgetHold&) = delete;
  BudgetHold& operator=(const BudgetHold&) = delete;
  ~BudgetHold() {
    if (held_) budget_.release(n_);
  }
  bool held() const { return held_; }

 private:
  DeltaBudget& budget_;
  std::uint64_t n_;
  bool held_;
};

// Opens a fresh side file. Whatever stands at the path is removed first and
// never followed: a link planted there (its target, maybe outside the install
// folder, is left alone), a fifo, an empty folder, or an earlier side file,
// whose bytes the delta replaces whole anyway (a hard link is thus cut, not
// truncated). Then base::open_regular_file with O_EXCL: no link followed, only
// a regular file taken, and whatever appears there in between refused.
std::expected<base::UniqueFd, std::error_code> open_fresh_side(const fs::path& side) {
  if (::unlink(side.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    struct stat st {};
    if (::lstat(side.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(std::error_code(err, std::generic_category()));
    if (::rmdir(side.c_str()) != 0)  // a folder holding something stays
      return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return base::open_regular_file(side, O_WRONLY | O_CREAT | O_EXCL);
}

// The side file as the applier's sink: the new bytes go to disk as they are
// made, hashed on the way. Unless kept, the file is deleted when this goes:
// a part-made file is no prefix of the real one, and a whole download would
// otherwise resume from it.
class DeltaSide final : public BspatchSink {
 public:
  explicit DeltaSide(const fs::path& path) : path_(path) {}
  DeltaSide(const DeltaSide&) = delete;
  DeltaSide& operator=(const DeltaSide&) = delete;
  ~DeltaSide() override {
    fd_.reset();
    if (opened_ && !kept_) ::unlink(path_.c_str());
  }

  std::expected<void, std::error_code> open() {
    auto fd = open_fresh_side(path_);
    if (!fd) return std::unexpected(fd.error());
    fd_ = std::move(*fd);
    opened_ = true;
    return {};
  }

  bool put(const std::byte* data, std::size_t n) override {
    digest_.update(std::span(data, n));
    written_ += n;
    if (auto w = base::write_all(fd_.get(), std::span(data, n)); !w) {
      error_ = w.error().value();
      return false;
    }
    return true;
  }

  int error() const { return error_; }
  std::uint64_t written() const { return written_; }
  std::string hex() { return hex_digest(digest_.finish()); }

  // Closes, so that a rename can follow; 0 or the errno. Its data is made
  // durable by the pass, with all the files it put.
  int close() {
    auto closed = close_side(std::move(fd_), SideSync::Later);
    return closed ? 0 : closed.error().value();
  }

  void keep() { kept_ = true; }

 private:
  const fs::path& path_;
  base::UniqueFd fd_;
  bool opened_ = false;
  bool kept_ = false;
  int error_ = 0;
  std::uint64_t written_ = 0;
  Sha256 digest_;
};

struct Job {
  const fs::path& dest;
  const fs::path& side;
  std::uint32_t number;
  const proto::Change& change;
  const proto::Put& put;
};

// Applies the verified delta to the present bytes into the side file, which
// is kept only when it holds exactly the listed file, flushed.
Result<void> apply_into_side(const Job& job, std::span<const std::byte> old, std::span<const std::byte> delta,
                             const std::string& remote) {
  DeltaSide out(job.side);
  if (auto opened = out.open(); !opened) return file_error(job.side, opened.error().value());
  auto applied = apply_bsdiff(old, delta, job.put.size, out);
  if (!applied && applied.error().kind == BspatchErrorKind::SinkFailed) return file_error(job.side, out.error());
  if (!applied)
    return std::unexpected(
        LauncherError::Io{io_error_with_text(std::make_error_code(std::errc::invalid_argument), applied.error().text)});
  if (out.written() != job.put.size || out.hex() != job.put.sha256)
    return std::unexpected(LauncherError::WrongFile{remote});
  if (const int err = out.close(); err != 0) return file_error(job.side, err);
  out.keep();
  return {};
}

// Patches the present file (of `present` bytes) into the side file. Nothing
// is added to `done` here (the delta's bytes are received, though); a
// failure is only a reason to download whole.
Result<void> patch_into_side(const Job& job, const proto::Delta& delta, std::uint64_t present,
                             const PatchSource& source, ProgressState& progress) {
  const std::string remote = proto::patch_delta_path(job.number, job.change.path);
  auto download = source.download(remote, 0);
  if (!download) return std::unexpected(std::move(download.error()));
  download->body = counting_received(std::move(download->body), progress);
  auto body = read_to_end(*download->body, saturating_add(delta.size, 1));
  if (!body) return std::unexpected(LauncherError::Io{std::move(body.error())});
  if (body->size() != delta.size || sha256_hex(*body) != delta.sha256)
    return std::unexpected(LauncherError::WrongFile{remote});
  download->body.reset();

  auto old = read_present(job.dest, present);
  if (!old) return std::unexpected(std::move(old.error()));
  return apply_into_side(job, *old, *body, remote);
}

// The delta route's memory: the present file and the delta. The new file
// goes to disk as it is made, through the applier's fixed buffer.
Result<void> try_delta(const Job& job, const proto::Delta& delta, std::uint64_t present, const PatchSource& source,
                       ProgressState& progress, DeltaBudget& budget) {
  const std::uint64_t need = saturating_add(present, delta.size);
  BudgetHold hold(budget, need);
  if (!hold.held())
    return std::unexpected(LauncherError::Io{
        io_error_with_text(std::make_error_code(std::errc::not_enough_memory), "too large to patch in memory")});
  try {
    return patch_into_side(job, delta, present, source, progress);
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        LauncherError::Io{io_error_with_text(std::make_error_code(std::errc::not_enough_memory), "out of memory")});
  }
}

// Moves the verified side file over the destination. A link standing there
// is replaced itself, as rename replaces any name: its target is never
// written or looked at.
Result<void> into_place(const Job& job) {
  if (::rename(job.side.c_str(), job.dest.c_str()) != 0) return file_error(job.dest, errno);
  return {};
}

// The patch server saying "later": a limit on its clients or a moment of
// load, never a verdict on the file.
const LauncherError::Refused* later(const LauncherError& error) {
  const auto* refused = std::get_if<LauncherError::Refused>(&error);
  if (refused == nullptr || refused->service != Service::PatchServer) return nullptr;
  return refused->status == 429 || refused->status == 503 ? refused : nullptr;
}

// A present file of this size or more that is expected to be replaced is
// hashed beside its download instead of before it: the hash of a large file
// takes as long as its download on a fast line (a second per GiB here, three
// on an older CPU), and the download is stopped when the file turns out to
// be the listed one already, as after a killed run of the same update.
constexpr std::uint64_t hash_beside_download_size = std::uint64_t{1} << 20;

// A body that ends in an error once `stop` is set, so that a download can be
// given up from another thread.
class StoppableBody final : public BodyReader {
 public:
  StoppableBody(std::unique_ptr<BodyReader> inner, const std::atomic<bool>& stop)
      : inner_(std::move(inner)), stop_(stop) {}
  std::expected<std::size_t, IoError> read(std::span<std::byte> buf) override {
    if (stop_.load(std::memory_order_relaxed))
      return std::unexpected(io_error_with_text(std::make_error_code(std::errc::operation_canceled),
                                                "not needed: the present file is the listed one"));
    return inner_->read(buf);
  }

 private:
  std::unique_ptr<BodyReader> inner_;
  const std::atomic<bool>& stop_;
};

class StoppableSource final : public PatchSource {
 public:
  StoppableSource(const PatchSource& inner, const std::atomic<bool>& stop) : inner_(inner), stop_(stop) {}
  Result<Download> download(std::string_view path, std::uint64_t offset) const override {
    auto answer = inner_.download(path, offset);
    if (answer) answer->body = std::make_unique<StoppableBody>(std::move(answer->body), stop_);
    return answer;
  }

 private:
  const PatchSource& inner_;
  const std::atomic<bool>& stop_;
};

// The present file's SHA-256, computed on a thread of its own; `stop` is set
// as soon as it is known to be `listed`.
class PresentHash {
 public:
  PresentHash(const fs::path& dest, std::uint64_t length, const std::string& listed)
      : thread_([this, &dest, length, &listed] {
          const auto digest = file_sha256(dest, length);
          if (digest && *digest == listed) stop_.store(true, std::memory_order_relaxed);
        }) {}

  const std::atomic<bool>& stop() const { return stop_; }
  // Waits for the hash; whether the present file is the listed one.
  bool is_listed() {
    thread_.join();
    return stop_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<bool> stop_{false};
  std::jthread thread_;  // last: it starts once stop_ is made, and is joined before it goes
};

Result<std::uint64_t> download_side(const Job& job, const PatchSource& source, ProgressState& progress) {
  // A `once` file is never put again while present, so it must be whole
  // before its name appears: its data is flushed before the rename, not
  // with the pass's files.
  const SideSync sync = job.put.once ? SideSync::Now : SideSync::Later;
  auto received = download_whole_file(job.side, proto::patch_file_path(job.number, job.change.path), job.put.size,
                                      job.put.sha256, source, progress, sync);
  if (!received) return std::unexpected(named_after(std::move(received.error()), job.change.path));
  return *received;
}

// The whole download into the side file, `done` then made up to the file's
// size (the download counted what it received and what a resume kept).
Result<bool> download_into_side(const Job& job, const PatchSource& source, ProgressState& progress) {
  auto received = download_side(job, source, progress);
  if (!received) return std::unexpected(std::move(received.error()));
  if (*received <= job.put.size) progress.done.fetch_add(job.put.size - *received, std::memory_order_relaxed);
  return true;
}

// The download of a file of the listed length that is likely not the listed
// one, with the present file hashed beside it. False when the present file
// is the listed one after all: it is kept, and whatever the download left
// is removed. A present file that cannot be read does not matter once the
// download has verified.
Result<bool> download_beside_hash(const Job& job, const PatchSource& source, ProgressState& progress) {
  std::optional<PresentHash> hash;
  try {
    hash.emplace(job.dest, job.put.size, job.put.sha256);
  } catch (const std::system_error&) {  // no thread to spare: hash first, as for a small file
    auto digest = file_sha256(job.dest, job.put.size);
    if (!digest) return std::unexpected(LauncherError::File{job.dest, std::move(digest.error())});
    if (*digest == job.put.sha256) {
      progress.done.fetch_add(job.put.size, std::memory_order_relaxed);
      return false;
    }
    return download_into_side(job, source, progress);
  }
  const StoppableSource stoppable(source, hash->stop());
  auto received = download_side(job, stoppable, progress);
  if (hash->is_listed()) {
    ::unlink(job.side.c_str());
    progress.done.fetch_add(job.put.size - (received ? std::min(*received, job.put.size) : 0),
                            std::memory_order_relaxed);
    return false;
  }
  if (!received) return std::unexpected(std::move(received.error()));
  if (*received <= job.put.size) progress.done.fetch_add(job.put.size - *received, std::memory_order_relaxed);
  return true;
}

Result<bool> attempt(const fs::path& root, std::uint32_t number, const proto::Change& change, const proto::Put& put,
                     const PatchSource& source, ProgressState& progress, DeltaBudget& budget, PresentFile expect) {
  const fs::path dest = root / change.path;
  const std::optional<std::uint64_t> present = present_length(dest);
  if (present && put.once) {
    progress.done.fetch_add(put.size, std::memory_order_relaxed);
    return false;
  }
  // Its digest tells something only when its length is the listed one (it
  // may be the listed file) or when a delta starts from it.
  const bool may_be_listed = present && *present == put.size;
  const bool hash_beside =
      may_be_listed && !put.delta && put.size >= hash_beside_download_size && expect == PresentFile::LikelyReplaced;
  std::optional<std::string> present_digest;
  if ((may_be_listed || (present && put.delta)) && !hash_beside) {
    auto digest = file_sha256(dest, *present);
    if (!digest) return std::unexpected(LauncherError::File{dest, std::move(digest.error())});
    if (may_be_listed && *digest == put.sha256) {
      progress.done.fetch_add(put.size, std::memory_order_relaxed);
      return false;
    }
    present_digest = std::move(*digest);
  }

  const fs::path parent = dest.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(LauncherError::File{parent, io_error_from_code(ec)});

  const fs::path side = base::with_added_extension(dest, "orvo-download");
  const Job job{dest, side, number, change, put};
  bool patched = false;
  if (put.delta && present && present_digest && *present_digest == put.delta->from) {
    if (auto r = try_delta(job, *put.delta, *present, source, progress, budget); r) {
      patched = true;
    } else if (later(r.error()) != nullptr) {
      // The whole file would be refused too: the attempt waits, and the
      // next one asks for the delta again.
      return std::unexpected(std::move(r.error()));
    } else {
      ORVO_WARN(install_target, "{}: the delta failed ({}); downloading it whole", change.path,
                describe_launcher_error(r.error()));
    }
  }
  if (patched) {
    progress.done.fetch_add(put.size, std::memory_order_relaxed);
  } else if (hash_beside) {
    auto downloaded = download_beside_hash(job, source, progress);
    if (!downloaded || !*downloaded) return downloaded;  // an error, or the present file kept
  } else {
    auto downloaded = download_into_side(job, source, progress);
    if (!downloaded) return downloaded;
  }

  if (auto placed = into_place(job); !placed) {
    // The file is not in place: take back all it added.
    progress.done.fetch_sub(put.size, std::memory_order_relaxed);
    return std::unexpected(std::move(placed.error()));
  }
  ORVO_INFO(install_target, "put {}", change.path);
  return true;
}

bool retried(const LauncherError& error) {
  return std::holds_alternative<LauncherError::Io>(error) || std::holds_alternative<LauncherError::Http>(error);
}

// A server that is restarting or briefly full refuses or resets the
// connection before it answers: the next attempt waits a moment instead of
// failing within the same second. A body that broke off resumes at once.
bool connection_failed(const LauncherError& error) {
  const auto* http = std::get_if<LauncherError::Http>(&error);
  if (http == nullptr) return false;
  if (http->failure.kind == HttpFailureKind::ConnectionFailed) return true;
  const auto& io = http->failure.io;
  return http->failure.kind == HttpFailureKind::Io && io &&
         (io->code == std::errc::connection_reset || io->code == std::errc::connection_refused);
}

LauncherError cancelled() {
  return LauncherError::Io{io_error_with_text(std::make_error_code(std::errc::operation_canceled), "cancelled")};
}

}  // namespace

Result<bool> install_file(const fs::path& root, std::uint32_t number, const proto::Change& change,
                          const PatchSource& source, ProgressState& progress, DeltaBudget& budget, Traffic& traffic,
                          PresentFile present) {
  const auto* put = std::get_if<proto::Put>(&change.action);
  if (put == nullptr) return false;  // a removal is the pass's business
  int made = 0;                      // attempts that failed, or the one that ends the file
  int refusals = 0;                  // "later"s in a row, which count as no attempt
  for (;;) {
    auto slot = traffic.enter();
    if (!slot) return std::unexpected(cancelled());
    auto r = attempt(root, number, change, *put, source, progress, budget, present);
    if (r) {
      if (*r) traffic.answered(*slot);
      return r;
    }
    if (const auto* refusal = later(r.error())) {
      const auto verdict = traffic.refused(*slot, *refusal, ++refusals, change.path);
      slot.reset();  // another file may go while this one waits
      if (!verdict.wait) {
        LauncherError::Refused lasted = *refusal;
        lasted.lasted = verdict.lasted;
        lasted.path = change.path;
        return std::unexpected(LauncherError(std::move(lasted)));
      }
      if (!traffic.pause(*verdict.wait)) return std::unexpected(cancelled());
      continue;
    }
    refusals = 0;
    if (++made >= max_file_attempts || !retried(r.error())) return r;
    const std::string text = describe_launcher_error(r.error());
    ORVO_WARN(install_target, "{}; trying again", names_its_file(r.error()) ? text : change.path + ": " + text);
    if (connection_failed(r.error())) {
      slot.reset();
      if (!traffic.pause(traffic.backoff(made + 1))) return std::unexpected(cancelled());
    }
  }
}

Result<bool> install_file(const fs::path& root, std::uint32_t number, const proto::Change& change,
                          const PatchSource& source, ProgressState& progress, DeltaBudget& budget,
                          PresentFile present) {
  Traffic traffic(1, Pacing{}, {});
  return install_file(root, number, change, source, progress, budget, traffic, present);
}

Result<bool> install_file(const fs::path& root, std::uint32_t number, const proto::Change& change,
                          const PatchSource& source, ProgressState& progress) {
  DeltaBudget budget;
  return install_file(root, number, change, source, progress, budget);
}

}  // namespace orvo::launcher
