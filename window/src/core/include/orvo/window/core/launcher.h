#pragma once
// The Launcher: the window's whole state and every action, timer and result
// handler that changes it. Plain C++ behind the ports of ports.h; lives on
// the UI thread from creation until the window closes.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/account/account.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/login_answers/login_answers.h"
#include "orvo/launcher/start/kick.h"
#include "orvo/window/core/check.h"
#include "orvo/window/core/ports.h"
#include "orvo/window/core/state.h"

namespace orvo::window {

// The four task slots: the running operation (check, account action,
// install or repair, play, Proton download), the progress ticker, the
// re-check timer and the standing request after a kick.
enum class SlotId : std::uint8_t { Operation, Ticker, Recheck, Standing };

// Asked: a caller that wants the check (creation, "Try now", go, a
// sign-in). Pressed: a "Check for updates" button: as Asked, and a check
// that fails says so on the message line. Due: the re-check timer's, started
// by a render; it leaves the message line alone so a failure stays readable.
enum class CheckStart : std::uint8_t { Asked, Pressed, Due };

struct LauncherOptions {
  JobSetup jobs;
  // The check's body; empty: check_job. Tests script it.
  std::function<CheckResult(const CheckRequest&)> check_body;
};

// What a check's result means for the window.
struct CheckSummary {
  std::optional<std::vector<RealmRow>> rows;  // none: keep the held rows
  std::optional<proto::Versions> versions;    // none: keep the held versions
  std::optional<std::string> list_text;       // realm_list_error
  std::optional<std::string> versions_text;   // versions_error
  // A failed refresh of the realm's settings while a held or saved
  // configuration served: the login status's sentence, which a pressed check
  // tells in plain colour; an error all the same (the next check comes
  // sooner).
  std::optional<std::string> settings_text;
};

namespace detail {
// Shared by a task's handle, its job and its posted result. Set on the UI
// thread (a handle destroyed, the Launcher destroyed), read on any thread.
struct JobToken {
  std::atomic<bool> cancelled{false};
};
}  // namespace detail

// The jobs' results the handlers below take (account_jobs.h, play_jobs.h).
struct MustConfirm;
using RegisterOutcome = std::variant<MustConfirm, launcher::SignInOutcome>;
struct InstallOutcome;
struct LaunchOutcome;

namespace testing {
struct LauncherAccess;
}  // namespace testing

// Public: what the view reads and the actions it calls. Everything that
// changes the state (the actions behind the elements, the jobs and their
// result handlers, the timers) is a member, so the busy state and the
// operation slot change together.
class Launcher {
 public:
  // The first check is queued before it returns (busy Checking).
  static std::unique_ptr<Launcher> create(Ports ports, LauncherOptions options,
                                          std::optional<config::ValidConfig> config,
                                          std::optional<launcher::KickReason> kick);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  Launcher(Launcher&&) = delete;
  Launcher& operator=(Launcher&&) = delete;
  // Empties the four slots; nothing of a running job is applied afterwards.
  ~Launcher();

  const LauncherState& state() const { return state_; }
  FieldState field_state(bool ok, InputId id) const;
  SignUpChecks check_sign_up_fields() const;
  // The input's text as typed.
  std::string input_text(InputId id) const;
  // Unix seconds (ban ends are read against it).
  std::int64_t unix_now() const;

  // The due re-check (when due and Idle), then View::draw.
  void render();

  // The actions (window/src/core/controls.cpp).
  // A click on the element with this id (element_ids.h); a guard that does
  // not hold does nothing at all, and an id it does not know is a WARN.
  void click(std::string_view id);
  // The ids click knows, in the order of its table.
  static std::span<const std::string_view> clickable_ids();
  // A click on the card of the realm with this number: picks it.
  void click_realm(std::int32_t realm);
  void on_input(InputId id, InputEvent event);
  void focus_next_input(bool backwards);
  // The application is about to quit, whichever way the window closes (its
  // own close button, the window manager's, the session's end): a folder
  // typed and not yet settled settles and is saved, before the settings
  // writer's last flush.
  void on_quit();

 private:
  friend struct testing::LauncherAccess;
  // The controls' table (controls.cpp): an element id and its action.
  struct Controls;

  using Apply = std::move_only_function<void(Launcher&)>;
  using JobWork = std::move_only_function<Apply()>;

  Launcher(Ports ports, LauncherOptions options);

  TaskSlot& slot(SlotId id) { return slots_[static_cast<std::size_t>(id)]; }
  bool has_task(SlotId id) const { return slots_[static_cast<std::size_t>(id)] != nullptr; }

  // Counts, and posts one render for any number of requests before it runs.
  void request_redraw();
  // The sign-in page come to the front (at start, after a sign-out, a
  // notice dismissed): the account field has the focus, or the password
  // field when an account is filled in.
  void focus_sign_in_when_in_front();

  void set_message(MessageKind kind, std::string text, std::string title = {});
  void clear_message();

  // The settings folder / "Orvo", absolute as every install folder is, with
  // the launcher's own folder's bytes as the system gives them.
  std::filesystem::path default_install_folder() const;
  // The folder the window acts on: the field's folder, also while typed.
  const std::filesystem::path& install_folder() const { return install_folder_; }
  // The settings' text for an install folder: "" for the default folder.
  std::string folder_setting(const std::filesystem::path& folder) const;

  // Runs job() on a worker, then handler(*this, name, result) on the UI
  // thread unless the slot's task was replaced or cleared, or the Launcher
  // destroyed, first. Stores the task in the slot (cancelling the one there).
  // Job and handler capture values only. A job returning void gets
  // handler(*this, name).
  template <class Job, class Handler>
  void run_job(TaskSlot& slot, std::string name, Job job, Handler handler);
  // The same without a slot: cancelled only by ~Launcher.
  template <class Job, class Handler>
  void run_unslotted_job(std::string name, Job job, Handler handler);

  // One WARN (target OrvoLauncher::jobs, fields job and causes), then the
  // user's sentence for the error.
  std::string report_job_error(const launcher::LauncherError& error, std::string_view job_name) const;
  // A failed result's sentence as the message; true when it failed.
  bool show_job_error(std::string_view job_name, const launcher::LauncherError* error);

  // A fresh ProgressState, the speed meter reset, then the ticker.
  void begin_transfer();
  // update_speed every 100 ms in the ticker slot.
  void start_progress_ticker();
  // Takes a rate sample when it is time and redraws; true while a transfer
  // runs (Installing, Verifying, DownloadingProton).
  bool update_speed();

  // The re-check timer in its slot, replacing the one there.
  void arm_recheck(std::chrono::seconds delay);
  void on_recheck_due();

  // Starts the periodic check in the operation slot (busy Checking). Callers
  // start it only while Idle; it tests nothing.
  void check_now(CheckStart start = CheckStart::Asked);
  void on_checked(CheckResult result);
  CheckSummary summarize_check(std::optional<launcher::LauncherError> realm_settings_error, CheckOutcome outcome) const;
  // What a check puts on the message line: a failure, or a plain sentence.
  struct CheckLine {
    MessageKind kind = MessageKind::Plain;
    std::string text;  // "": none
  };
  // The check's line on the message line when it was pressed for; a line an
  // earlier check put there still follows this check.
  void tell_check_result(std::optional<CheckLine> line);
  // Another launcher's lock refused an install: shown now, and the checks,
  // made every 15 s while the lock is held, keep showing it; the first that
  // finds the lock free takes it off the line.
  void fail_while_locked(std::string failure);
  // The check's update step as a job of its own, unslotted: no action that
  // takes the operation slot drops the news of a build put in place. One at
  // a time; a check that ends while one runs leaves its step out.
  void start_launcher_update(LauncherUpdate update);
  void on_launcher_updated(std::string_view job_name, std::optional<std::filesystem::path> placed);

  // Controls (controls.cpp).
  void show_page(LauncherPage page);
  void sign_out();
  // The form's account name and install folder into the settings, saved;
  // the folder settles first (settle_folder). False: the folder was refused.
  bool save_form_settings();
  // Now: on the UI thread, before the caller goes on (a settle). Worker: on
  // a worker thread, applied when it answers (typing).
  enum class VersionRead : std::uint8_t { Now, Worker };
  // The folder as the install folder: the settings' folder follows it at
  // once (in memory), the installed version as `read` says, unless the
  // version held is that folder's already.
  void use_install_folder(const std::filesystem::path& folder, VersionRead read);
  // One read of a folder's version on a worker at a time, the newest folder
  // asked for next; unslotted, so cancelled only by ~Launcher.
  void read_version_on_worker(const std::filesystem::path& folder);
  void on_version_read(const std::filesystem::path& folder, std::uint32_t version);
  // The one way a typed or picked folder becomes the settled install folder:
  // one new since the last one settled goes through typed_install_folder
  // (the default folder never does), and the field then shows the folder used
  // in its absolute form. A refused one leaves the settled folder in use and
  // in the field, and its sentence on the message line; false then.
  bool settle_folder(std::expected<std::filesystem::path, std::string> chosen);
  // save_form_settings unless the field shows the folder last settled as it
  // was settled (Enter, Blur, leaving the settings page, go, quitting).
  // False: the folder typed was refused.
  bool settle_install_location();
  void choose_install_folder();
  void on_folder_chosen(const FolderPick& pick);
  // A page switch that holds only while Idle or Checking.
  void switch_page(LauncherPage page);
  // Home and Settings: free between the two header pages, else as switch_page.
  void switch_header_page(LauncherPage page);
  // A check a button asked for, only while Idle; `requested`: the footer's
  // "Check for updates", which says so when all is up to date.
  void check_pressed(CheckStart start, bool requested = false);

  // Account actions (account_actions.cpp); each tests its own guard.
  void sign_in();
  void submit_two_factor();
  void sign_up();
  void request_reset_code();
  void set_new_password();
  // The progress text, busy Account, the job in the operation slot, a redraw.
  template <class Job, class Handler>
  void start_account_job(std::string_view progress, std::string name, Job job, Handler handler);
  // A copy of the configuration; none: the message says why and the action stops.
  std::optional<config::ValidConfig> launch_config();
  // The session kept with its receive instant; the home page; a check when
  // the versions were never fetched.
  void apply_session(launcher::Session session);
  // For a job's token store: a store that did not keep the token is posted
  // back (never waited for) to on_device_not_remembered.
  StoreAnswer device_store_answer();
  // Home's message line says so; during the code step it waits for the session.
  void on_device_not_remembered();
  // outcome: what the sign-in gave, or the sentence of its error.
  void on_sign_in_outcome(std::string_view account, std::expected<launcher::SignInOutcome, std::string> outcome);

  // The account jobs' handlers (account_jobs.cpp); each sets busy Idle first
  // and redraws last.
  void on_signed_in(std::string_view job_name, const std::string& account,
                    launcher::Result<launcher::SignInOutcome> result);
  void on_two_factor_result(std::string_view job_name, const std::string& account,
                            launcher::Result<launcher::Session> result);
  // email: the one the registration sent, as captured at submit.
  void on_registered(std::string_view job_name, const std::string& account, const std::string& email,
                     launcher::Result<RegisterOutcome> result);
  void on_reset_code_sent(std::string_view job_name, launcher::Result<void> result);
  void on_password_set(std::string_view job_name, launcher::Result<void> result);

  // The go button and play (go.cpp): go does what go_action decides.
  void go();
  void start_proton_download();
  // On failure the offer is withdrawn and the message says why.
  void restart_into_new_launcher();
  // mode: Installing or Verifying.
  void start_install(BusyState mode);
  void play();
  void dismiss_notice();
  void decline_proton();
  // The install location's folder: the settled folder while the field shows
  // it as settled (a name shown is never read back into a path), else the
  // text read as typed (folder_from_text).
  std::expected<std::filesystem::path, std::string> form_install_folder() const;

  // The go button's handlers (play_jobs.cpp).
  void on_installed(std::string_view job_name, InstallOutcome outcome);
  void on_game_exited(std::string_view job_name, LaunchOutcome outcome);
  void on_standing(std::string_view job_name, launcher::Result<launcher::Standing> result);
  void on_proton_ready(std::string_view job_name, launcher::Result<std::filesystem::path> result);

  template <class Job, class Handler>
  static JobWork wrap_job(std::string name, Job job, Handler handler);
  // Hands the work to the executor under a token; slot null: the life token.
  std::shared_ptr<detail::JobToken> start_job(TaskSlot* slot, std::string name, JobWork work);
  // The absolute folder of an install-location text, trimmed: "~" is the
  // home folder, any other relative path lies in the launcher's own folder
  // (typed_folder_path); empty: the default. The default folder is never
  // refused.
  std::expected<std::filesystem::path, std::string> folder_from_text(std::string_view text) const;
  // The folder unless install_folder_refusal refuses it; the default always.
  std::expected<std::filesystem::path, std::string> admitted(std::expected<std::filesystem::path, std::string> folder,
                                                             const std::filesystem::path& home = {}) const;

  Ports ports_;
  LauncherOptions options_;
  LauncherState state_;
  std::array<TaskSlot, 4> slots_;
  std::uint64_t redraw_requests_ = 0;
  bool render_posted_ = false;
  CheckStart check_start_ = CheckStart::Asked;
  // The sign-in page, without a notice over it, at the last render.
  bool sign_in_in_front_ = false;
  // A store answered "not kept" before the code step's session was applied.
  bool device_not_remembered_ = false;
  // The running check's token until on_checked applies it.
  std::shared_ptr<detail::JobToken> held_check_;
  // The line a pressed check put on the message line.
  CheckLine check_line_;
  // The refusal of another launcher's lock while the checks watch that lock
  // ("": none).
  std::string held_lock_text_;
  // A check's update step runs (its result is always applied).
  bool launcher_update_running_ = false;
  // The install folder last settled by Enter, Blur, a pick or an action.
  std::filesystem::path settled_folder_;
  // The folder the window acts on: the settled one, or the one the field
  // shows while it is typed (install_folder()).
  std::filesystem::path install_folder_;
  // The folder whose version state_.installed_version holds ("": none read
  // yet); a worker's read under way, and the folder to read after it.
  std::filesystem::path version_folder_;
  bool version_read_running_ = false;
  std::optional<std::filesystem::path> version_wanted_;
  // The sentence of the last folder refused while the message line holds it.
  std::string folder_refusal_;
  // Cancelled by ~Launcher: posted renders and unslotted jobs.
  std::shared_ptr<detail::JobToken> life_ = std::make_shared<detail::JobToken>();
};

// The texts of the error's causes joined by ": "; "" without a cause.
std::string error_chain_text(const launcher::LauncherError& error);

// One card per row in row order, each with its characters most recently
// played first; `selected` where the id equals `selected`.
std::vector<RealmCard> realm_character_rows(const std::vector<RealmRow>& rows,
                                            const std::vector<launcher::RealmCharacter>& characters,
                                            std::optional<std::int32_t> selected);

// The cards of all rows in row order, `selected` on the first realm listed
// of: the saved one, the most recently played character's, the first online
// one, the first one.
std::vector<RealmCard> pick_play_realm(const std::vector<RealmRow>& rows,
                                       const std::vector<launcher::RealmCharacter>& characters,
                                       std::optional<std::int32_t> saved);

template <class Job, class Handler>
Launcher::JobWork Launcher::wrap_job(std::string name, Job job, Handler handler) {
  return [name = std::move(name), job = std::move(job), handler = std::move(handler)]() mutable -> Apply {
    using Result = std::invoke_result_t<Job&>;
    if constexpr (std::is_void_v<Result>) {
      std::invoke(job);
      return [name = std::move(name), handler = std::move(handler)](Launcher& launcher) mutable {
        std::invoke(handler, launcher, std::string_view(name));
      };
    } else {
      Result result = std::invoke(job);
      return [name = std::move(name), handler = std::move(handler),
              result = std::move(result)](Launcher& launcher) mutable {
        std::invoke(handler, launcher, std::string_view(name), std::move(result));
      };
    }
  };
}

template <class Job, class Handler>
void Launcher::run_job(TaskSlot& slot, std::string name, Job job, Handler handler) {
  std::string label = name;
  start_job(&slot, std::move(label), wrap_job(std::move(name), std::move(job), std::move(handler)));
}

template <class Job, class Handler>
void Launcher::run_unslotted_job(std::string name, Job job, Handler handler) {
  std::string label = name;
  start_job(nullptr, std::move(label), wrap_job(std::move(name), std::move(job), std::move(handler)));
}

}  // namespace orvo::window
