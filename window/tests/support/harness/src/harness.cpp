/*
 * Builds a launcher against the port doubles, records each update check it asks for, and lets a
 * case drive queued work until nothing is left. create wraps the check so every request is
 * appended to the shared record under its mutex and then handed to whatever script script_check
 * last set. settle alternates the manual executor and poster, because work on one can queue work
 * on the other. Destruction drops the launcher first and only then throws away the executor's
 * queue unrun.
 */
#include "orvo/window/test/harness.h"

namespace orvo::window::testing {

Harness::Harness() = default;

Harness::~Harness() {
  // The launcher goes before its queued work; discard_all destroys the pending closures without
  // running any of them.
  launcher_.reset();
  executor.discard_all();
}

window::JobSetup Harness::job_setup() const {
  window::JobSetup setup;
  setup.settings_folder = dir.path();
  return setup;
}

window::Ports Harness::ports() {
  return window::Ports{executor, poster, timers, clock, inputs, view, services, tokens, fatal.hook()};
}

window::Launcher& Harness::create(std::optional<config::ValidConfig> config, std::optional<launcher::KickReason> kick) {
  // check_ is copied into the callback, so the callback keeps its own handle to the shared record.
  window::LauncherOptions options{job_setup(), [check = check_](const window::CheckRequest& request) {
                                    std::function<window::CheckResult(const window::CheckRequest&)> script;
                                    {
                                      std::lock_guard lock(check->mutex);
                                      check->requests.push_back(request);
                                      // The script is copied out under the lock and called after
                                      // it is released. A script that calls check_requests or
                                      // script_check would otherwise block on the same
                                      // non-recursive mutex, and a concurrent script_check cannot
                                      // swap the function in the middle of a call.
                                      script = check->script;
                                    }
                                    return script(request);
                                  }};
  return create_with(std::move(options), std::move(config), kick);
}

window::Launcher& Harness::create_with(window::LauncherOptions options, std::optional<config::ValidConfig> config,
                                       std::optional<launcher::KickReason> kick) {
  launcher_ = window::Launcher::create(ports(), std::move(options), std::move(config), kick);
  return *launcher_;
}

std::size_t Harness::settle() {
  std::size_t ran = 0;
  for (;;) {
    // One round empties the executor and then the poster. Work run in either may queue more, so
    // rounds repeat until one runs nothing. For example, 2 jobs that post 1 callback give step 3,
    // then 0, and the method returns 3.
    const std::size_t step = executor.run_all() + poster->drain();
    if (step == 0) return ran;
    ran += step;
  }
}

std::vector<window::CheckRequest> Harness::check_requests() const {
  std::lock_guard lock(check_->mutex);
  return check_->requests;
}

void Harness::script_check(std::function<window::CheckResult(const window::CheckRequest&)> script) {
  std::lock_guard lock(check_->mutex);
  check_->script = std::move(script);
}

// A canned healthy answer: no realm rows, empty versions, login up, realm manager degraded,
// installed version 0. The config and folder are echoed from the request.
window::CheckResult Harness::well_check(const window::CheckRequest& request) {
  window::CheckResult result{.realm_settings_error = std::nullopt,
                             .outcome = window::CheckDone{std::vector<window::RealmRow>{}, proto::Versions{}},
                             .login_status = {"Up: answered in 5 ms.", window::ServiceLevel::Up},
                             .realm_manager_status = {"Up, but it lists no realm.", window::ServiceLevel::Degraded},
                             .config = request.config,
                             .installed_version = 0,
                             .folder = request.folder,
                             .update_launcher = {}};
  return result;
}

}  // namespace orvo::window::testing
