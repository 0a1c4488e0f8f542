// The realm configuration fetch, the realm list's address and the built-in
// login-service address.

#include "orvo/launcher/account/account.h"

#include "built_in_address.h"
#include "orvo/base/utf8.h"
#include "orvo/launcher/http/agent.h"
#include "orvo/launcher/http/login_client.h"

#include <array>
#include <chrono>
#include <utility>

namespace orvo::launcher {

namespace {

// Handed to the agent as its `whole` option for every config fetch made below.
constexpr std::chrono::seconds config_fetch_whole{60};

}  // namespace

std::string realm_list_url(std::string_view realm_list) {
  std::string_view folder = realm_list;
  const std::size_t scheme_end = realm_list.find("://");
  // Without a slash after the scheme, the last slash belongs to the scheme itself, so nothing may
  // be cut; an address with no scheme is always cut at its last slash, if it has one.
  const bool has_path =
      scheme_end == std::string_view::npos || realm_list.find('/', scheme_end + 3) != std::string_view::npos;
  if (has_path) {
    const std::size_t last = realm_list.rfind('/');
    if (last != std::string_view::npos) folder = realm_list.substr(0, last);
  }
  return std::string(folder) + "/realms.json";
}

Result<FetchedRealmConfig> fetch_realm_config_with_text(std::string_view address, std::optional<std::string_view> pem) {
  auto roots = realm_root_store(pem);
  if (!roots) return std::unexpected(std::move(roots.error()));
  AgentOptions options;
  options.whole = config_fetch_whole;
  options.buffer_limit = answer_body_limit;
  const Agent agent(std::move(*roots), std::move(options));

  std::string url(address);
  if (url.empty() || url.back() != '/') url += '/';
  url += "launcher.toml";
  // A configuration changes under the same name: no cache may keep an old one.
  static const std::array<std::string, 1> headers{std::string(revalidate_header)};
  auto answer = agent.get(url, headers);
  if (!answer) return std::unexpected(LauncherError(LauncherError::Http{std::move(answer.error())}));
  auto body = check_response(std::move(*answer));
  if (!body) return std::unexpected(std::move(body.error()));
  // The body is checked as UTF-8 before it is parsed, and a refusal here is reported with status
  // 200.
  if (!base::is_valid_utf8(*body))
    return std::unexpected(LauncherError(LauncherError::Refused{200, "a realm config that is not text"}));
  auto config = config::parse_config(*body);
  if (!config) return std::unexpected(LauncherError(std::move(config.error())));
  return FetchedRealmConfig{std::move(*body), std::move(*config)};
}

// Same fetch, keeping only the parsed configuration and dropping the text.
Result<config::ValidConfig> fetch_realm_config(std::string_view address, std::optional<std::string_view> pem) {
  auto fetched = fetch_realm_config_with_text(address, pem);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  return std::move(fetched->config);
}

std::string default_login_service_address() {
  return std::string(detail::trim_white_space(detail::built_in_login_service_address()));
}

}  // namespace orvo::launcher
