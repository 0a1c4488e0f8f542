#pragma once
// The go button's jobs (install or repair, the game's run, the account's
// standing after a kick) and the choice of the runner that starts the
// Windows client on Linux. Their handlers are the Launcher's.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/login_answers/login_answers.h"
#include "orvo/launcher/start/kick.h"
#include "orvo/launcher/start/start.h"
#include "orvo/launcher/transfer/progress.h"
#include "orvo/window/core/check.h"
#include "orvo/window/core/state.h"

namespace orvo::window {

// An install's result with the folder it ran in: the version is taken only
// when that is still the install folder.
struct InstallOutcome {
  std::filesystem::path folder;
  launcher::Result<launcher::InstallReport> result;
  // After an install that succeeded: why Play could not write the game's
  // files there (a folder its user may only read, a read-only disk).
  std::optional<launcher::LauncherError> start_refusal = std::nullopt;
};

// mode: Installing (update) or Verifying (verify and repair).
InstallOutcome install_job(const JobSetup& setup, const config::ValidConfig& config,
                           const std::filesystem::path& folder, BusyState mode,
                           const std::shared_ptr<launcher::ProgressState>& progress);
// Starts the game (Playing while a game started from the folder runs), waits
// for it to end, then looks for its kick file under the game lock.
launcher::Result<std::optional<launcher::KickReason>> launch_and_wait(const config::ValidConfig& config,
                                                                      const std::filesystem::path& folder,
                                                                      launcher::StartRequest request,
                                                                      std::optional<launcher::DisplayMode> mode);
enum class Platform : std::uint8_t { Windows, Linux };

// The launch job's result: no runner was found (nothing started; the window
// offers the Proton download), or the game ran.
struct LaunchOutcome {
  bool runner_wanted = false;
  launcher::Result<std::optional<launcher::KickReason>> result;
  std::filesystem::path folder;  // the install folder it started from
  // Read again after a start that failed: the folder may be gone since the
  // check read it (deleted, a drive unmounted). None after a run.
  std::optional<std::uint32_t> installed_version;
};
// Chooses the runner (ORVO_RUNNER words, a Proton runner beside the install,
// umu-run or wine on PATH), then launch_and_wait through it.
LaunchOutcome launch_job(Platform platform, const std::vector<std::string>& env_words,
                         const config::ValidConfig& config, const std::filesystem::path& folder,
                         launcher::StartRequest request, std::optional<launcher::DisplayMode> mode);
launcher::Result<launcher::Standing> standing_job(const JobSetup& setup, const config::ValidConfig& config,
                                                  const std::string& token);

struct RunnerLookups {
  std::optional<std::filesystem::path> found_proton;  // find_proton of the Proton folder
  std::filesystem::path proton_folder;                // where a Proton runner is unpacked
  bool umu_run = false;                               // on the PATH
  bool wine = false;
};

struct RunnerChoice {
  std::vector<std::string> runner;  // empty: Orvo.exe itself
  std::vector<std::pair<std::string, std::string>> environment;
  friend bool operator==(const RunnerChoice&, const RunnerChoice&) = default;
};

// Windows: the client itself. Linux, in order: the ORVO_RUNNER words, a
// Proton runner beside the install, umu-run, wine; none: a runner is wanted.
std::optional<RunnerChoice> choose_runner(Platform platform, const std::vector<std::string>& env_words,
                                          const RunnerLookups& lookups);

// An executable regular file of that name in a folder of PATH.
bool on_path(std::string_view program);

// What choose_runner needs of this machine (nothing on Windows or with words).
RunnerLookups look_for_runners(Platform platform, const std::vector<std::string>& env_words,
                               const std::filesystem::path& install_folder);

}  // namespace orvo::window
