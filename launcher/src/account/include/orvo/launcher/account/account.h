#pragma once
// Account, session and realm operations that need no LoginClient: the
// realm configuration fetch (it runs before any client exists) and the
// built-in login-service address. The account calls over a client are in
// operations.h.

#include "orvo/config/valid_config.h"
#include "orvo/launcher/errors/error.h"
#include "orvo/launcher/login_answers/login_answers.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvo::launcher {

// A sign-in either signed the account in or asks for a second factor, to be
// answered with send_two_factor_code (operations.h).
using SignInOutcome = std::variant<Session, Challenge>;

// The realm list's address for a `login.realm_list` value: "realms.json" in
// the folder of the address (cut before its last "/"); an address with no
// "/" after its host is taken whole as the folder.
std::string realm_list_url(std::string_view realm_list);

// A realm configuration as fetched: the text exactly as received, and the
// configuration it passed parse_config as.
struct FetchedRealmConfig {
  std::string text;
  config::ValidConfig config;
};

// GET of "launcher.toml" beside `address` ("/" added when missing) on an
// agent of its own (60 s for the whole exchange). `pem` none: the operating
// system's trust store; bytes without a certificate: NoTrust before any
// request. The text must be UTF-8 and pass parse_config.
Result<FetchedRealmConfig> fetch_realm_config_with_text(std::string_view address, std::optional<std::string_view> pem);

// fetch_realm_config_with_text's configuration.
Result<config::ValidConfig> fetch_realm_config(std::string_view address, std::optional<std::string_view> pem);

// The built-in https address of the login service (a build setting), ending
// with "/", without white space at either end.
std::string default_login_service_address();

}  // namespace orvo::launcher
