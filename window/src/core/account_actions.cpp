// The account actions on the UI thread: guard, inputs checked, one job in
// the operation slot, and the shared endings of a sign-in.

#include <utility>

#include <fmt/format.h>

#include "account_jobs.h"
#include "orvo/base/utf8.h"
#include "orvo/launcher/account/two_factor.h"
#include "orvo/window/core/account_checks.h"
#include "orvo/window/core/launcher.h"

namespace orvo::window {
namespace {

// Shown in two ways: at once by on_device_not_remembered, or held back through
// device_not_remembered_ until apply_session runs.
constexpr std::string_view not_remembered_text =
    "This device could not be remembered, so the next sign-in will ask for a code again.";

// In any other busy state, Account in particular, every action below returns without a message, so
// a second click cannot start another job before the running job's handler sets Idle.
bool may_start(BusyState busy) { return busy == BusyState::Idle || busy == BusyState::Checking; }

// Only names, emails and codes go through this; passwords are read untrimmed, so leading or
// trailing spaces stay part of the password.
std::string trimmed(const Inputs& inputs, InputId id) { return std::string(base::trim_white_space(inputs.text(id))); }

}  // namespace

// Every account action ends alike: its progress text, busy Account, its job
// in the operation slot (abandoning a running check), a redraw.
template <class Job, class Handler>
void Launcher::start_account_job(std::string_view progress, std::string name, Job job, Handler handler) {
  // Each handler in account_jobs.cpp sets busy back to Idle, and on_device_not_remembered checks
  // for Account to decide whether to defer its line.
  set_message(MessageKind::Plain, std::string(progress));
  state_.busy = BusyState::Account;
  run_job(slot(SlotId::Operation), std::move(name), std::move(job), std::move(handler));
  request_redraw();
}

// When no configuration is held, the failure message is put here: the realm list's error if there
// is one, else a connecting note. Callers then only redraw and stop.
std::optional<config::ValidConfig> Launcher::launch_config() {
  if (state_.config) return state_.config;
  set_message(MessageKind::Failure, state_.realm_list_error.value_or("Connecting to the realm..."));
  return std::nullopt;
}

void Launcher::sign_in() {
  if (!may_start(state_.busy)) return;
  std::string account = trimmed(ports_.inputs, InputId::SignInAccount);
  std::string password = ports_.inputs.text(InputId::SignInPassword);
  // Only emptiness is checked here; the server judges the rest.
  if (account.empty() || password.empty()) {
    set_message(MessageKind::Failure, "Your account name and password, please.");
    return request_redraw();
  }
  // Runs before launch_config, so the form settings are saved even when there is no configuration
  // and no job starts.
  save_form_settings();
  auto config = launch_config();
  if (!config) return request_redraw();
  start_account_job(
      "Signing in...", "sign in",
      [setup = options_.jobs, config = std::move(*config), tokens = ports_.tokens, account, password] {
        return sign_in_job(setup, config, tokens, account, password);
      },
      [account](Launcher& launcher, std::string_view name, launcher::Result<launcher::SignInOutcome> result) {
        launcher.on_signed_in(name, account, std::move(result));
      });
}

// Also called by on_registered. The error is text that has already been reported, so here it is
// only shown.
void Launcher::on_sign_in_outcome(std::string_view account,
                                  std::expected<launcher::SignInOutcome, std::string> outcome) {
  if (!outcome) return set_message(MessageKind::Failure, std::move(outcome.error()));
  if (auto* challenge = std::get_if<launcher::Challenge>(&*outcome)) {
    // The stored token was forgotten by the job, before this page shows.
    state_.two_factor = launcher::TwoFactorChallenge::create(account, std::move(*challenge), ports_.clock.steady_now());
    ports_.inputs.set_text(InputId::TwoFactorCode, "");
    state_.page = LauncherPage::TwoFactorSignIn;
    clear_message();
    ports_.inputs.focus(InputId::TwoFactorCode);
    return;
  }
  // The only other alternative of the outcome is a Session.
  apply_session(std::get<launcher::Session>(std::move(*outcome)));
}

// The job calls the returned callback from its worker thread with whether the token was kept. Only
// a false value posts work to the UI thread, and `self` is touched there only while life's
// cancelled flag is still false.
StoreAnswer Launcher::device_store_answer() {
  return [poster = ports_.poster, life = life_, self = this](bool kept) {
    if (kept) return;
    poster->post([life, self] {
      if (!life->cancelled.load()) self->on_device_not_remembered();
    });
  };
}

void Launcher::on_device_not_remembered() {
  // The store may answer before the code step's own result is applied, whose
  // new page would clear the line at once.
  if (state_.busy == BusyState::Account) {
    // apply_session reads and clears this flag.
    device_not_remembered_ = true;
    return;
  }
  set_message(MessageKind::Plain, std::string(not_remembered_text));
  request_redraw();
}

void Launcher::apply_session(launcher::Session session) {
  state_.session = HeldSession{std::move(session), ports_.clock.steady_now()};
  state_.page = LauncherPage::Home;
  clear_message();
  // std::exchange reads and clears the flag in one step, so the deferred line shows once, after
  // clear_message.
  if (std::exchange(device_not_remembered_, false)) set_message(MessageKind::Plain, std::string(not_remembered_text));
  // The first session starts a version check if no versions are known yet.
  if (!state_.versions) check_now();
  // The password fields and the email are wiped; the account fields keep their text.
  for (const InputId id : {InputId::SignInPassword, InputId::Password, InputId::PasswordAgain, InputId::Email}) {
    ports_.inputs.set_text(id, "");
  }
}

void Launcher::submit_two_factor() {
  if (!may_start(state_.busy)) return;
  // Without a held challenge there is nothing to submit, so the user goes back to the sign-in page
  // with no message.
  if (!state_.two_factor) {
    state_.page = LauncherPage::SignIn;
    state_.show_field_errors = false;
    clear_message();
    return request_redraw();
  }
  // Uses >=, so a code submitted exactly at the deadline counts as too late, and the challenge is
  // dropped.
  if (ports_.clock.steady_now() >= state_.two_factor->deadline) {
    state_.two_factor.reset();
    state_.page = LauncherPage::SignIn;
    set_message(MessageKind::Failure, "The sign-in ran out of time: enter your password again.");
    return request_redraw();
  }
  // An empty result means the code is refused locally and no request is sent.
  auto code = launcher::normalize_recovery_code(trimmed(ports_.inputs, InputId::TwoFactorCode));
  if (!code) {
    set_message(MessageKind::Failure, "The 6-digit code from your authenticator app, or a recovery code.");
    return request_redraw();
  }
  auto config = launch_config();
  if (!config) return request_redraw();
  std::optional<std::string> label;
  // A label is sent only when the user asked to trust the device. two_factor_job reports "not
  // kept" without a returned token only when a label was sent.
  if (state_.two_factor->trust) label = launcher::device_label();
  // The account and challenge are copied into both closures now, because on_two_factor_result may
  // reset state_.two_factor before or after it uses them.
  start_account_job(
      "Checking the code...", "sign-in code",
      [setup = options_.jobs, config = std::move(*config), tokens = ports_.tokens, account = state_.two_factor->account,
       challenge = state_.two_factor->challenge, code = std::move(*code), label = std::move(label),
       stored = device_store_answer()] {
        return two_factor_job(setup, config, tokens, account, challenge, code, label, stored);
      },
      [account = state_.two_factor->account](Launcher& launcher, std::string_view name,
                                             launcher::Result<launcher::Session> result) {
        launcher.on_two_factor_result(name, account, std::move(result));
      });
}

void Launcher::sign_up() {
  if (!may_start(state_.busy)) return;
  const SignUpChecks checks = check_sign_up_fields();
  // All four checks must pass. For example, if only the email and password fail, the message reads
  // "Not yet: check the email and the password (in red above)."
  if (!(checks.account_ok && checks.email_ok && checks.password_ok && checks.again_ok)) {
    state_.show_field_errors = true;
    set_message(MessageKind::Failure, fmt::format("Not yet: check {} (in red above).", failed_names_text(checks)));
    return request_redraw();
  }
  state_.show_field_errors = false;
  std::string account = trimmed(ports_.inputs, InputId::SignUpAccount);
  std::string email = trimmed(ports_.inputs, InputId::Email);
  std::string password = ports_.inputs.text(InputId::Password);
  // Fills the sign-in account field, so the page shown after registration already names the new
  // account.
  ports_.inputs.set_text(InputId::SignInAccount, account);
  save_form_settings();
  auto config = launch_config();
  if (!config) return request_redraw();
  start_account_job(
      "Making your account...", "register",
      [setup = options_.jobs, config = std::move(*config), tokens = ports_.tokens, account, email, password] {
        return register_and_sign_in(setup, config, tokens, account, email, password);
      },
      [account, email](Launcher& launcher, std::string_view name, launcher::Result<RegisterOutcome> result) {
        launcher.on_registered(name, account, email, std::move(result));
      });
}

// Stricter email checks are left to the server; the only local check is that the text contains
// '@'.
void Launcher::request_reset_code() {
  if (!may_start(state_.busy)) return;
  std::string email = trimmed(ports_.inputs, InputId::ResetEmail);
  if (email.find('@') == std::string::npos) {
    set_message(MessageKind::Failure, "The email of your account, please.");
    return request_redraw();
  }
  auto config = launch_config();
  if (!config) return request_redraw();
  // A member-function handler is enough here, because the result needs no account or email.
  start_account_job(
      "Sending the code...", "request reset",
      [setup = options_.jobs, config = std::move(*config), email] { return reset_code_job(setup, config, email); },
      &Launcher::on_reset_code_sent);
}

// Reuses the sign-up checks but only looks at the two password results; the account and email
// fields play no part.
void Launcher::set_new_password() {
  if (!may_start(state_.busy)) return;
  const SignUpChecks checks = check_sign_up_fields();
  std::string code = trimmed(ports_.inputs, InputId::ResetCode);
  // The code only has to be 8 characters once trimmed; any characters pass.
  if (!(reset_code_ok(code) && checks.password_ok && checks.again_ok)) {
    state_.show_field_errors = true;
    set_message(MessageKind::Failure, "The 8-character code, and a new password twice.");
    return request_redraw();
  }
  state_.show_field_errors = false;
  // Comes from the same field as the code request and is not checked again here.
  std::string email = trimmed(ports_.inputs, InputId::ResetEmail);
  std::string password = ports_.inputs.text(InputId::Password);
  auto config = launch_config();
  if (!config) return request_redraw();
  start_account_job(
      "Setting your password...", "reset password",
      [setup = options_.jobs, config = std::move(*config), email, code, password] {
        return set_password_job(setup, config, email, code, password);
      },
      &Launcher::on_password_set);
}

}  // namespace orvo::window
