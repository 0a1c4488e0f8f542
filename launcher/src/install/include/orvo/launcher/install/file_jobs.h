#pragma once
// The per-file stage of an install pass: bringing one file to the size and
// SHA-256 its list names, and running a pass's files on up to eight workers
// at the pace the patch server allows.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/patch_source/patch_source.h"
#include "orvo/launcher/transfer/lists.h"
#include "orvo/launcher/transfer/progress.h"
#include "orvo/proto/patch_records.h"

namespace orvo::launcher {

// Eight files at once, as many as a browser or curl --parallel keeps in
// flight: a game's tree is mostly small files, whose time is the round trip
// to the server, and at four a tree of 16 KiB files took a third longer than
// curl with eight.
inline constexpr unsigned max_file_workers = 8;
inline constexpr int max_file_attempts = 3;

// Bytes that a pass's delta route may hold in memory at once (present file
// and delta of every delta under way; the new file goes to disk as it is
// made). Jobs wait for room; a job that needs more than the whole budget
// downloads its file whole.
class DeltaBudget {
 public:
  // Half the physical memory.
  DeltaBudget();
  explicit DeltaBudget(std::uint64_t bytes);
  DeltaBudget(const DeltaBudget&) = delete;
  DeltaBudget& operator=(const DeltaBudget&) = delete;
  ~DeltaBudget();

  std::uint64_t capacity() const { return capacity_; }
  // False at once when n exceeds the capacity; otherwise waits until n bytes
  // are free, takes them and gives true.
  bool acquire(std::uint64_t n);
  void release(std::uint64_t n);

 private:
  struct State;
  std::uint64_t capacity_ = 0;
  std::unique_ptr<State> state_;
};

// How long a pass waits when the patch server says "later" (a 429 or 503
// for a file) or a connection fails for a moment. Only tests change them.
struct Pacing {
  // The growing pause, with some jitter: about 1, 2, 4 s, then 4 s again.
  std::chrono::milliseconds first_pause{1000};
  std::chrono::milliseconds longest_pause{4000};
  // A Retry-After is waited out, up to this.
  std::chrono::milliseconds longest_retry_after{60'000};
  // A server that has refused every file this long ends the pass.
  std::chrono::milliseconds give_up_after{120'000};
  // Called with each pause before it is waited (tests record them).
  std::function<void(std::chrono::milliseconds)> on_pause;
};

// The downloads one pass runs at once, and its pauses. Every file's attempt
// takes a slot; a server that says "later" halves the slots at once (down to
// one, one cut per round of requests), answers that are the file raise them
// again one by one: quickly back to below the count that was refused, then
// only after many more answers, so that a server that allows two at once is
// asked for a third only now and then. Waits wake when the pass stops.
class Traffic {
 public:
  class Slot {
   public:
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot(Slot&& other) noexcept : traffic_(std::exchange(other.traffic_, nullptr)), round_(other.round_) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    friend class Traffic;
    Slot(Traffic* traffic, std::uint64_t round) : traffic_(traffic), round_(round) {}
    Traffic* traffic_;
    std::uint64_t round_;
  };

  // What a refusal means: wait this long and go on, or (no wait) give up
  // with the refusal that lasted.
  struct Verdict {
    std::optional<std::chrono::milliseconds> wait;
    std::chrono::seconds lasted{0};
  };

  Traffic(unsigned most, Pacing pacing, std::stop_token stop);
  Traffic(const Traffic&) = delete;
  Traffic& operator=(const Traffic&) = delete;

  // Waits for a free slot; none when the pass stopped meanwhile.
  std::optional<Slot> enter();
  // The attempt in `slot` got an answer that was the file.
  void answered(const Slot& slot);
  // The attempt in `slot` was refused with "later" (the file's `refusals`th
  // in a row): how long this file waits.
  Verdict refused(const Slot& slot, const LauncherError::Refused& refusal, int refusals, std::string_view path);
  // The growing pause before a file's `n`th attempt after a connection that
  // failed (n from 2).
  std::chrono::milliseconds backoff(int n);
  // Waits `d` or until the pass stops; false when it stopped.
  bool pause(std::chrono::milliseconds d);
  bool stopped() const { return stop_.stop_requested(); }
  // The slots now allowed.
  unsigned limit() const;

 private:
  void leave();
  std::chrono::milliseconds jittered(std::chrono::milliseconds d);

  const unsigned most_;
  const Pacing pacing_;
  const std::stop_token stop_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  unsigned limit_;
  unsigned busy_ = 0;
  // The limit that was refused last: rising to it again waits longer.
  unsigned ceiling_;
  unsigned good_ = 0;  // answers since the limit last moved
  std::uint64_t round_ = 0;
  std::optional<std::chrono::steady_clock::time_point> refusing_since_;
  bool said_ = false;
  std::minstd_rand random_;
};

// Brings root/change.path to the change's Put (size, sha256): leaves a file
// that matches (or any present `once` file), patches a present file whose
// digest is the delta's `from`, or downloads it whole into
// base::with_added_extension(dest, "orvo-download"), then renames the verified side
// file over the destination. The present file is read and hashed only when
// its length is the listed one or a delta starts from it; a file of 1 MiB
// or more that `present` expects replaced is hashed while its download
// runs, which stops when the file turns out to be the listed one. An
// ordinary file's data is not synced here (SideSync::Later): the passes
// make all the files they put durable together before they record them; a
// `once` file's is synced before its rename, since no later pass puts a
// present one again. Up to three attempts for Io and Http failures.
// True when the file was written. `done` grows by exactly `size` on success
// and is back where it was on failure.
Result<bool> install_file(const std::filesystem::path& root, std::uint32_t number, const proto::Change& change,
                          const PatchSource& source, ProgressState& progress);
// The same with the pass's delta budget.
Result<bool> install_file(const std::filesystem::path& root, std::uint32_t number, const proto::Change& change,
                          const PatchSource& source, ProgressState& progress, DeltaBudget& budget,
                          PresentFile present = PresentFile::LikelyListed);
// The same with the pass's delta budget and traffic: each attempt holds a
// slot of it; a 429 or 503 is waited out and does not count as an attempt
// (until the server has refused every file for two minutes: then Refused
// with `lasted`); a connection refused or reset is tried again after a short
// growing pause. A pass that stops ends the file with Io "cancelled".
Result<bool> install_file(const std::filesystem::path& root, std::uint32_t number, const proto::Change& change,
                          const PatchSource& source, ProgressState& progress, DeltaBudget& budget, Traffic& traffic,
                          PresentFile present = PresentFile::LikelyListed);

// Runs install_file for every job on min(n, max_file_workers) worker threads
// (none for an empty list), which take the jobs one from each of as many runs
// of the list, in turn. After the first failure no new job is
// taken; that failure is returned and the count dropped. Otherwise the count
// of files written.
// A stop through `stop` (or the first failure) wakes every wait of the pass;
// a stopped pass without a failure of its own ends with Io "cancelled".
Result<std::uint64_t> run_file_jobs(const std::filesystem::path& root, std::vector<FileJob> jobs,
                                    const PatchSource& source, ProgressState& progress, std::stop_token stop = {});

namespace detail {
// For tests: what run_file_jobs takes from outside, all of it replaceable.
struct FileJobHooks {
  // Called (outside every lock) right after the first error was stored.
  std::function<void()> on_error_stored;
  // Called before each worker thread is started (index from 0); a
  // std::system_error thrown here counts as a thread that cannot be started.
  std::function<void(unsigned)> before_thread_start;
  // Worker threads to try to start; 0 means min(n, max_file_workers).
  unsigned workers = 0;
  // The delta budget's size; 0 means half the physical memory.
  std::uint64_t delta_budget = 0;
  Pacing pacing = {};
  std::stop_token stop = {};
};
Result<std::uint64_t> run_file_jobs(const std::filesystem::path& root, std::vector<FileJob> jobs,
                                    const PatchSource& source, ProgressState& progress, const FileJobHooks& hooks);
}  // namespace detail

}  // namespace orvo::launcher
