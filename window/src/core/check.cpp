// The periodic check on the UI thread: starting it and applying its result.

#include <fmt/format.h>

#include "orvo/launcher/program_path/program_path.h"
#include "orvo/window/core/launcher.h"

namespace orvo::window {
namespace {

constexpr std::chrono::seconds recheck_when_well{600};
constexpr std::chrono::seconds recheck_after_error{15};
constexpr std::string_view new_launcher_text = "A new launcher is ready: restart to use it.";

std::string up_to_date_text(std::uint32_t version) { return fmt::format("Orvo is up to date: version {}.", version); }

// The sentence of the first request that failed, in the order the check
// asks them. A failed refresh of the realm's settings is not among them: the
// saved settings served, and the realm itself answered.
std::optional<std::string> first_failure(const CheckSummary& summary) {
  if (summary.list_text) return summary.list_text;
  return summary.versions_text;
}

}  // namespace

void Launcher::check_now(CheckStart start) {
  // This check answers whatever made one due, and its end arms the next: a
  // timer left armed, or a due flag left set, would start another check the
  // moment this one ended.
  slot(SlotId::Recheck).reset();
  state_.recheck_due = false;
  CheckRequest request{install_folder(), state_.config, options_.jobs, !held_lock_text_.empty()};
  // A due check leaves the line alone: a failure shown there stays readable.
  if (start != CheckStart::Due) clear_message();
  state_.busy = BusyState::Checking;
  check_start_ = start;
  held_check_.reset();
  auto body = options_.check_body ? options_.check_body : std::function<CheckResult(const CheckRequest&)>(check_job);
  auto job = [body = std::move(body), request = std::move(request)] {
    // The lock before the body reads the folder's version: a version read
    // after the lock was found free is the one the other installer left.
    const bool lock_held = request.probe_lock && install_lock_held_elsewhere(request.folder);
    CheckResult result = body(request);
    result.lock_held = lock_held;
    return result;
  };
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
    // Not the list text: a check that carries it worked with a held or saved
    // configuration, so the failed refresh is news the login status tells,
    // not a failure (a check without any configuration fails with that
    // error itself).
    report_job_error(*realm_settings_error, "realm settings");
    summary.settings_text = settings_not_refreshed_status(*realm_settings_error).text;
  }
  return summary;
}

void Launcher::on_checked(CheckResult result) {
  held_check_.reset();
  LauncherState& state = state_;
  state.busy = BusyState::Idle;
  if (result.config) state.config = std::move(result.config);
  // A folder picked while the check ran is not the folder it read.
  const bool same_folder = launcher::same_path(result.folder, install_folder());
  if (same_folder) {
    state.installed_version = result.installed_version;
    version_folder_ = install_folder();
    state.start_refusal.reset();
    if (result.start_refusal) state.start_refusal = launcher::friendly_message_at(*result.start_refusal, unix_now());
  }
  // Another launcher still installs there: its refusal stays the news, and
  // the folder is looked at again soon. Once the lock is free the version
  // just read is what the folder holds.
  std::optional<CheckLine> locked;
  if (result.lock_held && same_folder && !held_lock_text_.empty()) {
    locked = CheckLine{MessageKind::Failure, held_lock_text_};
  } else {
    held_lock_text_.clear();
  }
  state.login_status = std::move(result.login_status);
  state.realm_manager_status = std::move(result.realm_manager_status);

  CheckSummary summary = summarize_check(std::move(result.realm_settings_error), std::move(result.outcome));
  const std::optional<std::string> failure = first_failure(summary);
  if (summary.rows) {
    state.realm_rows = std::move(*summary.rows);
    state.realms_loaded = true;
  }
  if (summary.versions) state.versions = std::move(summary.versions);
  state.realm_list_error = std::move(summary.list_text);
  state.versions_error = std::move(summary.versions_text);
  arm_recheck(failure || summary.settings_text || locked ? recheck_after_error : recheck_when_well);

  if (state.page != LauncherPage::Home) {
    if (check_start_ != CheckStart::Due) clear_message();
    if (state.new_launcher && state.message_text.empty())
      set_message(MessageKind::Plain, std::string(new_launcher_text));
  }
  std::optional<CheckLine> line = locked;
  if (!line && failure) line = CheckLine{MessageKind::Failure, *failure};
  if (!line && summary.settings_text) line = CheckLine{MessageKind::Plain, *summary.settings_text};
  const bool failed = line && line->kind == MessageKind::Failure;
  tell_check_result(std::move(line));
  const bool requested = std::exchange(state.check_requested, false);
  // An install that cannot be played is not reported up to date: the
  // status line says what Play would refuse.
  if (requested && !failed && state.versions && state.installed_version >= state.versions->latest &&
      !state.new_launcher && !state.start_refusal) {
    set_message(MessageKind::Plain, up_to_date_text(state.installed_version));
  }
  start_launcher_update(std::move(result.update_launcher));
  request_redraw();
}

void Launcher::tell_check_result(std::optional<CheckLine> line) {
  const bool line_is_ours =
      !check_line_.text.empty() && state_.message_kind == check_line_.kind && state_.message_text == check_line_.text;
  check_line_ = {};
  // A periodic check stays quiet, but news it finds gone leaves no stale
  // sentence behind.
  if (check_start_ != CheckStart::Pressed && !line_is_ours) return;
  if (!line) {
    if (line_is_ours) clear_message();
    return;
  }
  set_message(line->kind, line->text);
  check_line_ = std::move(*line);
}

void Launcher::fail_while_locked(std::string failure) {
  set_message(MessageKind::Failure, failure);
  check_line_ = CheckLine{MessageKind::Failure, failure};
  held_lock_text_ = std::move(failure);
  arm_recheck(recheck_after_error);
}

void Launcher::start_launcher_update(LauncherUpdate update) {
  if (!update || launcher_update_running_) return;
  launcher_update_running_ = true;
  run_unslotted_job("launcher update", std::move(update), &Launcher::on_launcher_updated);
}

void Launcher::on_launcher_updated(std::string_view /*job_name*/, std::optional<std::filesystem::path> placed) {
  launcher_update_running_ = false;
  if (!placed) return;
  LauncherState& state = state_;
  state.new_launcher = std::move(placed);
  // The check's result came first: an up-to-date line it left would now hide
  // the news, which the status line tells on Home and the message line
  // elsewhere.
  if (state.message_kind == MessageKind::Plain && state.message_text == up_to_date_text(state.installed_version)) {
    clear_message();
  }
  if (state.page != LauncherPage::Home && state.message_text.empty()) {
    set_message(MessageKind::Plain, std::string(new_launcher_text));
  }
  request_redraw();
}

}  // namespace orvo::window
