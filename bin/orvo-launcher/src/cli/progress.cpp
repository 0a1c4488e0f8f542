#include "progress.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "orvo/app/cli/cli.h"
#include "orvo/launcher/install/install.h"
#include "orvo/log/log.h"

namespace orvo::app {
namespace {

constexpr std::uint64_t megabyte = 1'000'000;

// What a line shows, and so what makes a new one. `received` is left out: it
// grows during a delta's download while `done` stays, and would repeat the
// same line every cycle; it is there for a rate.
bool same_line(const launcher::ProgressSnapshot& a, const launcher::ProgressSnapshot& b) {
  return a.total == b.total && a.done == b.done && a.current == b.current && a.latest == b.latest;
}

// Sleeps for the period or until the stop, whichever comes first.
void wait_period(const std::stop_token& stop, std::chrono::milliseconds period) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, period, [] { return false; });
}

}  // namespace

void print_progress(const std::stop_token& stop, const SnapshotSource& source, std::chrono::milliseconds period) {
  std::optional<launcher::ProgressSnapshot> last;
  while (!stop.stop_requested()) {
    wait_period(stop, period);
    // A stop during the wait means the update has ended: its own line says
    // where it got to.
    if (stop.stop_requested()) return;
    const launcher::ProgressSnapshot now = source();
    const bool changed = !last || !same_line(*last, now);
    last = now;
    if (now.current == 0 || !changed) continue;
    ORVO_INFO(cli_target, "patch {} of {}: {} of {} MB", now.current, now.latest, now.done / megabyte,
              now.total / megabyte);
  }
}

void print_progress(const std::stop_token& stop, const launcher::ProgressState& progress,
                    std::chrono::milliseconds period) {
  print_progress(stop, SnapshotSource([&progress] { return progress.snapshot(); }), period);
}

launcher::Result<launcher::InstallReport> update_with_progress(const std::filesystem::path& folder,
                                                               const launcher::PatchSource& source,
                                                               std::chrono::milliseconds period) {
  launcher::ProgressState progress;
  std::jthread printer([&progress, period](const std::stop_token& stop) { print_progress(stop, progress, period); });
  auto report = launcher::update_client(folder, source, progress);
  printer.request_stop();
  printer.join();
  return report;
}

launcher::Result<void> run_update(const std::filesystem::path& folder, const launcher::PatchSource& source,
                                  std::chrono::milliseconds period) {
  auto report = update_with_progress(folder, source, period);
  if (!report) return std::unexpected(std::move(report.error()));
  if (report->from_version == report->to_version) {
    ORVO_INFO(cli_target, "version {}: up to date", report->to_version);
  } else {
    ORVO_INFO(cli_target, "version {} to {}: {} file(s) put, {} removed", report->from_version, report->to_version,
              report->files_put, report->files_removed);
  }
  return {};
}

}  // namespace orvo::app
