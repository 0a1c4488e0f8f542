// The check's job, on a worker thread: it owns its copies and touches no
// state of the window.

#include "account_jobs.h"
#include "log_targets.h"

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "orvo/config/https_address.h"
#include "orvo/launcher/account/account.h"
#include "orvo/launcher/account/operations.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/install/folder_lock.h"
#include "orvo/launcher/self_update/self_update.h"
#include "orvo/launcher/start/start.h"
#include "orvo/launcher/transfer/lists.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/log/log.h"
#include "orvo/window/core/check.h"
#include "orvo/window/settings/settings.h"

namespace orvo::window {
namespace {

using std::chrono::steady_clock;

std::chrono::nanoseconds since(steady_clock::time_point start) { return steady_clock::now() - start; }

std::optional<std::string_view> pem_of(const JobSetup& setup) {
  if (!setup.trust_pem) return std::nullopt;
  return std::string_view(*setup.trust_pem);
}

// With ORVO_CONFIG the file's configuration stays; the login service is only
// timed.
std::optional<config::ValidConfig> time_login_service(const CheckRequest& request, CheckResult& result) {
  if (!request.config) return std::nullopt;
  const auto start = steady_clock::now();
  auto fetched =
      launcher::fetch_realm_config(config::format_https_address(request.config->service()), pem_of(request.setup));
  result.login_status = login_service_status(fetched ? nullptr : &fetched.error(), since(start));
  return request.config;
}

// Without it the login service's copy is the configuration, saved as
// OrvoRealm.toml; a failed fetch falls back to the held one, then the saved
// one. The fetch parses the text before it gives it, so a failing text is
// never saved.
std::optional<config::ValidConfig> refresh_config(const CheckRequest& request, CheckResult& result) {
  const auto start = steady_clock::now();
  auto fetched = launcher::fetch_realm_config_with_text(request.setup.service_address, pem_of(request.setup));
  if (!fetched) {
    result.login_status = login_service_status(&fetched.error(), since(start));
    std::optional<config::ValidConfig> kept =
        request.config ? request.config : load_realm_config_in(request.setup.settings_folder);
    // The realm itself may be fine: only its settings are not the newest.
    if (kept) result.login_status = settings_not_refreshed_status(fetched.error());
    result.realm_settings_error = std::move(fetched.error());
    return kept;
  }
  result.login_status = login_service_status(nullptr, since(start));
  {
    const std::lock_guard one_writer(request.setup.check_locks->realm_config);
    save_realm_config_in(request.setup.settings_folder, fetched->text);
  }
  return std::move(fetched->config);
}

std::optional<std::filesystem::path> update_launcher(const launcher::LoginClient& client, const JobSetup& setup) {
  launcher::ProgressState unseen;
  // The side file of the download is the same for every update: a second one
  // waits, then finds the build in place (or offers its own in turn).
  const std::lock_guard one_update(setup.check_locks->self_update);
  auto outcome = setup.launcher_file
                     ? launcher::self_update_at(*setup.launcher_file, client, client.patch_base(), unseen)
                     : launcher::self_update(client, client.patch_base(), unseen);
  if (!outcome) {
    ORVO_WARN(jobs_target, "the launcher could not update itself: {}",
              launcher::describe_launcher_error(outcome.error()));
    return std::nullopt;
  }
  if (auto* updated = std::get_if<launcher::SelfUpdateOutcome::Updated>(&*outcome)) return updated->path;
  return std::nullopt;
}

launcher::Result<std::vector<RealmRow>> fetch_realms(const launcher::LoginClient& client,
                                                     const config::ValidConfig& config, CheckResult& result) {
  const auto start = steady_clock::now();
  auto listings = launcher::fetch_realm_list(client, config);
  result.realm_manager_status = realm_manager_status(listings, since(start));
  if (!listings) return std::unexpected(std::move(listings.error()));
  return zip_ping_results(*listings, ping_all_realms(*listings));
}

}  // namespace

JobSetup program_job_setup() {
  JobSetup setup;
  setup.settings_folder = settings_folder();
  setup.config_from_env = std::getenv("ORVO_CONFIG") != nullptr;
  if (const char* home = std::getenv("HOME")) setup.home_folder = home;
  setup.service_address = launcher::default_login_service_address();
  if (const char* runner = std::getenv("ORVO_RUNNER")) setup.runner_words = split_runner_words(runner);
  return setup;
}

bool install_lock_held_elsewhere(const std::filesystem::path& folder) {
  // Taken and let go at once. Any failure but Locked (a folder that is not
  // there) means that no installer holds it.
  auto lock = launcher::FolderLock::take(folder);
  return !lock && std::holds_alternative<launcher::LauncherError::Locked>(lock.error());
}

CheckResult check_job(const CheckRequest& request) {
  CheckResult result{.realm_settings_error = std::nullopt,
                     .outcome = CheckFailed{launcher::errors::NoSettings{}},
                     .login_status = {},
                     .realm_manager_status = {},
                     .config = std::nullopt,
                     .installed_version = launcher::read_installed_version(request.folder),
                     .folder = request.folder,
                     .start_refusal = std::nullopt,
                     .lock_held = false,
                     .update_launcher = {}};
  if (result.installed_version != 0) {
    if (auto writable = launcher::check_start_writable(request.folder); !writable)
      result.start_refusal = std::move(writable.error());
  }
  std::optional<config::ValidConfig> config =
      request.setup.config_from_env ? time_login_service(request, result) : refresh_config(request, result);
  if (!config) {
    if (result.realm_settings_error) {
      result.outcome = CheckFailed{std::move(*result.realm_settings_error)};
      result.realm_settings_error.reset();
    }
    result.realm_manager_status = realm_manager_not_asked();
    return result;
  }
  result.config = config;
  auto made = make_login_client(request.setup, *config);
  if (!made) {
    result.outcome = CheckFailed{std::move(made.error())};
    return result;
  }
  // Shared with the update step, which runs on another worker later.
  auto client = std::make_shared<const launcher::LoginClient>(std::move(*made));
  auto rows = fetch_realms(*client, *config, result);
  auto versions = launcher::fetch_versions(*client);
  result.outcome = CheckDone{std::move(rows), std::move(versions)};
  result.update_launcher = [client, setup = request.setup] { return update_launcher(*client, setup); };
  return result;
}

}  // namespace orvo::window
