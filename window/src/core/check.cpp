// The periodic check on the UI thread: starting it and applying its result.

#include <fmt/format.h>

#include "orvo/launcher/start/self_update.h"
#include "orvo/window/launcher.h"

namespace orvo::window {
namespace {

constexpr std::chrono::seconds recheck_when_well{600};
constexpr std::chrono::seconds recheck_after_error{15};
constexpr std::string_view new_launcher_text = "A new launcher is ready: restart to use it.";

}  // namespace

void Launcher::check_now(CheckStart start) {
  CheckRequest request{install_folder(), state_.config, options_.jobs};
  // A due check leaves the line alone: a failure shown there stays readable.
  if (start == CheckStart::Asked) clear_message();
  state_.busy = BusyState::Checking;
  check_start_ = start;
  held_check_.reset();
  auto body = options_.check_body ? options_.check_body : std::function<CheckResult(const CheckRequest&)>(check_job);
  auto job = [body = std::move(body), request = std::move(request)] { return body(request); };
  held_check_ =
      start_job(&slot(SlotId::Operation), "check",
                wrap_job("check", std::move(job), [](Launcher& launcher, std::string_view, CheckResult result) {
                  launcher.on_checked(std::move(result));
                }));
  request_redraw();
}

CheckSummary Launcher::summarize_check(std::optional<launcher::LauncherError> realm_settings_error,
                                       CheckOutcome outcome) const {
  CheckSummary summary;
  if (auto* failed = std::get_if<CheckFailed>(&outcome)) {
    summary.list_text = report_job_error(failed->error, "check");
  } else {
    auto& done = std::get<CheckDone>(outcome);
    if (done.realm_list) {
      summary.rows = std::move(*done.realm_list);
    } else {
      summary.list_text = report_job_error(done.realm_list.error(), "realm list");
    }
    if (done.versions) {
      summary.versions = std::move(*done.versions);
    } else {
      summary.versions_text = report_job_error(done.versions.error(), "versions");
    }
  }
  if (realm_settings_error) {
    // Only logged: a check that carries it worked with a held or saved
    // configuration, so the failed refresh is the login status's to tell
    // (a check without any configuration fails with that error itself).
    report_job_error(*realm_settings_error, "realm settings");
  }
  return summary;
}

void Launcher::on_checked(CheckResult result) {
  held_check_.reset();
  LauncherState& state = state_;
  state.busy = BusyState::Idle;
  if (result.config) state.config = std::move(result.config);
  if (result.new_launcher) state.new_launcher = std::move(result.new_launcher);
  // A folder picked while the check ran is not the folder it read.
  if (launcher::same_path(result.folder, install_folder())) state.installed_version = result.installed_version;
  state.login_status = std::move(result.login_status);
  state.realm_manager_status = std::move(result.realm_manager_status);

  CheckSummary summary = summarize_check(std::move(result.realm_settings_error), std::move(result.outcome));
  if (summary.rows) {
    state.realm_rows = std::move(*summary.rows);
    state.realms_loaded = true;
  }
  if (summary.versions) state.versions = std::move(summary.versions);
  state.realm_list_error = std::move(summary.list_text);
  state.versions_error = std::move(summary.versions_text);
  const bool well = !state.realm_list_error && !state.versions_error;
  arm_recheck(well ? recheck_when_well : recheck_after_error);

  if (state.page != LauncherPage::Home) {
    if (check_start_ == CheckStart::Asked) clear_message();
    if (state.new_launcher && state.message_text.empty())
      set_message(MessageKind::Plain, std::string(new_launcher_text));
  }
  const bool requested = std::exchange(state.check_requested, false);
  if (requested && state.versions && state.installed_version >= state.versions->latest && !state.new_launcher) {
    set_message(MessageKind::Plain, fmt::format("Orvo is up to date: version {}.", state.installed_version));
  }
  request_redraw();
}

}  // namespace orvo::window
