#include "log_targets.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "orvo/launcher/install/file_jobs.h"
#include "orvo/log/log.h"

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

using std::chrono::milliseconds;

// Above the limit that was refused last, one more slot only after this many
// answers per slot: a server that allows two at once is asked for a third
// once in 64 files, not every few.
constexpr unsigned probe_answers_per_slot = 32;

std::string_view later_words(std::uint16_t status) {
  return status == 429 ? "429 (Too Many Requests)" : "503 (Service Unavailable)";
}

}  // namespace

Traffic::Slot::~Slot() {
  if (traffic_ != nullptr) traffic_->leave();
}

Traffic::Traffic(unsigned most, Pacing pacing, std::stop_token stop)
    : most_(std::max(most, 1U)),
      pacing_(std::move(pacing)),
      stop_(std::move(stop)),
      limit_(most_),
      ceiling_(most_ + 1),
      random_(std::random_device{}()) {}

std::optional<Traffic::Slot> Traffic::enter() {
  std::unique_lock lock(mutex_);
  if (!changed_.wait(lock, stop_, [&] { return busy_ < limit_; }) || stop_.stop_requested()) return std::nullopt;
  ++busy_;
  return Slot(this, round_);
}

void Traffic::leave() {
  {
    std::lock_guard lock(mutex_);
    --busy_;
  }
  changed_.notify_all();
}

void Traffic::answered(const Slot& /*slot*/) {
  {
    std::lock_guard lock(mutex_);
    refusing_since_.reset();
    if (limit_ >= most_) return;
    ++good_;
    const unsigned needed = limit_ + 1 < ceiling_ ? limit_ : probe_answers_per_slot * limit_;
    if (good_ < needed) return;
    ++limit_;
    good_ = 0;
  }
  changed_.notify_all();
}

Traffic::Verdict Traffic::refused(const Slot& slot, const LauncherError::Refused& refusal, int refusals,
                                  std::string_view path) {
  const auto now = std::chrono::steady_clock::now();
  unsigned cut_to = 0;
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (!refusing_since_) {
      refusing_since_ = now;
    } else if (now - *refusing_since_ >= pacing_.give_up_after) {
      const auto lasted = std::chrono::ceil<std::chrono::seconds>(now - *refusing_since_);
      return Verdict{std::nullopt, std::max(lasted, std::chrono::seconds(1))};
    }
    // The answers of one round of requests are one "later": the requests
    // sent before the cut must not cut again.
    if (slot.round_ == round_) {
      ceiling_ = limit_;
      limit_ = std::max(limit_ / 2, 1U);
      good_ = 0;
      ++round_;
      cut_to = limit_;
    }
    first = !std::exchange(said_, true);
  }
  if (first)
    ORVO_INFO(install_target, "the patch server asked to slow down (it answered {} for {}); fewer downloads at once",
              later_words(refusal.status), path);
  if (cut_to != 0) ORVO_DEBUG(install_target, "{} downloads at once", cut_to);

  milliseconds wait{};
  if (refusal.retry_after) {
    const auto asked = std::chrono::duration_cast<milliseconds>(*refusal.retry_after);
    std::lock_guard lock(mutex_);
    // A little more than asked, so that the files it held back do not all
    // come back in the same instant.
    const auto spread = std::uniform_int_distribution<milliseconds::rep>(0, pacing_.first_pause.count() / 4)(random_);
    wait = std::min(asked, pacing_.longest_retry_after) + milliseconds(spread);
  } else {
    const int doublings = std::clamp(refusals - 1, 0, 16);
    wait = jittered(std::min(pacing_.first_pause * (1 << doublings), pacing_.longest_pause));
  }
  ORVO_DEBUG(install_target, "{}: the patch server answered {}; asking again in {} ms", path, refusal.status,
             wait.count());
  return Verdict{wait, {}};
}

milliseconds Traffic::backoff(int n) {
  const int doublings = std::clamp(n - 2, 0, 16);
  return jittered(std::min(pacing_.first_pause * (1 << doublings), pacing_.longest_pause));
}

milliseconds Traffic::jittered(milliseconds d) {
  std::lock_guard lock(mutex_);
  // 0.8 to 1.2 times d: workers that failed together do not ask together again.
  const auto fifth = d.count() / 5;
  return d + milliseconds(std::uniform_int_distribution<milliseconds::rep>(-fifth, fifth)(random_));
}

bool Traffic::pause(milliseconds d) {
  if (pacing_.on_pause) pacing_.on_pause(d);
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, stop_, d, [] { return false; });
  return !stop_.stop_requested();
}

unsigned Traffic::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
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
       const detail::FileJobHooks& hooks, unsigned workers)
      : root_(root),
        jobs_(std::move(jobs)),
        source_(source),
        progress_(progress),
        hooks_(hooks),
        budget_(hooks.delta_budget != 0 ? hooks.delta_budget : half_physical_memory()),
        outer_stop_(hooks.stop, [this] { stop_.request_stop(); }),
        traffic_(workers, hooks.pacing, stop_.get_token()) {}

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
    if (stop_.stop_requested()) return std::unexpected(io_text(std::errc::operation_canceled, "cancelled"));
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
      return install_file(root_, job.number, job.change, source_, progress_, budget_, traffic_, job.present);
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
    if (stop_.stop_requested()) return true;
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
      // A stop from outside ends the pass as cancelled, not as the failure
      // of a file that it cut short.
      if (!stop_.stop_requested()) error_.emplace(std::move(error));
    }
    stop_.request_stop();  // wakes the workers that wait for a slot or a pause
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
  std::stop_source stop_;
  std::stop_callback<std::function<void()>> outer_stop_;
  Traffic traffic_;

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
  const std::size_t wanted = hooks.workers != 0 ? hooks.workers : max_file_workers;
  const std::size_t n = std::min(jobs.size(), wanted);
  Pass pass(root, std::move(jobs), source, progress, hooks, static_cast<unsigned>(n));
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
                                    const PatchSource& source, ProgressState& progress, std::stop_token stop) {
  detail::FileJobHooks hooks;
  hooks.stop = std::move(stop);
  return detail::run_file_jobs(root, std::move(jobs), source, progress, hooks);
}

}  // namespace orvo::launcher
