#pragma once
// The account actions' jobs (their handlers are the Launcher's). A job runs
// on a worker with copies of what it needs and never touches the Launcher;
// the trusted-device tokens are reached only here, since the credential
// store can block.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/account/account.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/window/core/check.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/settings/device_tokens.h"

namespace orvo::window {

// The account was made and must confirm its email before it can sign in
// (one of the two RegisterOutcome, declared with the Launcher's handlers).
struct MustConfirm {
  friend bool operator==(const MustConfirm&, const MustConfirm&) = default;
};

// The login service's client as every job makes it: the start's trusted
// certificates, when given, are the only ones it trusts.
launcher::Result<launcher::LoginClient> make_login_client(const JobSetup& setup, const config::ValidConfig& config);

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
                                        const std::string& email, const std::string& code, const std::string& password);

}  // namespace orvo::window
