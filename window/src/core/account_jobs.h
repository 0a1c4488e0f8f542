#pragma once
// The account actions' jobs and result handlers. A job runs on a worker with
// copies of what it needs and never touches the Launcher; the trusted-device
// tokens are reached only here, since the credential store can block.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/account/account.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/window/check.h"
#include "orvo/window/device_tokens.h"

namespace orvo::window {

class Launcher;

// The account was made and must confirm its email before it can sign in.
struct MustConfirm {
  friend bool operator==(const MustConfirm&, const MustConfirm&) = default;
};
using RegisterOutcome = std::variant<MustConfirm, launcher::SignInOutcome>;

// The account's stored token goes with the sign-in; a challenge means the
// token no longer counts, so it is forgotten before the result returns.
launcher::Result<launcher::SignInOutcome> sign_in_job(const JobSetup& setup, const config::ValidConfig& config,
                                                      const std::shared_ptr<DeviceTokens>& tokens,
                                                      const std::string& account, const std::string& password);
// A session that trusts this device has its token stored for `account`;
// `stored` hears whether it was kept (false too when this device was to be
// trusted and the service gave no token).
launcher::Result<launcher::Session> two_factor_job(const JobSetup& setup, const config::ValidConfig& config,
                                                   const std::shared_ptr<DeviceTokens>& tokens,
                                                   const std::string& account, const std::string& challenge,
                                                   const std::string& code, const std::optional<std::string>& label,
                                                   const StoreAnswer& stored = {});
// Makes the account, then signs in at once unless the email must be confirmed.
launcher::Result<RegisterOutcome> register_and_sign_in(const JobSetup& setup, const config::ValidConfig& config,
                                                       const std::shared_ptr<DeviceTokens>& tokens,
                                                       const std::string& account, const std::string& email,
                                                       const std::string& password);
launcher::Result<void> reset_code_job(const JobSetup& setup, const config::ValidConfig& config,
                                      const std::string& email);
launcher::Result<void> set_password_job(const JobSetup& setup, const config::ValidConfig& config,
                                        const std::string& email, const std::string& code,
                                        const std::string& password);

// The handlers, on the UI thread; each sets busy Idle first and redraws last.
void on_signed_in(Launcher& launcher, std::string_view job_name, const std::string& account,
                  launcher::Result<launcher::SignInOutcome> result);
void on_two_factor_result(Launcher& launcher, std::string_view job_name, const std::string& account,
                          launcher::Result<launcher::Session> result);
// email: the one the registration sent, as captured at submit.
void on_registered(Launcher& launcher, std::string_view job_name, const std::string& account,
                   const std::string& email, launcher::Result<RegisterOutcome> result);
void on_reset_code_sent(Launcher& launcher, std::string_view job_name, launcher::Result<void> result);
void on_password_set(Launcher& launcher, std::string_view job_name, launcher::Result<void> result);

}  // namespace orvo::window
