/*
 * Implements the login API's rules over an in-memory account list that mirrors accounts.json.
 * Service::open loads the file once. post and confirm each take the one mutex and then call the
 * private handlers, which assume the lock is held. Handlers that change an account call save,
 * which rewrites the whole file. Sessions, two-factor challenges and reset codes stay in maps
 * keyed by token, challenge id and email, and they expire on the steady clock. Mailed links and
 * codes are written as files into the outbox rather than sent.
 */
#include "service.h"

#include "orvo/dev_realm/log_targets.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "crypto.h"
#include "files.h"
#include "orvo/base/read_file.h"
#include "orvo/base/utf8.h"
#include "orvo/log/log.h"

namespace orvo::dev_realm {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// A session lasts one hour; a trusted device lasts 2,592,000 seconds, which is 30 days.
constexpr std::int64_t session_seconds = 3600;
constexpr std::int64_t device_seconds = std::int64_t{30} * 24 * 3600;
// What the window tells the player: "It works for 30 minutes."
constexpr auto reset_lifetime = std::chrono::minutes(30);

// Wall-clock seconds are used for the stored Unix times (ban ends, device expiry) and for mail
// file names. In-memory expiries use the steady clock instead.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Produces compact JSON. Invalid UTF-8 in a value is replaced rather than thrown on, so building a
// reply cannot throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Builds an error reply of the form {"error": ..., "code": ...}; code is present only when given.
Reply refusal(int status, std::string_view error, std::optional<std::string_view> code = {}) {
  Json body;
  body["error"] = error;
  if (code) body["code"] = *code;
  return {status, dump(body)};
}

Reply bad_body(std::string_view expected) { return refusal(400, "the body is not " + std::string(expected)); }

// The request body as an object whose listed keys are strings (and `trust`,
// when asked for, a boolean); none when it is anything else.
struct Body {
  Json json;
  // at() cannot throw here, because read_body has already checked that every key asked for is a
  // string.
  std::string text(const char* key) const { return json.at(key).get<std::string>(); }
};

// Parses without exceptions, so malformed JSON is discarded and yields none. Extra keys are
// allowed; only the listed ones are checked. For example, {"name":"a","password":1} fails a
// name/password check because password is not a string.
std::optional<Body> read_body(std::string_view text, std::initializer_list<const char*> strings,
                              bool with_trust = false) {
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  for (const char* key : strings) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
  }
  if (with_trust) {
    auto it = json.find("trust");
    if (it == json.end() || !it->is_boolean()) return std::nullopt;
  }
  return Body{std::move(json)};
}

// Counts code points, not bytes, so a name of 32 multi-byte letters passes. Rejects C0 controls,
// DEL, the C1 range up to 0x9f, and any sequence that decode_code_point cannot decode; a name
// holding a tab fails.
bool valid_name(std::string_view name) {
  const std::size_t count = base::code_point_count(name);
  if (count < 1 || count > 32) return false;
  while (!name.empty()) {
    const auto decoded = base::decode_code_point(name);
    if (!decoded) return false;
    const char32_t c = decoded->value;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    name.remove_prefix(decoded->length);
  }
  return true;
}

// Only the text before the last @ is tested, and it must end in +2fa. So "p+2fa@mail" turns
// two-factor on, but "p@mail+2fa" does not.
bool two_factor_email(std::string_view email) {
  const auto at = email.rfind('@');
  return email.substr(0, at).ends_with("+2fa");
}

Json account_json(const Service::Account& a) {
  Json devices = Json::array();
  for (const auto& d : a.devices)
    devices.push_back(Json{{"token_sha256", d.token_sha256}, {"label", d.label}, {"expires", d.expires}});
  Json j;
  j["name"] = a.name;
  j["email"] = a.email;
  j["salt"] = a.salt;
  j["hash"] = a.hash;
  j["confirmed"] = a.confirmed;
  j["two_factor"] = a.two_factor;
  j["banned"] = a.banned;
  // Absent optionals are written as null. account_from reads either null or a missing key back as
  // absent.
  j["until"] = a.until ? Json(*a.until) : Json(nullptr);
  j["confirm_sha256"] = a.confirm_sha256 ? Json(*a.confirm_sha256) : Json(nullptr);
  j["devices"] = std::move(devices);
  return j;
}

// Throws nlohmann's exceptions on a bad shape; the caller turns them into
// one error.
Service::Account account_from(const Json& j) {
  Service::Account a;
  a.name = j.at("name").get<std::string>();
  a.email = j.at("email").get<std::string>();
  a.salt = j.at("salt").get<std::string>();
  a.hash = j.at("hash").get<std::string>();
  a.confirmed = j.at("confirmed").get<bool>();
  a.two_factor = j.at("two_factor").get<bool>();
  a.banned = j.at("banned").get<bool>();
  if (j.contains("until") && !j.at("until").is_null()) a.until = j.at("until").get<std::int64_t>();
  if (j.contains("confirm_sha256") && !j.at("confirm_sha256").is_null())
    a.confirm_sha256 = j.at("confirm_sha256").get<std::string>();
  // A missing devices key gives an empty list, but each device entry present must have all three
  // fields.
  if (j.contains("devices"))
    for (const auto& d : j.at("devices"))
      a.devices.push_back({d.at("token_sha256").get<std::string>(), d.at("label").get<std::string>(),
                           d.at("expires").get<std::int64_t>()});
  return a;
}

}  // namespace

std::expected<std::unique_ptr<Service>, std::string> Service::open(ServiceSettings settings) {
  std::unique_ptr<Service> service(new Service(std::move(settings)));
  const auto& path = service->settings_.accounts;
  std::error_code ec;
  // No file at the path means a fresh realm with no accounts; the file is first created by the
  // next save.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return service;
  auto text = base::read_file(path);
  if (!text) return std::unexpected(io_failure("cannot read the accounts", path, text.error().value()));
  try {
    const Json doc = Json::parse(*text);
    // A parse error, a missing accounts key or any bad entry aborts the whole load. Nothing is
    // saved on that path, so the file stays as it was.
    for (const auto& entry : doc.at("accounts")) service->accounts_.push_back(account_from(entry));
  } catch (const Json::exception& e) {
    return std::unexpected("cannot read the accounts " + path.string() + ": " + e.what());
  }
  return service;
}

Reply Service::post(std::string_view route, std::string_view body) {
  // Every handler below runs under this lock, including the save and mail calls they make.
  std::lock_guard lock(mutex_);
  if (route == "session") return create_session(body);
  if (route == "session/code") return send_code(body);
  if (route == "register") return register_account(body);
  if (route == "reset") return request_reset(body);
  if (route == "reset/confirm") return confirm_reset(body);
  if (route == "standing") return standing(body);
  return refusal(404, "no such route");
}

// Linear scans that return the first match, or null when there is none.
Service::Account* Service::find_name(std::string_view name) {
  for (auto& a : accounts_)
    if (a.name == name) return &a;
  return nullptr;
}

Service::Account* Service::find_email(std::string_view email) {
  for (auto& a : accounts_)
    if (a.email == email) return &a;
  return nullptr;
}

// Rewrites the whole account list. A failed write is only logged, so the in-memory change stays
// and the caller still answers with success.
void Service::save() {
  Json list = Json::array();
  for (const auto& a : accounts_) list.push_back(account_json(a));
  Json doc;
  doc["accounts"] = std::move(list);
  if (auto ok = write_file_atomic(settings_.accounts, doc.dump(2) + "\n"); !ok)
    ORVO_WARN(dev_realm_target, "the accounts were not saved: {}", ok.error());
}

void Service::mail(std::string_view kind, std::string_view text) {
  ++mail_count_;
  // Names take the form <unix seconds>-<count>-<kind>.txt; the counter keeps two mails sent in the
  // same second apart.
  const auto name = std::to_string(unix_now()) + "-" + std::to_string(mail_count_) + "-" + std::string(kind) + ".txt";
  if (auto ok = write_file_atomic(settings_.outbox / name, text); !ok)
    ORVO_WARN(dev_realm_target, "a mail was not written: {}", ok.error());
}

std::string Service::new_session(const Account& account, std::optional<std::string> device,
                                 std::optional<std::int64_t> device_expires_in) {
  // The raw token is the map key. The reply carries empty avatar and character lists and a null
  // avatar_realm. device and device_expires_in are non-null only when send_code has just trusted a
  // device.
  std::string token = random_hex(32);
  sessions_[token] = SessionEntry{account.name, Clock::now() + std::chrono::seconds(session_seconds)};
  Json s;
  s["token"] = token;
  s["expires_in"] = session_seconds;
  s["avatars"] = Json::array();
  s["avatar_realm"] = nullptr;
  s["characters"] = Json::array();
  s["second_factor"] = account.two_factor;
  s["device"] = device ? Json(*device) : Json(nullptr);
  s["device_expires_in"] = device_expires_in ? Json(*device_expires_in) : Json(nullptr);
  return dump(s);
}

Reply Service::create_session(std::string_view text) {
  const auto body = read_body(text, {"name", "password"});
  if (!body) return bad_body("an object with the texts name and password");
  Account* account = find_name(body->text("name"));
  // An unknown name costs the same hash as a known one, so the answer's
  // time does not tell which names exist.
  const std::string hash = password_hash(body->text("password"), account ? account->salt : std::string(32, '0'));
  // Gives one 401 text for both an unknown name and a wrong password.
  if (account == nullptr || !same_secret(hash, account->hash)) return refusal(401, "wrong account name or password");
  // A ban with no until is permanent; a ban with until lasts only while until is after now, and an
  // ended ban falls through to sign-in. The checks run in the order password, ban, confirmation,
  // two-factor, so the ban is revealed only to someone with the right password.
  if (account->banned && (!account->until || *account->until > unix_now())) {
    Json out;
    out["error"] = "this account is banned";
    out["until"] = account->until ? Json(*account->until) : Json(nullptr);
    return {403, dump(out)};
  }
  if (!account->confirmed) return refusal(401, "this account's email address is not confirmed yet", "UNCONFIRMED");
  if (account->two_factor) {
    bool trusted = false;
    const auto device = body->json.find("device");
    // The client's device token is hashed and compared with each stored, unexpired device digest.
    // A missing, empty or non-string device counts as no device.
    if (device != body->json.end() && device->is_string() && !device->get<std::string>().empty()) {
      const std::string digest = sha256_hex(device->get<std::string>());
      for (const auto& d : account->devices)
        if (d.expires > unix_now() && same_secret(d.token_sha256, digest)) trusted = true;
    }
    if (!trusted) {
      std::string id = random_hex(32);
      // A fresh challenge allows three code attempts within challenge_seconds (300 by default). No
      // session is made until send_code succeeds.
      challenges_[id] = Challenge{account->name, Clock::now() + settings_.challenge_seconds, 3};
      Json out;
      out["two_factor"] = true;
      out["challenge"] = id;
      out["expires_in"] = settings_.challenge_seconds.count();
      return {200, dump(out)};
    }
  }
  return {200, new_session(*account, std::nullopt, std::nullopt)};
}

Reply Service::send_code(std::string_view text) {
  // trust must be a boolean even when it is false, and label must be a string even when it is not
  // used.
  const auto body = read_body(text, {"challenge", "code", "label"}, true);
  if (!body) return bad_body("an object with the texts challenge, code and label and the boolean trust");
  const auto it = challenges_.find(body->text("challenge"));
  // An expired challenge is removed on its first use after expiry; until then it stays in the map.
  if (it == challenges_.end() || it->second.expires <= Clock::now()) {
    if (it != challenges_.end()) challenges_.erase(it);
    return refusal(401, "the sign-in has expired: sign in again", "CHALLENGE_EXPIRED");
  }
  Account* account = find_name(it->second.account);
  if (account == nullptr) {
    challenges_.erase(it);
    return refusal(401, "the sign-in has expired: sign in again", "CHALLENGE_EXPIRED");
  }
  if (!same_secret(body->text("code"), settings_.two_factor_code)) {
    // Each wrong code uses up one try. Starting from 3, the replies say left 2, then left 1, and
    // the third wrong code erases the challenge with a 429.
    if (--it->second.left == 0) {
      challenges_.erase(it);
      return refusal(429, "too many wrong codes: sign in again", "TOO_MANY_CODES");
    }
    Json out;
    out["error"] = "wrong code";
    out["code"] = "WRONG_CODE";
    out["left"] = it->second.left;
    return {401, dump(out)};
  }
  // A right code consumes the challenge, so the same challenge cannot yield a second session.
  challenges_.erase(it);
  if (!body->json.at("trust").get<bool>()) return {200, new_session(*account, std::nullopt, std::nullopt)};
  // Only the SHA-256 of the new device token is stored. The raw token appears once, in this reply,
  // and is valid for 30 days of wall-clock time.
  std::string device = random_hex(32);
  account->devices.push_back({sha256_hex(device), body->text("label"), unix_now() + device_seconds});
  save();
  return {200, new_session(*account, device, device_seconds)};
}

Reply Service::register_account(std::string_view text) {
  const auto body = read_body(text, {"name", "password", "email"});
  if (!body) return bad_body("an object with the texts name, password and email");
  const std::string name = body->text("name");
  const std::string email = body->text("email");
  if (!valid_name(name)) return refusal(400, "the account name must be 1 to 32 characters without controls");
  // The email is only checked for an @ and may already belong to another account; only names must
  // be unique.
  if (email.find('@') == std::string::npos) return refusal(400, "the email address must contain @");
  if (find_name(name) != nullptr) return refusal(409, "the account name is taken");
  Account account;
  account.name = name;
  account.email = email;
  account.salt = random_hex(16);
  account.hash = password_hash(body->text("password"), account.salt);
  account.two_factor = two_factor_email(email);
  // With confirm_email off, the account is confirmed at once and no mail is written.
  account.confirmed = !settings_.confirm_email;
  if (settings_.confirm_email) {
    // The mailed link carries the raw token while the account keeps only its hash, which confirm
    // matches against.
    const std::string token = random_hex(32);
    account.confirm_sha256 = sha256_hex(token);
    mail("confirm", "To: " + email + "\nConfirm the account " + name + ":\n" + settings_.base_url +
                        "api/account/confirm?token=" + token + "\n");
  }
  accounts_.push_back(std::move(account));
  save();
  Json out;
  out["confirm_email"] = settings_.confirm_email;
  return {200, dump(out)};
}

Reply Service::request_reset(std::string_view text) {
  const auto body = read_body(text, {"email"});
  if (!body) return bad_body("an object with the text email");
  const std::string email = body->text("email");
  // The reply is the same empty 200 whether or not the address is known. A repeat request replaces
  // the earlier code for that email.
  if (find_email(email) != nullptr) {
    const std::string code = random_reset_code();
    resets_[email] = ResetCode{code, Clock::now() + reset_lifetime};
    mail("reset", fmt::format("To: {}\nThe code that resets your password (it works for {} minutes): {}\n", email,
                              reset_lifetime.count(), code));
  }
  return {200, ""};
}

Reply Service::confirm_reset(std::string_view text) {
  const auto body = read_body(text, {"email", "code", "password"});
  if (!body) return bad_body("an object with the texts email, code and password");
  const std::string email = body->text("email");
  const auto it = resets_.find(email);
  Account* account = find_email(email);
  // All four failures share one message. The typed code passes through reset_code_as_mailed before
  // the comparison. An expired code is not erased here; it stays until a new request replaces it.
  if (it == resets_.end() || account == nullptr || it->second.expires <= Clock::now() ||
      !same_secret(it->second.code, reset_code_as_mailed(body->text("code"))))
    return refusal(400, "wrong or expired code");
  // Success consumes the code and gives the account a new salt as well as a new hash. Sessions
  // that were already issued are not touched.
  resets_.erase(it);
  account->salt = random_hex(16);
  account->hash = password_hash(body->text("password"), account->salt);
  save();
  return {200, ""};
}

Reply Service::standing(std::string_view text) {
  const auto body = read_body(text, {"token"});
  if (!body) return bad_body("an object with the text token");
  const auto it = sessions_.find(body->text("token"));
  const Account* account = it == sessions_.end() ? nullptr : find_name(it->second.account);
  // An unknown or expired token gets a 401, and expired entries stay in the map. When account is
  // null the || short-circuits, so the end iterator is never read.
  if (account == nullptr || it->second.expires <= Clock::now()) return refusal(401, "unknown session");
  Json out;
  // banned uses the same test as create_session, but until is reported even for a ban that has
  // ended.
  out["banned"] = account->banned && (!account->until || *account->until > unix_now());
  out["until"] = account->until ? Json(*account->until) : Json(nullptr);
  return {200, dump(out)};
}

Reply Service::confirm(std::string_view token) {
  // Takes the mutex itself, because this path is reached without going through post.
  std::lock_guard lock(mutex_);
  const std::string digest = sha256_hex(token);
  for (auto& a : accounts_) {
    if (a.confirm_sha256 && same_secret(*a.confirm_sha256, digest)) {
      a.confirmed = true;
      // Clearing the digest makes each link single-use; a second visit gets the 400 below.
      a.confirm_sha256.reset();
      save();
      return {200, dump(Json{{"confirmed", a.name}})};
    }
  }
  return refusal(400, "unknown or used confirmation link");
}

}  // namespace orvo::dev_realm
