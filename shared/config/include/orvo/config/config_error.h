#pragma once
// The one error type of the realm configuration: reading, syntax and checks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <fmt/core.h>

#include "orvo/config/file_reader.h"

namespace orvo::config {

// The pages of the `web` table, in their table order.
enum class WebPage : std::uint8_t { RealmStatus, ErrorPage, FailurePage };

// The key named by NotHttp and TooLong. Its own `Web` names a page of the web
// table (and is nested here so it does not clash with the record `Web`).
struct ConfigKey {
  struct Web {
    WebPage page;
    friend bool operator==(const Web&, const Web&) = default;
  };
  struct RealmList {
    friend bool operator==(const RealmList&, const RealmList&) = default;
  };
  struct PatchUrl {
    friend bool operator==(const PatchUrl&, const PatchUrl&) = default;
  };

  constexpr ConfigKey(Web web) : value(web) {}
  constexpr ConfigKey(RealmList list) : value(list) {}
  constexpr ConfigKey(PatchUrl url) : value(url) {}

  std::variant<Web, RealmList, PatchUrl> value;
  friend bool operator==(const ConfigKey&, const ConfigKey&) = default;
};

// "web.realm_status", "web.error_page", "web.failure_page",
// "login.realm_list" or "patch.url".
std::string_view config_key_name(const ConfigKey& key);

// The file could not be read as text.
struct Read {
  std::filesystem::path path;  // as it was given
  std::error_code source;
  friend bool operator==(const Read&, const Read&) = default;
};

// The text is not TOML or does not fit the records.
struct Syntax {
  TomlError error;
  // Same report; the shared text is compared by its bytes.
  friend bool operator==(const Syntax& a, const Syntax& b);
};

// A web address refused by check_web_address.
struct NotHttp {
  ConfigKey field;
  std::string value;
  friend bool operator==(const NotHttp&, const NotHttp&) = default;
};

// login.realm_list holds a "?".
struct QueryInStartUrl {
  std::string value;
  friend bool operator==(const QueryInStartUrl&, const QueryInStartUrl&) = default;
};

// A page of the web table is longer than its room; lengths in bytes.
struct TooLong {
  ConfigKey field;
  std::size_t length;
  std::size_t limit;
  friend bool operator==(const TooLong&, const TooLong&) = default;
};

// login.url is not an https address.
struct NotLoginUrl {
  std::string value;
  friend bool operator==(const NotLoginUrl&, const NotLoginUrl&) = default;
};

// login.service is not an https address.
struct NotServiceUrl {
  std::string value;
  friend bool operator==(const NotServiceUrl&, const NotServiceUrl&) = default;
};

// A realm id below 0 or given twice.
struct RealmId {
  std::int32_t id;
  friend bool operator==(const RealmId&, const RealmId&) = default;
};

struct RealmName {
  std::string name;
  friend bool operator==(const RealmName&, const RealmName&) = default;
};

struct RealmRegion {
  std::string region;
  friend bool operator==(const RealmRegion&, const RealmRegion&) = default;
};

struct RealmRegionName {
  std::string region_name;
  friend bool operator==(const RealmRegionName&, const RealmRegionName&) = default;
};

// lobby.address is not host:port.
struct LobbyAddress {
  std::string address;
  friend bool operator==(const LobbyAddress&, const LobbyAddress&) = default;
};

// Exactly one of tls.certificate and tls.key is given.
struct HalfCertificate {
  friend bool operator==(const HalfCertificate&, const HalfCertificate&) = default;
};

using ConfigError = std::variant<Read, Syntax, NotHttp, QueryInStartUrl, TooLong, NotLoginUrl, NotServiceUrl, RealmId,
                                 RealmName, RealmRegion, RealmRegionName, LobbyAddress, HalfCertificate>;

// The longest value a check's text quotes, in code points.
inline constexpr std::size_t quoted_value_limit = 120;

// The one-line text shown to users (Syntax: the reader's five-line frame).
// Values are inserted as written, cut to quoted_value_limit code points with
// "\u2026"; the result is always valid UTF-8.
std::string describe_config_error(const ConfigError& error);

// The I/O error of Read; none for every other variant.
std::optional<std::error_code> config_error_source(const ConfigError& error);

// The developer form for logs: the variant's name with its fields, e.g.
// `NotHttp { field: Web(ErrorPage), value: "ftp://a" }`.
std::string debug_config_error(const ConfigError& error);

}  // namespace orvo::config

template <>
struct fmt::formatter<orvo::config::ConfigError> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const orvo::config::ConfigError& error, FormatContext& context) const {
    return fmt::formatter<std::string_view>::format(orvo::config::describe_config_error(error), context);
  }
};
