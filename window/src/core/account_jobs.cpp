// The account jobs (worker threads) and their result handlers (UI thread).

#include "account_jobs.h"

#include <fmt/format.h>

#include "orvo/launcher/account/operations.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/window/core/launcher.h"

namespace orvo::window {
namespace {

using launcher::LauncherError;
using launcher::Result;

// The error of a failed result; null when it holds a value.
template <class T>
const LauncherError* error_of(const Result<T>& result) {
  // The pointer is valid only as long as the result it came from.
  return result ? nullptr : &result.error();
}

}  // namespace

Result<launcher::LoginClient> make_login_client(const JobSetup& setup, const config::ValidConfig& config) {
  std::optional<std::string_view> pem;
  // The view points into setup, which outlives the client creation.
  if (setup.trust_pem) pem = *setup.trust_pem;
  return launcher::LoginClient::create(config, pem, setup.client);
}

Result<launcher::SignInOutcome> sign_in_job(const JobSetup& setup, const config::ValidConfig& config,
                                            const std::shared_ptr<DeviceTokens>& tokens, const std::string& account,
                                            const std::string& password) {
  auto client = make_login_client(setup, config);
  if (!client) return std::unexpected(std::move(client.error()));
  // Blocking is fine here because this runs on a worker thread. With no stored token, no device is
  // sent.
  const std::optional<std::string> token = tokens->load_device_token(account);
  std::optional<std::string_view> device;
  // The view points into token, which lives until the function returns, longer than create_session
  // needs.
  if (token) device = *token;
  auto outcome = launcher::create_session(*client, account, password, device);
  // Gone before the two-factor page shows: the next sign-in sends none.
  if (outcome && std::holds_alternative<launcher::Challenge>(*outcome)) tokens->forget_device_token(account);
  return outcome;
}

Result<launcher::Session> two_factor_job(const JobSetup& setup, const config::ValidConfig& config,
                                         const std::shared_ptr<DeviceTokens>& tokens, const std::string& account,
                                         const std::string& challenge, const std::string& code,
                                         const std::optional<std::string>& label, const StoreAnswer& stored) {
  auto client = make_login_client(setup, config);
  if (!client) return std::unexpected(std::move(client.error()));
  std::optional<std::string_view> sent_label;
  if (label) sent_label = *label;
  auto session = launcher::send_two_factor_code(*client, challenge, code, sent_label);
  // A returned device token goes to the store together with the callback. If a label was sent but
  // no token came back, the callback is told false at once, so the UI shows the not-remembered
  // line.
  if (session && session->device) {
    tokens->store_device_token(account, *session->device, stored);
  } else if (session && label && stored) {
    stored(false);
  }
  return session;
}

Result<RegisterOutcome> register_and_sign_in(const JobSetup& setup, const config::ValidConfig& config,
                                             const std::shared_ptr<DeviceTokens>& tokens, const std::string& account,
                                             const std::string& email, const std::string& password) {
  auto client = make_login_client(setup, config);
  if (!client) return std::unexpected(std::move(client.error()));
  auto registered = launcher::register_account(*client, account, password, email);
  if (!registered) return std::unexpected(std::move(registered.error()));
  // A true value means the new account must confirm its email, so no sign-in is tried.
  if (*registered) return MustConfirm{};
  // The first sign-in of a new account sends no device token.
  auto outcome = launcher::create_session(*client, account, password, std::nullopt);
  if (!outcome) {
    // A server that refuses the sign-in as unconfirmed leads to the same confirm-your-email
    // ending.
    if (std::holds_alternative<LauncherError::Unconfirmed>(outcome.error())) return MustConfirm{};
    return std::unexpected(std::move(outcome.error()));
  }
  // Same as in sign_in_job: a challenge drops any stored token for the account.
  if (std::holds_alternative<launcher::Challenge>(*outcome)) tokens->forget_device_token(account);
  return RegisterOutcome(std::move(*outcome));
}

Result<void> reset_code_job(const JobSetup& setup, const config::ValidConfig& config, const std::string& email) {
  auto client = make_login_client(setup, config);
  if (!client) return std::unexpected(std::move(client.error()));
  // Each of these two jobs builds a client and makes a single request.
  return launcher::request_password_reset(*client, email);
}

Result<void> set_password_job(const JobSetup& setup, const config::ValidConfig& config, const std::string& email,
                              const std::string& code, const std::string& password) {
  auto client = make_login_client(setup, config);
  if (!client) return std::unexpected(std::move(client.error()));
  return launcher::confirm_password_reset(*client, email, code, password);
}

void Launcher::on_signed_in(std::string_view job_name, const std::string& account,
                            Result<launcher::SignInOutcome> result) {
  // Every handler first sets busy back to Idle, which lets the next account action start.
  state_.busy = BusyState::Idle;
  if (result) {
    on_sign_in_outcome(account, std::move(*result));
  } else {
    // report_job_error turns the error into text that names the job; on_sign_in_outcome then shows
    // it.
    on_sign_in_outcome(account, std::unexpected(report_job_error(result.error(), job_name)));
  }
  request_redraw();
}

void Launcher::on_two_factor_result(std::string_view job_name, const std::string&, Result<launcher::Session> result) {
  LauncherState& state = state_;
  state.busy = BusyState::Idle;
  if (!result) {
    const auto* refused = std::get_if<LauncherError::TwoFactor>(&result.error());
    // Only an expired challenge returns the user to the sign-in page. With any other refusal the
    // two-factor page stays, so another code can be tried.
    if (refused && std::holds_alternative<launcher::TwoFactorRefusal::Expired>(refused->refusal.kind)) {
      state.two_factor.reset();
      state.page = LauncherPage::SignIn;
    }
    show_job_error(job_name, error_of(result));
    return request_redraw();
  }
  // On success the challenge and its code field are cleared before the session is applied.
  state.two_factor.reset();
  ports_.inputs.set_text(InputId::TwoFactorCode, "");
  apply_session(std::move(*result));
  request_redraw();
}

void Launcher::on_registered(std::string_view job_name, const std::string& account, const std::string& email,
                             Result<RegisterOutcome> result) {
  LauncherState& state = state_;
  state.busy = BusyState::Idle;
  // show_job_error returns true when it showed an error.
  if (show_job_error(job_name, error_of(result))) return request_redraw();
  // A registration that signed in goes down the normal sign-in path, which can include a
  // two-factor challenge; the other outcome is MustConfirm.
  if (auto* outcome = std::get_if<launcher::SignInOutcome>(&*result)) {
    on_sign_in_outcome(account, std::move(*outcome));
    return request_redraw();
  }
  Inputs& inputs = ports_.inputs;
  // SignInAccount is left as it is, since sign_up filled it with the new account name.
  for (const InputId id :
       {InputId::SignUpAccount, InputId::Email, InputId::Password, InputId::PasswordAgain, InputId::SignInPassword}) {
    inputs.set_text(id, "");
  }
  state.page = LauncherPage::SignIn;
  state.show_field_errors = false;
  set_message(MessageKind::Success,
              fmt::format("A link to confirm your email is on its way to {}. Open it, then sign in here.", email),
              "Account made");
  inputs.focus(InputId::SignInPassword);
  request_redraw();
}

void Launcher::on_reset_code_sent(std::string_view job_name, Result<void> result) {
  state_.busy = BusyState::Idle;
  if (!show_job_error(job_name, error_of(result))) {
    // code_sent is set only on success; on_password_set clears it again.
    state_.code_sent = true;
    set_message(MessageKind::Plain, "If an account has that email, a code is on its way. It works for 30 minutes.");
  }
  request_redraw();
}

void Launcher::on_password_set(std::string_view job_name, Result<void> result) {
  LauncherState& state = state_;
  state.busy = BusyState::Idle;
  if (!show_job_error(job_name, error_of(result))) {
    state.code_sent = false;
    // ResetEmail is kept, so a later reset starts from the same email.
    for (const InputId id : {InputId::Password, InputId::PasswordAgain, InputId::ResetCode}) {
      ports_.inputs.set_text(id, "");
    }
    state.page = LauncherPage::SignIn;
    state.show_field_errors = false;
    set_message(MessageKind::Success, "Sign in with your new password.", "Password changed");
  }
  request_redraw();
}

}  // namespace orvo::window
