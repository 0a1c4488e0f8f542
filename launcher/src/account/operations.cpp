// The account, session and realm-list calls: each builds its body, posts or
// gets through the client, and reads the answer.

#include "orvo/launcher/account/operations.h"

#include "orvo/config/valid_config.h"
#include "orvo/launcher/http/login_client.h"
#include "orvo/launcher/login_answers/login_answers.h"
#include "orvo/proto/json_read.h"
#include "orvo/proto/realm_list.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <utility>

namespace orvo::launcher {

namespace {

using Body = nlohmann::ordered_json;

// Whatever 2xx status the answer had, its unreadable body is reported as 200.
LauncherError not_an_answer(std::string_view what, const proto::ReadError& error, Service service = Service::Login) {
  // The status is always 200 and the service defaults to Login. Only fetch_realm_list passes
  // RealmManager.
  return LauncherError(LauncherError::Refused{
      200, fmt::format("an answer that is not {}: {}", what, proto::describe_read_error(error)), service});
}

// Shared by create_session and send_two_factor_code, so both report "an answer that is not a
// session: ...".
constexpr std::string_view session_kind = "a session";

// A value goes into the body as it is; post_json replaces invalid UTF-8 when
// it serialises.
std::string text(std::string_view value) { return std::string(value); }
// An absent optional becomes "", so the field is always present in the body: device none sends
// "device": "".
std::string text(std::optional<std::string_view> value) { return std::string(value.value_or(std::string_view{})); }

// A second factor is asked for only when the answer is an object whose "two_factor" member is
// true. A missing or false member, or a non-object answer, falls through to reading a session.
bool asks_second_factor(const proto::JsonValue& value) {
  if (value.kind() != proto::JsonKind::Object) return false;
  const proto::JsonValue* flag = value.find("two_factor");
  return flag != nullptr && flag->is_true();
}

}  // namespace

// Transport errors are passed on unchanged. The answer is parsed once, then read as a Challenge or
// as a Session, and a failed read is wrapped by not_an_answer.
Result<SignInOutcome> create_session(const LoginClient& client, std::string_view name, std::string_view password,
                                     std::optional<std::string_view> device) {
  Body body = Body::object();
  body["name"] = text(name);
  body["password"] = text(password);
  body["device"] = text(device);
  auto answer = client.post_json("account/session", body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto value = proto::parse_json_value(*answer);
  if (!value) return std::unexpected(not_an_answer(session_kind, value.error()));
  if (asks_second_factor(*value)) {
    auto challenge = read_challenge(*value);
    if (!challenge) return std::unexpected(not_an_answer(session_kind, challenge.error()));
    return SignInOutcome(std::in_place_type<Challenge>, std::move(*challenge));
  }
  auto session = read_session(*value);
  if (!session) return std::unexpected(not_an_answer(session_kind, session.error()));
  return SignInOutcome(std::in_place_type<Session>, std::move(*session));
}

Result<Session> send_two_factor_code(const LoginClient& client, std::string_view challenge, std::string_view code,
                                     std::optional<std::string_view> label) {
  Body body = Body::object();
  body["challenge"] = text(challenge);
  body["code"] = text(code);
  // "trust" follows only from whether a label was given. Both fields are always sent, with label
  // "" when none.
  body["trust"] = label.has_value();
  body["label"] = text(label);
  auto answer = client.post_json("account/session/code", body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The session is read straight from the answer text, unlike create_session, which parses first
  // to check for a second factor.
  auto session = read_session(std::string_view(*answer));
  if (!session) return std::unexpected(not_an_answer(session_kind, session.error()));
  return std::move(*session);
}

Result<bool> register_account(const LoginClient& client, std::string_view name, std::string_view password,
                              std::string_view email) {
  Body body = Body::object();
  body["name"] = text(name);
  body["password"] = text(password);
  body["email"] = text(email);
  auto answer = client.post_json("account/register", body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The account exists either way; only the promise of a mail is unknown.
  const auto registered = read_registered(*answer);
  // A read error is dropped here rather than wrapped by not_an_answer, so it never fails the call.
  return registered.has_value() && registered->confirm_email;
}

Result<void> request_password_reset(const LoginClient& client, std::string_view email) {
  Body body = Body::object();
  body["email"] = text(email);
  auto answer = client.post_json("account/reset", body);
  // Only a transport error fails this call. The answer's contents never matter.
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

Result<void> confirm_password_reset(const LoginClient& client, std::string_view email, std::string_view code,
                                    std::string_view password) {
  Body body = Body::object();
  body["email"] = text(email);
  body["code"] = text(code);
  body["password"] = text(password);
  auto answer = client.post_json("account/reset/confirm", body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

Result<Standing> fetch_standing(const LoginClient& client, std::string_view token) {
  Body body = Body::object();
  body["token"] = text(token);
  auto answer = client.post_json("account/standing", body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // read_standing works on the raw answer text. Its error is reported as "an answer that is not a
  // standing".
  auto standing = read_standing(*answer);
  if (!standing) return std::unexpected(not_an_answer("a standing", standing.error()));
  return *standing;
}

Result<std::vector<proto::Listing>> fetch_realm_list(const LoginClient& client, std::string_view address) {
  // This is a GET on the API agent, not a post_json, to the address realm_list_url derives from
  // the given one.
  auto answer = client.get_api(realm_list_url(address));
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto list = proto::read_realm_list(*answer);
  // An unreadable list is blamed on RealmManager, not on the login service.
  if (!list) return std::unexpected(not_an_answer("a realm list", list.error(), Service::RealmManager));
  return std::move(*list);
}

Result<std::vector<proto::Listing>> fetch_realm_list(const LoginClient& client, const config::ValidConfig& config) {
  // Delegates to fetch_realm_list with the configuration's login.realm_list as the address.
  return fetch_realm_list(client, config.file().login.realm_list);
}

}  // namespace orvo::launcher
