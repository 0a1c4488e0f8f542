// The go button's jobs (worker threads) and their handlers (UI thread).

#include "play_jobs.h"

#include "account_jobs.h"
#include "log_targets.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "orvo/launcher/account/operations.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/install/install.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/launcher/proton/proton.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/log/log.h"
#include "orvo/window/core/launcher.h"

namespace orvo::window {
namespace {

using launcher::Result;

}  // namespace

InstallOutcome install_job(const JobSetup& setup, const config::ValidConfig& config,
                           const std::filesystem::path& folder, BusyState mode,
                           const std::shared_ptr<launcher::ProgressState>& progress) {
  auto client = make_login_client(setup, config);
  if (!client) return {folder, std::unexpected(std::move(client.error()))};
  InstallOutcome outcome{folder, mode == BusyState::Verifying ? launcher::verify_and_repair(folder, *client, *progress)
                                                              : launcher::update_client(folder, *client, *progress)};
  // An install at the realm's version needs no write, so one its user may
  // only read is up to date; Home says at once what Play would refuse.
  if (outcome.result) {
    if (auto writable = launcher::check_start_writable(folder); !writable)
      outcome.start_refusal = std::move(writable.error());
  }
  return outcome;
}

Result<std::optional<launcher::KickReason>> launch_and_wait(const config::ValidConfig& config,
                                                            const std::filesystem::path& folder,
                                                            launcher::StartRequest request,
                                                            std::optional<launcher::DisplayMode> mode) {
  // The start takes the folder's game lock and clears an old kick file; the
  // lock is held until this game's file was looked for, so that no other
  // launcher of the folder reads it first, nor starts a game whose file
  // this look would take.
  auto game = launcher::start_game(folder, config, std::move(request), mode);
  if (!game) return std::unexpected(std::move(game.error()));
  auto exit_code = game->wait();
  if (!exit_code) return std::unexpected(launcher::LauncherError::Game{std::move(exit_code.error())});
  return launcher::wait_for_kick_file(game->lock(), *exit_code == 0);
}

LaunchOutcome launch_job(Platform platform, const std::vector<std::string>& env_words,
                         const config::ValidConfig& config, const std::filesystem::path& folder,
                         launcher::StartRequest request, std::optional<launcher::DisplayMode> mode) {
  auto runner = choose_runner(platform, env_words, look_for_runners(platform, env_words, folder));
  if (!runner) return {.runner_wanted = true, .result = std::nullopt, .folder = folder, .installed_version = {}};
  if (runner->runner.size() == 2 && runner->runner[1] == "run") {
    std::error_code ignored;
    std::filesystem::create_directories(launcher::proton_folder(folder) / "prefix", ignored);
  }
  request.runner = std::move(runner->runner);
  request.environment = std::move(runner->environment);
  LaunchOutcome outcome{.runner_wanted = false,
                        .result = launch_and_wait(config, folder, std::move(request), mode),
                        .folder = folder,
                        .installed_version = {}};
  if (!outcome.result) outcome.installed_version = launcher::read_installed_version(folder);
  return outcome;
}

Result<launcher::Standing> standing_job(const JobSetup& setup, const config::ValidConfig& config,
                                        const std::string& token) {
  auto client = make_login_client(setup, config);
  if (!client) return std::unexpected(std::move(client.error()));
  return launcher::fetch_standing(*client, token);
}

void Launcher::on_installed(std::string_view job_name, InstallOutcome outcome) {
  LauncherState& state = state_;
  state.busy = BusyState::Idle;
  if (outcome.result) {
    // A folder chosen meanwhile keeps its own version: the result speaks
    // only for the folder it ran in.
    if (launcher::same_path(outcome.folder, install_folder())) {
      state.installed_version = outcome.result->to_version;
      state.start_refusal.reset();
      if (outcome.start_refusal) {
        state.start_refusal = launcher::friendly_message_at(*outcome.start_refusal, unix_now());
        set_message(MessageKind::Failure, *state.start_refusal);
      } else {
        set_message(MessageKind::Plain, fmt::format("Version {}: ready to play.", outcome.result->to_version));
      }
    } else {
      set_message(MessageKind::Plain, fmt::format("Version {} is installed in {}.", outcome.result->to_version,
                                                  launcher::path_text(outcome.folder)));
    }
  } else {
    std::string sentence = report_job_error(outcome.result.error(), job_name);
    // Another launcher is installing there: the checks, made soon, look
    // whether it still does, and once it is done read what the folder holds,
    // so the go button offers what the folder needs then.
    if (std::holds_alternative<launcher::LauncherError::Locked>(outcome.result.error())) {
      fail_while_locked(std::move(sentence));
    } else {
      set_message(MessageKind::Failure, std::move(sentence));
    }
  }
  request_redraw();
}

void Launcher::on_game_exited(std::string_view job_name, LaunchOutcome outcome) {
  LauncherState& state = state_;
  state.busy = BusyState::Idle;
  if (outcome.runner_wanted) {
    // Nothing here runs a Windows program: offer the Proton download.
    clear_message();
    state.proton_prompt = true;
    return request_redraw();
  }
  auto& result = outcome.result;
  if (!result) {
    // So the go button offers what the folder needs now, not Play again.
    if (outcome.installed_version && launcher::same_path(outcome.folder, install_folder())) {
      state.installed_version = *outcome.installed_version;
    }
    set_message(MessageKind::Failure, report_job_error(result.error(), job_name));
    return request_redraw();
  }
  clear_message();
  // The game started, so its files could be written after all.
  if (launcher::same_path(outcome.folder, install_folder())) state.start_refusal.reset();
  if (const auto reason = *result) {
    ORVO_INFO(launcher_target, "the game sent its player off: {}", launcher::kick_reason_name(*reason));
    state.notice = KickNotice{*reason, std::nullopt};
    if (state.session && state.config) {
      run_job(
          slot(SlotId::Standing), "standing",
          [setup = options_.jobs, config = *state.config, token = state.session->session.token] {
            return standing_job(setup, config, token);
          },
          &Launcher::on_standing);
    }
  }
  request_redraw();
}

void Launcher::on_standing(std::string_view, Result<launcher::Standing> result) {
  LauncherState& state = state_;
  if (!result) {
    ORVO_WARN(launcher_target, "the account's standing: {}", launcher::describe_launcher_error(result.error()));
  } else if (state.notice) {
    state.notice->standing = *result;
  }
  request_redraw();
}

void Launcher::on_proton_ready(std::string_view job_name, Result<std::filesystem::path> result) {
  state_.busy = BusyState::Idle;
  if (result) {
    set_message(MessageKind::Plain, "Proton is ready.");
    // A folder typed during the download settles as a press would settle it.
    if (settle_install_location()) play();
  } else {
    set_message(MessageKind::Failure, report_job_error(result.error(), job_name));
  }
  request_redraw();
}

std::optional<RunnerChoice> choose_runner(Platform platform, const std::vector<std::string>& env_words,
                                          const RunnerLookups& lookups) {
  if (platform == Platform::Windows) return RunnerChoice{};
  if (!env_words.empty()) return RunnerChoice{env_words, {}};
  if (lookups.found_proton) {
    return RunnerChoice{{launcher::path_text(*lookups.found_proton / "proton"), "run"},
                        {{"STEAM_COMPAT_DATA_PATH", launcher::path_text(lookups.proton_folder / "prefix")},
                         {"STEAM_COMPAT_CLIENT_INSTALL_PATH", launcher::path_text(lookups.proton_folder)}}};
  }
  if (lookups.umu_run) return RunnerChoice{{"umu-run"}, {}};
  if (lookups.wine) return RunnerChoice{{"wine"}, {}};
  return std::nullopt;
}

RunnerLookups look_for_runners(Platform platform, const std::vector<std::string>& env_words,
                               const std::filesystem::path& install_folder) {
  RunnerLookups lookups;
  if (platform == Platform::Windows || !env_words.empty()) return lookups;
  lookups.proton_folder = launcher::proton_folder(install_folder);
  lookups.found_proton = launcher::find_proton(lookups.proton_folder);
  if (lookups.found_proton) return lookups;
  lookups.umu_run = on_path("umu-run");
  lookups.wine = !lookups.umu_run && on_path("wine");
  return lookups;
}

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string_view folders = path;
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t colon = std::min(folders.find(':', start), folders.size());
    const std::string_view folder = folders.substr(start, colon - start);
    if (!folder.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / program;
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return true;
    }
    start = colon + 1;
  }
  return false;
}

std::vector<std::string> split_runner_words(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace orvo::window
