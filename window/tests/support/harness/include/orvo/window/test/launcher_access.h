#pragma once
// The tests' one way into a Launcher's private members: the state to set up
// a case, the task slots, and the steps the actions and handlers take (a
// check started or applied, a job run, a message set). Production code never
// includes this.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "orvo/window/core/launcher.h"

namespace orvo::window::testing {

struct LauncherAccess {
  explicit LauncherAccess(Launcher& launcher) : launcher_(launcher) {}

  LauncherState& state() { return launcher_.state_; }
  TaskSlot& slot(SlotId id) { return launcher_.slot(id); }
  bool has_task(SlotId id) const { return launcher_.has_task(id); }
  // How often a redraw was asked for.
  std::uint64_t redraw_requests() const { return launcher_.redraw_requests_; }

  void request_redraw() { launcher_.request_redraw(); }
  void set_message(MessageKind kind, std::string text, std::string title = {}) {
    launcher_.set_message(kind, std::move(text), std::move(title));
  }
  void clear_message() { launcher_.clear_message(); }

  std::filesystem::path default_install_folder() const { return launcher_.default_install_folder(); }
  std::filesystem::path install_folder() const { return launcher_.install_folder(); }
  // As a typed folder is taken before it settles (its version read on a
  // worker).
  void use_install_folder(const std::filesystem::path& folder) {
    launcher_.use_install_folder(folder, Launcher::VersionRead::Worker);
  }

  template <class Job, class Handler>
  void run_job(TaskSlot& slot, std::string name, Job job, Handler handler) {
    launcher_.run_job(slot, std::move(name), std::move(job), std::move(handler));
  }
  template <class Job, class Handler>
  void run_unslotted_job(std::string name, Job job, Handler handler) {
    launcher_.run_unslotted_job(std::move(name), std::move(job), std::move(handler));
  }
  std::string report_job_error(const launcher::LauncherError& error, std::string_view job_name) const {
    return launcher_.report_job_error(error, job_name);
  }

  void begin_transfer() { launcher_.begin_transfer(); }
  void arm_recheck(std::chrono::seconds delay) { launcher_.arm_recheck(delay); }
  void check_now(CheckStart start = CheckStart::Asked) { launcher_.check_now(start); }
  void on_checked(CheckResult result) { launcher_.on_checked(std::move(result)); }
  CheckSummary summarize_check(std::optional<launcher::LauncherError> realm_settings_error,
                               CheckOutcome outcome) const {
    return launcher_.summarize_check(std::move(realm_settings_error), std::move(outcome));
  }

  void show_page(LauncherPage page) { launcher_.show_page(page); }
  void save_form_settings() { launcher_.save_form_settings(); }
  void play() { launcher_.play(); }

 private:
  Launcher& launcher_;
};

}  // namespace orvo::window::testing
