/*
 * Judges "host:port" text: the part after the last colon must be a port, and the part before it a
 * bracketed IPv6 literal or a plain host name.
 */
#include "orvo/config/host_port.h"

#include "host_chars.h"
#include "orvo/base/port.h"
#include "orvo/config/ipv6.h"

namespace orvo::config {

bool parse_host_port(std::string_view text) {
  // The last colon, so "[::1]:7000" keeps the colons inside its brackets.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  if (!base::parse_port_text(text.substr(colon + 1))) return false;
  const std::string_view host = text.substr(0, colon);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    return is_ipv6_text(host.substr(1, host.size() - 2));
  }
  return is_host_name(host);
}

}  // namespace orvo::config
