#pragma once
// The account, session and realm-list calls of a realm's login service: one
// request and one answer each, sent through the client's transport calls
// (LoginClient::post_json, LoginClient::get_api). Texts go as they are:
// nothing is trimmed, upper-cased or checked. An absent optional is sent as "".

#include "orvo/launcher/account/account.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/login_answers/login_answers.h"
#include "orvo/proto/realm_list.h"

#include <optional>
#include <string_view>
#include <vector>

namespace orvo::config {
class ValidConfig;
}

namespace orvo::launcher {

Result<SignInOutcome> create_session(const LoginClient& client, std::string_view name, std::string_view password,
                                     std::optional<std::string_view> device);
// `label` given: the service is asked to trust this computer under it.
Result<Session> send_two_factor_code(const LoginClient& client, std::string_view challenge, std::string_view code,
                                     std::optional<std::string_view> label);
// True when the service will mail a confirmation; a 2xx answer that is not
// a Registered gives false.
Result<bool> register_account(const LoginClient& client, std::string_view name, std::string_view password,
                              std::string_view email);
// Any 2xx answer is success; its body is not read.
Result<void> request_password_reset(const LoginClient& client, std::string_view email);
Result<void> confirm_password_reset(const LoginClient& client, std::string_view email, std::string_view code,
                                    std::string_view password);
Result<Standing> fetch_standing(const LoginClient& client, std::string_view token);
// GET of realm_list_url(address) on the API agent; the list in the answer's order.
Result<std::vector<proto::Listing>> fetch_realm_list(const LoginClient& client, std::string_view address);
// The same for the configuration's login.realm_list.
Result<std::vector<proto::Listing>> fetch_realm_list(const LoginClient& client, const config::ValidConfig& config);

}  // namespace orvo::launcher
