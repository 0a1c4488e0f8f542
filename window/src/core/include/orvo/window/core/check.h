#pragma once
// The periodic check's job and the pure functions around it: it reads the
// install's version, refreshes the realm configuration and times the login
// service, fetches the realm list and times the realm manager, pings every
// realm and reads the realm's versions; the launcher's own update is the step
// it leaves for after its result is shown.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/ping/realm_ping.h"
#include "orvo/launcher/proton/proton.h"
#include "orvo/proto/patch_lists.h"
#include "orvo/proto/realm_list.h"
#include "orvo/window/core/state.h"

namespace orvo::window {

// What every job gets besides its own inputs, in place of built-in values.
// Shared by every copy of one JobSetup, so by all checks of a window: a
// check (or its launcher update) that reaches one of these steps while
// another is in it waits for it. Two downloads of a launcher build into the
// same side file, or two writes of OrvoRealm.toml, never run at once.
struct CheckLocks {
  std::mutex realm_config;  // the write of OrvoRealm.toml
  std::mutex self_update;   // the launcher's own update
};

struct JobSetup {
  std::filesystem::path settings_folder;               // home of OrvoRealm.toml
  std::filesystem::path home_folder;                   // "~" of a typed install folder ($HOME); empty: none
  bool config_from_env = false;                        // ORVO_CONFIG was set at start (whatever its value)
  std::string service_address;                         // where launcher.toml is fetched without ORVO_CONFIG
  std::optional<std::string> trust_pem;                // none: the operating system's trust store
  std::optional<std::filesystem::path> launcher_file;  // none: the running launcher
  launcher::ClientOptions client;                      // the account, install and standing jobs' time-outs
  launcher::ProtonOptions proton;                      // where the Proton download asks
  // ORVO_RUNNER split at ASCII spaces and tabs, read once at start; empty:
  // the runner is looked for when the game starts.
  std::vector<std::string> runner_words;
  std::shared_ptr<CheckLocks> check_locks = std::make_shared<CheckLocks>();
};

// The words of an ORVO_RUNNER value: split at ASCII spaces and tabs, no
// quoting; a blank value gives none.
std::vector<std::string> split_runner_words(std::string_view text);

// The program's setup: settings_folder(), ORVO_CONFIG and HOME read now, the built-in
// login-service address, the system's trust store, the running launcher.
JobSetup program_job_setup();

struct CheckRequest {
  std::filesystem::path folder;  // the install folder
  std::optional<config::ValidConfig> config;
  JobSetup setup;
  // Another launcher's lock refused an install there: look whether it is
  // still held (only then, since the look takes the lock for a moment).
  bool probe_lock = false;
};

// The check did not get as far as the realm list.
struct CheckFailed {
  launcher::LauncherError error;
};

struct CheckDone {
  launcher::Result<std::vector<RealmRow>> realm_list;
  launcher::Result<proto::Versions> versions;
};

using CheckOutcome = std::variant<CheckFailed, CheckDone>;

// The launcher's own update (worker thread): the path of the new build when
// it put one in place; none when none was offered, the build was in place
// already, or the update failed (one WARN).
using LauncherUpdate = std::function<std::optional<std::filesystem::path>()>;

struct CheckResult {
  // The failed fetch of launcher.toml (only without ORVO_CONFIG).
  std::optional<launcher::LauncherError> realm_settings_error;
  CheckOutcome outcome;
  ServiceStatus login_status;
  ServiceStatus realm_manager_status;
  std::optional<config::ValidConfig> config;  // what the check worked with
  std::uint32_t installed_version = 0;        // as read at the start
  std::filesystem::path folder;               // the install folder it was read from
  // An install there that Play could not start, since the game's files in
  // it cannot be written (a folder its user may only read, a read-only
  // disk); looked at only when something is installed.
  std::optional<launcher::LauncherError> start_refusal = std::nullopt;
  bool lock_held = false;  // probe_lock found another holder of its lock (set by check_now's job)
  // Run after the result is shown: a new build can take minutes to download,
  // and the realm list and the versions are what the player waits for.
  // Empty: nothing to update from (no client was made).
  LauncherUpdate update_launcher;
};

// Worker thread. Never fails as a whole: failures are in the result.
CheckResult check_job(const CheckRequest& request);

// Another holder has the folder's install lock (worker thread: the look
// takes the lock for a moment when it is free).
bool install_lock_held_elsewhere(const std::filesystem::path& folder);

// "250 ms" under a second (the fraction dropped), else "2.3 s", with a
// no-break space (U+00A0) before the unit.
std::string duration_text(std::chrono::nanoseconds duration);
// The first character by its full upper-case mapping ("ß" gives "SS").
std::string capitalize_first(std::string_view text);

// error null: the service answered in `duration`.
ServiceStatus login_service_status(const launcher::LauncherError* error, std::chrono::nanoseconds duration);
ServiceStatus realm_manager_status(const launcher::Result<std::vector<proto::Listing>>& list,
                                   std::chrono::nanoseconds duration);
// The login service's status when launcher.toml could not be fetched but a
// held or saved configuration is in use: the failure is named, not the realm.
ServiceStatus settings_not_refreshed_status(const launcher::LauncherError& error);
// The realm manager's status of a check that had no configuration.
ServiceStatus realm_manager_not_asked();

// One ping of a "host:port" address.
using PingFn = std::function<std::optional<std::chrono::nanoseconds>(std::string_view)>;

// One round trip per listing, in order; a listing without `ping` gets none at
// once. At most `most_at_once` pings run together, all started before the
// first is awaited.
std::vector<std::optional<std::chrono::nanoseconds>> ping_all_realms(const std::vector<proto::Listing>& listings,
                                                                     const PingFn& ping = launcher::ping_realm,
                                                                     std::size_t most_at_once = 64);

// Pairs them in order, as many as the shorter list.
std::vector<RealmRow> zip_ping_results(const std::vector<proto::Listing>& listings,
                                       const std::vector<std::optional<std::chrono::nanoseconds>>& round_trips);

}  // namespace orvo::window
