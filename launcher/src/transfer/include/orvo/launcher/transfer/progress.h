#pragma once
// The counters one running install, update, repair, self-update or runner
// download shares with whatever shows its progress, and the report of an
// update or repair.

#include <atomic>
#include <cstdint>

namespace orvo::launcher {

// A plain copy of the five ProgressState cells.
struct ProgressSnapshot {
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint32_t current = 0;
  std::uint32_t latest = 0;
  std::uint64_t received = 0;

  friend bool operator==(const ProgressSnapshot&, const ProgressSnapshot&) = default;
};

// Created zeroed per run, shared as std::shared_ptr<ProgressState> between
// the run and its displays, never reset. Functions that update it take
// ProgressState&. No lock anywhere: `done` moves only by fetch_add/fetch_sub
// (several workers add to it at once), `received` only by fetch_add, the
// other three only by store. Relaxed order throughout; the values are for
// display only.
struct ProgressState {
  std::atomic<std::uint64_t> total{0};    // bytes the run expects to handle
  std::atomic<std::uint64_t> done{0};     // bytes handled so far
  std::atomic<std::uint32_t> current{0};  // the patch being applied (repair: the latest)
  std::atomic<std::uint32_t> latest{0};   // the realm's latest patch
  // Body bytes read from a server in this run, never taken back: what a
  // download rate is measured on. `done` also counts bytes that did not
  // come over the network (a resume's kept prefix, a file already in place,
  // a patched file's new bytes).
  std::atomic<std::uint64_t> received{0};

  // Loads the five cells one after another, so a snapshot may combine values
  // from different moments.
  ProgressSnapshot snapshot() const {
    return {total.load(std::memory_order_relaxed), done.load(std::memory_order_relaxed),
            current.load(std::memory_order_relaxed), latest.load(std::memory_order_relaxed),
            received.load(std::memory_order_relaxed)};
  }
};

// What an update or a verify-and-repair did.
struct InstallReport {
  std::uint64_t files_put = 0;      // files written (skipped files do not count)
  std::uint64_t files_removed = 0;  // files deleted
  std::uint32_t from_version = 0;   // the install's version before the run
  std::uint32_t to_version = 0;     // the version written (nothing to do: the version found)

  friend bool operator==(const InstallReport&, const InstallReport&) = default;
};

}  // namespace orvo::launcher
