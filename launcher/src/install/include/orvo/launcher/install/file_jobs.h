#pragma once
// The per-file stage of an install pass: bringing one file to the size and
// SHA-256 its list names, and running a pass's files on up to eight workers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// Runs install_file for every job on min(n, max_file_workers) worker threads
// (none for an empty list), which take the jobs one from each of as many runs
// of the list, in turn. After the first failure no new job is
// taken; that failure is returned and the count dropped. Otherwise the count
// of files written.
Result<std::uint64_t> run_file_jobs(const std::filesystem::path& root, std::vector<FileJob> jobs,
                                    const PatchSource& source, ProgressState& progress);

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
};
Result<std::uint64_t> run_file_jobs(const std::filesystem::path& root, std::vector<FileJob> jobs,
                                    const PatchSource& source, ProgressState& progress, const FileJobHooks& hooks);
}  // namespace detail

}  // namespace orvo::launcher
