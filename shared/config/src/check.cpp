/*
 * Runs the checks that turn a read File into a ValidConfig, and works out each web page's
 * effective address. check_config tries, in a fixed order, the login and service addresses, the
 * realm entries, the realm list, the three web pages with their byte limits, the certificate
 * pairing, the patch address and the lobby address. It returns the first failure as a ConfigError.
 * The realm checks share one set of seen ids across the whole list, so a repeated id is caught at
 * its second use. web_page returns views into the File, so the File must outlive them.
 */
#include <set>
#include <utility>

#include "orvo/base/utf8.h"
#include "orvo/config/host_port.h"
#include "orvo/config/valid_config.h"
#include "orvo/config/web_address.h"

namespace orvo::config {
namespace {

// Realm names and region names are counted in decoded characters, not bytes.
constexpr std::size_t name_limit = 32;                // characters
// Counted in bytes, which here equal letters because is_region refuses every byte that is not a
// capital.
constexpr std::size_t region_limit = 4;               // capital letters
// A realm list shorter than this many bytes serves as the realm-status page whole. A list of 40
// bytes or more falls back to its root, the part up to the first slash after the host.
constexpr std::size_t realm_list_as_page_below = 40;  // bytes

// Takes printable ASCII 0x20..0x7E and Latin-1's printable upper half 0xA0..0xFF. It refuses C0
// controls, DEL, the C1 controls 0x80..0x9F and anything above U+00FF.
bool is_latin1_printable(char32_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF); }

// The rule of realm names and region names: strict UTF-8 of printable
// Latin-1 characters, 1 to 32 of them, no white space at either end, and
// none of `refused` (ASCII bytes).
bool is_realm_label(std::string_view text, std::string_view refused) {
  std::size_t count = 0;
  char32_t first = 0;
  char32_t last = 0;
  while (!text.empty()) {
    // Decoding one code point at a time enforces strict UTF-8 and counts characters rather than
    // bytes: é takes two bytes but counts once.
    const auto decoded = base::decode_code_point(text);
    if (!decoded || !is_latin1_printable(decoded->value)) return false;
    // Only ASCII can be refused, so narrowing to char never maps a multi-byte character onto a
    // refused byte.
    if (decoded->value < 0x80 && refused.find(static_cast<char>(decoded->value)) != refused.npos) {
      return false;
    }
    if (count == 0) first = decoded->value;
    last = decoded->value;
    ++count;
    text.remove_prefix(decoded->length);
  }
  // Empty text ends here with count 0. A 33-character name fails even when every character is
  // allowed.
  if (count < 1 || count > name_limit) return false;
  // Only the two ends are tested, so inner spaces, as in a two-word name, stay allowed.
  return !base::is_white_space(first) && !base::is_white_space(last);
}

bool is_region(std::string_view region) {
  // Empty and longer-than-four regions fail before any letter is looked at; "OCE" passes, "Eu"
  // fails in the loop.
  if (region.empty() || region.size() > region_limit) return false;
  for (const char c : region) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

std::expected<void, ConfigError> check_realm(const Realm& realm, std::set<std::int32_t>& seen) {
  // A negative id never reaches `seen` because of the short-circuit. A repeated id fails on
  // insert, so the second realm with that id is the one reported.
  if (realm.id < 0 || !seen.insert(realm.id).second) return std::unexpected(RealmId{realm.id});
  if (!is_realm_label(realm.name, "")) return std::unexpected(RealmName{realm.name});
  if (realm.region && !is_region(*realm.region)) return std::unexpected(RealmRegion{*realm.region});
  // A region name is allowed only next to a region of its own realm, and it refuses < and > on top
  // of the name rule.
  if (realm.region_name && (!is_realm_label(*realm.region_name, "<>") || !realm.region)) {
    return std::unexpected(RealmRegionName{*realm.region_name});
  }
  return {};
}

// A web page by the web address rule, then by its room in bytes.
std::expected<void, ConfigError> check_page(const File& file, WebPage page, std::size_t limit) {
  // The effective address is checked, so a realm-status page that falls back to the realm list is
  // held to the realm-status limit.
  const std::string_view value = web_page(file, page);
  const ConfigKey key = ConfigKey::Web{page};
  if (!check_web_address(value)) return std::unexpected(NotHttp{key, std::string(value)});
  // The size is in bytes, which equal characters here because check_web_address has already
  // allowed only printable ASCII.
  if (value.size() > limit) return std::unexpected(TooLong{key, value.size(), limit});
  return {};
}

// The root of an address: up to and including the first "/" after its first
// "://" (or the first "/" at all without "://"); the whole text without one.
std::string_view address_root(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  const std::size_t from = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t slash = address.find('/', from);
  if (slash == std::string_view::npos) return address;
  return address.substr(0, slash + 1);
}

}  // namespace

std::expected<void, ConfigError> check_realms(const std::vector<Realm>& realms) {
  std::set<std::int32_t> seen;
  for (const Realm& realm : realms) {
    // The first bad realm in list order decides the error, and the realms after it go unchecked.
    if (auto checked = check_realm(realm, seen); !checked) return checked;
  }
  return {};
}

std::expected<void, ConfigError> check_patch_url(const Patch& patch) {
  if (patch.url && !check_web_address(*patch.url)) {
    return std::unexpected(NotHttp{ConfigKey::PatchUrl{}, *patch.url});
  }
  return {};
}

std::string_view web_page(const File& file, WebPage page) {
  switch (page) {
    case WebPage::ErrorPage: return file.web.error_page;
    case WebPage::FailurePage: return file.web.failure_page;
    case WebPage::RealmStatus: break;
  }
  // A written realm_status wins over the fallback, even when it is empty.
  if (file.web.realm_status) return *file.web.realm_status;
  const std::string_view list = file.login.realm_list;
  if (list.size() < realm_list_as_page_below) return list;
  return address_root(list);
}

std::string_view web_page(const ValidConfig& config, WebPage page) { return web_page(config.file(), page); }

std::expected<ValidConfig, ConfigError> check_config(File file) {
  // The order below only decides which error is reported, since each check returns at its first
  // failure.
  auto url = parse_https_address(file.login.url);
  if (!url) return std::unexpected(NotLoginUrl{std::move(url.error())});
  auto service = parse_https_address(file.login.service);
  if (!service) return std::unexpected(NotServiceUrl{std::move(service.error())});
  if (auto realms = check_realms(file.realm); !realms) return std::unexpected(realms.error());
  // The effective list is a copy, so file.realm keeps the list as written, empty or not.
  std::vector<Realm> effective = file.realm.empty() ? default_realms() : file.realm;

  const std::string& list = file.login.realm_list;
  if (!check_web_address(list)) return std::unexpected(NotHttp{ConfigKey::RealmList{}, list});
  // check_web_address lets a '?' through after the host, so this check is the only thing keeping a
  // query out of the realm list.
  if (list.find('?') != std::string::npos) return std::unexpected(QueryInStartUrl{list});

  // The byte limits are 39 for realm status, 40 for the error page and 30 for the failure page.
  if (auto page = check_page(file, WebPage::RealmStatus, 39); !page) return std::unexpected(page.error());
  if (auto page = check_page(file, WebPage::ErrorPage, 40); !page) return std::unexpected(page.error());
  if (auto page = check_page(file, WebPage::FailurePage, 30); !page) return std::unexpected(page.error());

  // Set-ness only: "" counts as given, and no file is opened here.
  if (file.tls.certificate.has_value() != file.tls.key.has_value()) {
    return std::unexpected(HalfCertificate{});
  }
  if (auto patch = check_patch_url(file.patch); !patch) return std::unexpected(patch.error());
  // The parsed host and port are only tested for validity and then dropped.
  if (file.lobby.address && !parse_host_port(*file.lobby.address)) {
    return std::unexpected(LobbyAddress{*file.lobby.address});
  }
  // The File is moved in only after every check has passed, so a ValidConfig never holds an
  // unchecked one.
  return ValidConfig(std::move(file), std::move(*url), std::move(*service), std::move(effective));
}

}  // namespace orvo::config
