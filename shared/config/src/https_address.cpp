#include "orvo/config/https_address.h"

#include <algorithm>

#include <fmt/format.h>

#include "host_chars.h"
#include "orvo/base/port.h"

namespace orvo::config {
namespace {

constexpr std::string_view scheme = "https://";

bool is_path_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Printable ASCII without the space; refusing "#" and "?" keeps fragments and queries out of the
  // path.
  return byte >= 33 && byte <= 126 && c != '#' && c != '?';
}

}  // namespace

std::expected<HttpsAddress, std::string> parse_https_address(std::string_view text) {
  const auto refuse = [text] { return std::unexpected(std::string(text)); };
  if (!text.starts_with(scheme)) return refuse();
  const std::string_view rest = text.substr(scheme.size());

  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);

  HttpsAddress address;
  // The first colon starts the port; a bracketed IPv6 host cannot appear, since "[" fails the host
  // rule.
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    const auto port = base::parse_port_text(authority.substr(colon + 1));
    if (!port) return refuse();
    address.port = *port;
  }
  if (!is_host_name(host)) return refuse();
  if (!std::ranges::all_of(path, is_path_byte)) return refuse();
  address.host = host;
  address.path = path;
  return address;
}

std::string format_https_address(const HttpsAddress& address) {
  if (address.port == 443) return fmt::format("{}{}{}", scheme, address.host, address.path);
  return fmt::format("{}{}:{}{}", scheme, address.host, address.port, address.path);
}

}  // namespace orvo::config
