#pragma once
// The update of an install with its progress printed as log lines.

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>

#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/patch_source/patch_source.h"
#include "orvo/launcher/transfer/progress.h"

namespace orvo::app {

using SnapshotSource = std::function<launcher::ProgressSnapshot()>;

// Until a stop is requested: wait one period (a stop ends the wait, and the
// printer, at once), take a snapshot and print INFO "patch {} of {}: {} of {} MB" (whole
// decimal megabytes) when a patch is being applied and the four values
// (total, done, current, latest) differ from the last snapshot; `received`
// alone changing prints nothing. The stop is looked at before each period.
void print_progress(const std::stop_token& stop, const SnapshotSource& source, std::chrono::milliseconds period);
void print_progress(const std::stop_token& stop, const launcher::ProgressState& progress,
                    std::chrono::milliseconds period);

// update_client with a fresh ProgressState, printed by a thread of its own
// for as long as the update runs.
launcher::Result<launcher::InstallReport> update_with_progress(const std::filesystem::path& folder,
                                                               const launcher::PatchSource& source,
                                                               std::chrono::milliseconds period);

// update_with_progress, then INFO "version {}: up to date" or
// "version {} to {}: {} file(s) put, {} removed".
launcher::Result<void> run_update(const std::filesystem::path& folder, const launcher::PatchSource& source,
                                  std::chrono::milliseconds period);

}  // namespace orvo::app
