/*
 * Turns each ConfigError alternative into text. There is a human line that names the key, a cut
 * copy of the value and the rule it broke, and a debug form that lists every field with the
 * strings quoted in full. Both are std::visit calls with one lambda per alternative, so a new
 * alternative needs a lambda in each. The public entry points pass the result through repair_utf8,
 * because values and path bytes need not be UTF-8. config_key_name, Syntax equality and
 * config_error_source give a key's dotted name, a field-by-field comparison, and the I/O error
 * behind a read failure.
 */
#include "orvo/config/config_error.h"

#include <fmt/format.h>

#include "orvo/base/overloaded.h"
#include "orvo/base/quote.h"
#include "orvo/base/utf8.h"

namespace orvo::config {
namespace {

// These only fill in the texts. They hold the same numbers as the limits check.cpp enforces, so a
// change there needs the same change here.
constexpr std::size_t name_limit = 32;
constexpr std::size_t region_limit = 4;

// A value quoted in a check's text is cut, so a long one cannot push the
// key and the rule off a line, a box or the screen.
std::string cut(std::string_view value) { return base::cut_to_code_points(value, quoted_value_limit); }

std::string path_text(const std::filesystem::path& path) {
  // The path's raw bytes are taken as char8_t, reinterpreted as char, and any invalid sequence is
  // repaired.
  const std::u8string bytes = path.u8string();
  // A Linux path may hold any bytes; the text must stay valid UTF-8.
  return base::repair_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

std::string describe(const ConfigError& error) {
  // std::visit needs a lambda callable for every alternative, so leaving one out fails to compile
  // rather than producing an empty text.
  return std::visit(
      base::Overloaded{
          [](const Read& e) { return fmt::format("{}: {}", path_text(e.path), e.source.message()); },
          [](const Syntax& e) { return e.error.message; },
          [](const NotHttp& e) {
            // Values are cut to quoted_value_limit here, unlike the debug form, which shows them
            // whole.
            return fmt::format("{}: {} is not an http:// or https:// address of printable ASCII",
                               config_key_name(e.field), cut(e.value));
          },
          [](const QueryInStartUrl& e) {
            return fmt::format("{}: {} has a '?', which would end it in the start URL",
                               config_key_name(ConfigKey::RealmList{}), cut(e.value));
          },
          [](const TooLong& e) {
            // The length and limit are the byte counts from check_page, shown as characters. They
            // agree because a value only reaches the length test after passing the printable-ASCII
            // rule.
            return fmt::format("{}: {} characters, but at most {} fit in Orvo.exe", config_key_name(e.field), e.length,
                               e.limit);
          },
          [](const NotLoginUrl& e) {
            return fmt::format("login.url: {} is not an https:// address with a host and no query", cut(e.value));
          },
          [](const NotServiceUrl& e) {
            return fmt::format("login.service: {} is not an https:// address with a host and no query", cut(e.value));
          },
          [](const RealmId& e) { return fmt::format("realm.id: {} is below 0 or given twice", e.id); },
          [](const RealmName& e) {
            // name_limit fills the rule's upper bound, giving "1 to 32".
            return fmt::format(
                "realm.name: {} is not 1 to {} Latin-1 characters without control "
                "characters or outer spaces",
                cut(e.name), name_limit);
          },
          [](const RealmRegion& e) {
            return fmt::format("realm.region: {} is not 1 to {} capital letters (\"US\", \"EU\", \"OCE\")",
                               cut(e.region), region_limit);
          },
          [](const RealmRegionName& e) {
            return fmt::format(
                "realm.region_name: {} is not 1 to {} Latin-1 characters without "
                "control characters, < or >, or outer spaces, of a realm with a region",
                cut(e.region_name), name_limit);
          },
          [](const LobbyAddress& e) {
            return fmt::format("lobby.address: {} is not host:port (a port from 1 to 65535)", cut(e.address));
          },
          [](const HalfCertificate&) {
            return std::string("tls.certificate and tls.key go together: name both files or neither");
          },
      },
      error);
}

// The trailing return covers a WebPage value outside the three named ones, which a switch without
// a default lets through.
std::string page_name(WebPage page) {
  switch (page) {
    case WebPage::RealmStatus: return "RealmStatus";
    case WebPage::ErrorPage: return "ErrorPage";
    case WebPage::FailurePage: return "FailurePage";
  }
  return "?";
}

std::string debug_key(const ConfigKey& key) {
  // Keys are named by their alternative's type here, unlike config_key_name's dotted file keys.
  return std::visit(base::Overloaded{
                        [](const ConfigKey::Web& web) { return "Web(" + page_name(web.page) + ")"; },
                        [](const ConfigKey::RealmList&) { return std::string("RealmList"); },
                        [](const ConfigKey::PatchUrl&) { return std::string("PatchUrl"); },
                    },
                    key.value);
}

// Debug texts quote values in full, with no cut.
std::string q(std::string_view text) { return base::quote_text(text); }

std::string debug(const ConfigError& error) {
  return std::visit(
      base::Overloaded{
          [](const Read& e) {
            // Both the message and the numeric value of the error code are shown.
            return fmt::format("Read {{ path: {}, source: {} ({}) }}", q(path_text(e.path)), q(e.source.message()),
                               e.source.value());
          },
          [](const Syntax& e) {
            // This form takes the error's description where the human text takes its message.
            return fmt::format("Syntax {{ message: {}, key: {}, line: {}, column: {} }}", q(e.error.description),
                               q(e.error.key_path), e.error.line, e.error.column);
          },
          [](const NotHttp& e) {
            return fmt::format("NotHttp {{ field: {}, value: {} }}", debug_key(e.field), q(e.value));
          },
          [](const QueryInStartUrl& e) { return fmt::format("QueryInStartUrl {{ value: {} }}", q(e.value)); },
          [](const TooLong& e) {
            return fmt::format("TooLong {{ field: {}, length: {}, limit: {} }}", debug_key(e.field), e.length, e.limit);
          },
          [](const NotLoginUrl& e) { return fmt::format("NotLoginUrl {{ value: {} }}", q(e.value)); },
          [](const NotServiceUrl& e) { return fmt::format("NotServiceUrl {{ value: {} }}", q(e.value)); },
          [](const RealmId& e) { return fmt::format("RealmId {{ id: {} }}", e.id); },
          [](const RealmName& e) { return fmt::format("RealmName {{ name: {} }}", q(e.name)); },
          [](const RealmRegion& e) { return fmt::format("RealmRegion {{ region: {} }}", q(e.region)); },
          [](const RealmRegionName& e) {
            return fmt::format("RealmRegionName {{ region_name: {} }}", q(e.region_name));
          },
          [](const LobbyAddress& e) { return fmt::format("LobbyAddress {{ address: {} }}", q(e.address)); },
          [](const HalfCertificate&) { return std::string("HalfCertificate"); },
      },
      error);
}

}  // namespace

std::string_view config_key_name(const ConfigKey& key) {
  return std::visit(base::Overloaded{
                        [](const ConfigKey::Web& web) -> std::string_view {
                          switch (web.page) {
                            case WebPage::RealmStatus: return "web.realm_status";
                            case WebPage::ErrorPage: return "web.error_page";
                            case WebPage::FailurePage: return "web.failure_page";
                          }
                          // This is reached only for a WebPage value outside the three cases.
                          return "web";
                        },
                        [](const ConfigKey::RealmList&) -> std::string_view { return "login.realm_list"; },
                        [](const ConfigKey::PatchUrl&) -> std::string_view { return "patch.url"; },
                    },
                    key.value);
}

// An absent text and an empty text compare equal, since both become an empty view. Every other
// field must match exactly.
bool operator==(const Syntax& a, const Syntax& b) {
  const auto text = [](const Syntax& s) -> std::string_view {
    return s.error.text ? std::string_view(*s.error.text) : std::string_view();
  };
  return a.error.message == b.error.message && a.error.description == b.error.description &&
         a.error.key_path == b.error.key_path && a.error.line == b.error.line && a.error.column == b.error.column &&
         a.error.span == b.error.span && text(a) == text(b);
}

std::string describe_config_error(const ConfigError& error) {
  // Values from a File built in code need not be UTF-8; the texts end up in
  // JSON log lines, which must be.
  return base::repair_utf8(describe(error));
}

std::optional<std::error_code> config_error_source(const ConfigError& error) {
  // Only Read carries an error code. Every other alternative comes from the checks and gives
  // nullopt.
  if (const auto* read = std::get_if<Read>(&error)) return read->source;
  return std::nullopt;
}

// The debug text is repaired the same way as describe_config_error's, since full quoted values may
// hold bytes that are not UTF-8.
std::string debug_config_error(const ConfigError& error) { return base::repair_utf8(debug(error)); }

}  // namespace orvo::config
