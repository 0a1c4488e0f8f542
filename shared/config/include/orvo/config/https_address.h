#pragma once
// The login service's addresses: https only, parsed into parts.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace orvo::config {

// An https address split into its parts. Made only by parse_https_address,
// so every value keeps its rules: host of ASCII letters, digits, "-" and ".";
// path beginning with "/" of bytes 33..126 without "#" or "?"; port 1..65535.
struct HttpsAddress {
  std::string host;
  std::string path = "/";
  std::uint16_t port = 443;
  friend bool operator==(const HttpsAddress&, const HttpsAddress&) = default;
};

// Parses "https://host[:port][/path]". A refusal gives back the whole input.
std::expected<HttpsAddress, std::string> parse_https_address(std::string_view text);

// The one text form: ":port" only when not 443; parse(format(a)) == a.
std::string format_https_address(const HttpsAddress& address);

}  // namespace orvo::config

template <>
struct fmt::formatter<orvo::config::HttpsAddress> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const orvo::config::HttpsAddress& address, FormatContext& context) const {
    return fmt::formatter<std::string_view>::format(orvo::config::format_https_address(address), context);
  }
};
