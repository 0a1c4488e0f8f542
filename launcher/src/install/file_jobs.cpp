#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "orvo/launcher/install/file_jobs.h"

namespace orvo::launcher {

namespace {

std::uint64_t half_physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::uint64_t{1} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2;
}

}  // namespace

struct DeltaBudget::State {
  std::mutex mutex;
  std::condition_variable freed;
  std::uint64_t used = 0;
};

DeltaBudget::DeltaBudget() : DeltaBudget(half_physical_memory()) {}
DeltaBudget::DeltaBudget(std::uint64_t bytes) : capacity_(bytes), state_(std::make_unique<State>()) {}
DeltaBudget::~DeltaBudget() = default;

bool DeltaBudget::acquire(std::uint64_t n) {
  if (n > capacity_) return false;
  std::unique_lock lock(state_->mutex);
  state_->freed.wait(lock, [&] { return capacity_ - state_->used >= n; });
  state_->used += n;
  return true;
}

void DeltaBudget::release(std::uint64_t n) {
  {
    std::lock_guard lock(state_->mutex);
    state_->used -= n;
  }
  state_->freed.notify_all();
}

namespace {

LauncherError io_text(std::errc code, std::string text) {
  return LauncherError::Io{io_error_with_text(std::make_error_code(code), std::move(text))};
}

// What the workers of one pass share. Each part has its own lock; no lock is
// held while another is taken, nor during a file's work.
class Pass {
 public:
  Pass(const std::filesystem::path& root, std::vector<FileJob> jobs, const PatchSource& source, ProgressState& progress,
       const detail::FileJobHooks& hooks)
      : root_(root),
        jobs_(std::move(jobs)),
        source_(source),
        progress_(progress),
        hooks_(hooks),
        budget_(hooks.delta_budget != 0 ? hooks.delta_budget : half_physical_memory()) {}

  // One worker's loop. No exception leaves it: one that would leave a thread
  // ends the process.
  void work() noexcept {
    while (!failed()) {
      const FileJob* job = take();
      if (job == nullptr) return;
      Result<bool> r = run_one(*job);
      if (!r) {
        store(std::move(r.error()));
        continue;
      }
      if (*r) add_one();
    }
  }

  Result<std::uint64_t> result() {
    if (error_) return std::unexpected(std::move(*error_));
    return count_;
  }

  std::size_t size() const { return jobs_.size(); }

  // Cuts the list into `count` runs of consecutive files, handed out one
  // from each run in turn (one run: list order). The files handled at once
  // then lie far apart in the list, so mostly in different folders: a file's
  // create and its rename each hold its folder's lock, and workers that all
  // put files into one folder spent more time queueing for that lock than
  // downloading.
  void spread(std::size_t count) {
    const std::size_t n = jobs_.size();
    count = std::clamp<std::size_t>(count, 1, std::max<std::size_t>(n, 1));
    runs_.clear();
    for (std::size_t run = 0, begin = 0; run < count; ++run) {
      const std::size_t end = begin + n / count + (run < n % count ? 1 : 0);
      runs_.push_back(Run{begin, end});
      begin = end;
    }
    turn_ = 0;
  }

 private:
  Result<bool> run_one(const FileJob& job) noexcept {
    try {
      return install_file(root_, job.number, job.change, source_, progress_, budget_, job.present);
    } catch (const std::bad_alloc&) {
      return std::unexpected(io_text(std::errc::not_enough_memory, "out of memory"));
    } catch (const std::exception& e) {
      try {
        return std::unexpected(io_text(std::errc::io_error, e.what()));
      } catch (...) {
        return std::unexpected(LauncherError::Io{});
      }
    } catch (...) {
      return std::unexpected(LauncherError::Io{});
    }
  }

  bool failed() {
    std::lock_guard lock(error_mutex_);
    return error_.has_value();
  }

  const FileJob* take() {
    std::lock_guard lock(queue_mutex_);
    for (std::size_t k = 0; k < runs_.size(); ++k) {
      Run& run = runs_[(turn_ + k) % runs_.size()];
      if (run.next == run.end) continue;
      turn_ = (turn_ + k + 1) % runs_.size();
      return &jobs_[run.next++];
    }
    return nullptr;
  }

  void store(LauncherError error) {
    {
      std::lock_guard lock(error_mutex_);
      if (error_) return;  // a later failure is dropped
      error_.emplace(std::move(error));
    }
    if (hooks_.on_error_stored) {
      try {
        hooks_.on_error_stored();
      } catch (...) {  // NOLINT(bugprone-empty-catch): a test's hook must not end the worker
      }
    }
  }

  void add_one() {
    std::lock_guard lock(count_mutex_);
    ++count_;
  }

  const std::filesystem::path& root_;
  const std::vector<FileJob> jobs_;
  const PatchSource& source_;
  ProgressState& progress_;
  const detail::FileJobHooks& hooks_;
  DeltaBudget budget_;

  struct Run {
    std::size_t next;
    std::size_t end;
  };
  std::mutex queue_mutex_;
  std::vector<Run> runs_{Run{0, jobs_.size()}};
  std::size_t turn_ = 0;
  std::mutex error_mutex_;
  std::optional<LauncherError> error_;
  std::mutex count_mutex_;
  std::uint64_t count_ = 0;
};

}  // namespace

namespace detail {

Result<std::uint64_t> run_file_jobs(const std::filesystem::path& root, std::vector<FileJob> jobs,
                                    const PatchSource& source, ProgressState& progress, const FileJobHooks& hooks) {
  if (jobs.empty()) return 0;
  Pass pass(root, std::move(jobs), source, progress, hooks);
  const std::size_t wanted = hooks.workers != 0 ? hooks.workers : max_file_workers;
  const std::size_t n = std::min(pass.size(), wanted);
  pass.spread(n);
  std::vector<std::jthread> workers;
  workers.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    try {
      if (hooks.before_thread_start) hooks.before_thread_start(static_cast<unsigned>(i));
      workers.emplace_back([&pass] { pass.work(); });
    } catch (const std::system_error&) {
      break;  // go on with the workers already started
    }
  }
  if (workers.empty()) pass.work();
  workers.clear();  // joins
  return pass.result();
}

}  // namespace detail

Result<std::uint64_t> run_file_jobs(const std::filesystem::path& root, std::vector<FileJob> jobs,
                                    const PatchSource& source, ProgressState& progress) {
  return detail::run_file_jobs(root, std::move(jobs), source, progress, detail::FileJobHooks{});
}

}  // namespace orvo::launcher
