/*
 * Tests the checks behind parse_config and check_realms: which error wins when several rules fail,
 * the defaults of an empty text, realm id, name and region rules, byte limits of web pages and the
 * realm-status fallback. Compile-time checks also pin down how ValidConfig and web_page may be
 * used.
 */
#include "orvo/config/valid_config.h"

#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace orvo::config {
namespace {

// Only check_config makes a ValidConfig.
static_assert(!std::is_default_constructible_v<ValidConfig>);
// Not even the full set of members constructs it from outside, so no unchecked value passes as
// valid.
static_assert(!std::is_constructible_v<ValidConfig, File, HttpsAddress, HttpsAddress, std::vector<Realm>>);
static_assert(!std::is_constructible_v<ValidConfig, File>);
// A page is a view into the configuration: never into a temporary.
template <class T>
constexpr bool can_view_page = requires(T&& t) {
  web_page(std::forward<T>(t), WebPage::ErrorPage);
};
static_assert(can_view_page<const File&> && can_view_page<const ValidConfig&>);
static_assert(!can_view_page<File> && !can_view_page<ValidConfig>);
static_assert(std::is_copy_constructible_v<ValidConfig> && std::is_move_constructible_v<ValidConfig>);

// Builds a Realm for the check_realms tests; region and region name stay unset unless given.
Realm realm(std::int32_t id, std::string name, std::optional<std::string> region = std::nullopt,
            std::optional<std::string> region_name = std::nullopt) {
  Realm r;
  r.id = id;
  r.name = std::move(name);
  r.region = std::move(region);
  r.region_name = std::move(region_name);
  return r;
}

// Parses text that must fail; on success it records a test failure and still returns an error so
// the caller can compare.
ConfigError error_of(std::string_view text) {
  auto config = parse_config(text);
  if (config) {
    ADD_FAILURE() << "accepted:\n" << text;
    return HalfCertificate{};
  }
  return config.error();
}

TEST(CheckConfig, TheFirstFailureInTheFixedOrderWins) {
  struct Row {
    std::string_view name;
    std::string_view text;
    ConfigError error;
  };
  const Row rows[] = {
      {"login.url before login.service", "[login]\nurl = \"http://l\"\nservice = \"http://s\"\n",
       NotLoginUrl{"http://l"}},
      {"login.service alone", "[login]\nservice = \"https://s?q\"\n", NotServiceUrl{"https://s?q"}},
      {"realm entries before the realm list", "[login]\nrealm_list = \"ftp://r\"\n[[realm]]\nid = 1\nname = \" x\"\n",
       RealmName{" x"}},
      {"a query after the web rule passed", "[login]\nrealm_list = \"http://x/?a\"\n", QueryInStartUrl{"http://x/?a"}},
      {"the web rule before the length", "[web]\nerror_page = \"ftp://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n",
       NotHttp{ConfigKey::Web{WebPage::ErrorPage}, "ftp://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
      {"entries in list order", "[[realm]]\nid = 1\nname = \"a\"\nregion = \"eu\"\n[[realm]]\nid = 1\nname = \"b\"\n",
       RealmRegion{"eu"}},
      {"half certificate before patch.url", "[tls]\ncertificate = \"c.pem\"\n[patch]\nurl = \"ftp://p\"\n",
       HalfCertificate{}},
      {"patch.url before lobby.address", "[patch]\nurl = \"ftp://p\"\n[lobby]\naddress = \"x\"\n",
       NotHttp{ConfigKey::PatchUrl{}, "ftp://p"}},
      {"realm list by the web rule", "[login]\nrealm_list = \"http://\"\n", NotHttp{ConfigKey::RealmList{}, "http://"}},
      {"failure page by the web rule", "[web]\nfailure_page = \"http:/x\"\n",
       NotHttp{ConfigKey::Web{WebPage::FailurePage}, "http:/x"}},
      {"realm-status page by the web rule", "[web]\nrealm_status = \"status\"\n",
       NotHttp{ConfigKey::Web{WebPage::RealmStatus}, "status"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(error_of(row.text), row.error) << row.name;
  }
}

TEST(CheckConfig, EmptyTextIsTheDefaultConfiguration) {
  const auto config = parse_config("");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->file(), File{});
  EXPECT_EQ(config->realms(), default_realms());
  EXPECT_TRUE(config->file().realm.empty());
  EXPECT_EQ(format_https_address(config->url()), "https://127.0.0.1:8444/login");
  EXPECT_EQ(format_https_address(config->service()), "https://127.0.0.1:8443/");
}

// Written realms replace the default list entirely, and id 0 is accepted.
TEST(CheckConfig, WrittenRealmsAreTheEffectiveList) {
  const auto config =
      parse_config("[[realm]]\nid = 7\nname = \"Seven\"\nsecret = \"s\"\n[[realm]]\nid = 0\nname = \"Z\"\n");
  ASSERT_TRUE(config.has_value());
  ASSERT_EQ(config->realms().size(), 2u);
  EXPECT_EQ(config->realms(), config->file().realm);
  EXPECT_EQ(config->realms()[0].id, 7);
}

// The address is judged even with the lobby disabled; "lobby.example" fails without a port, while
// a bracketed IPv6 host with a port passes.
TEST(CheckConfig, LobbyAddressIsJudgedWheneverItIsGiven) {
  EXPECT_EQ(error_of("[lobby]\nenabled = false\naddress = \"lobby.example\"\n"),
            ConfigError(LobbyAddress{"lobby.example"}));
  EXPECT_TRUE(parse_config("[lobby]\naddress = \"[::1]:7000\"\n").has_value());
  EXPECT_TRUE(parse_config("[lobby]\nenabled = true\n").has_value());
}

// Only whether each key is set counts: an empty certificate without a key fails, two empty values
// pass, and a path to a missing file passes.
TEST(CheckConfig, CertificateAndKeyGoTogetherBySetNessAlone) {
  EXPECT_EQ(error_of("[tls]\ncertificate = \"\"\n"), ConfigError(HalfCertificate{}));
  EXPECT_EQ(error_of("[tls]\nkey = \"k.pem\"\n"), ConfigError(HalfCertificate{}));
  EXPECT_TRUE(parse_config("[tls]\ncertificate = \"\"\nkey = \"\"\n").has_value());
  EXPECT_TRUE(parse_config("[tls]\ncertificate = \"/no/such.pem\"\nkey = \"k.pem\"\n").has_value());
}

// The limits are 40, 30 and 39 bytes; for error_page the 17-byte base plus 23 "a" fits, and one
// more byte gives TooLong with 41 against 40.
TEST(CheckConfig, PageLengthLimitsCountBytes) {
  const std::string base = "http://e.example/";
  struct Row {
    WebPage page;
    std::string_view key;
    std::size_t limit;
  };
  for (const Row& row : {Row{WebPage::ErrorPage, "error_page", 40}, Row{WebPage::FailurePage, "failure_page", 30},
                         Row{WebPage::RealmStatus, "realm_status", 39}}) {
    const std::string fits = base + std::string(row.limit - base.size(), 'a');
    const std::string over = fits + "a";
    EXPECT_TRUE(parse_config("[web]\n" + std::string(row.key) + " = \"" + fits + "\"\n").has_value()) << row.key;
    EXPECT_EQ(error_of("[web]\n" + std::string(row.key) + " = \"" + over + "\"\n"),
              ConfigError(TooLong{ConfigKey::Web{row.page}, row.limit + 1, row.limit}))
        << row.key;
  }
}

// A repeated id is reported by its value (3), a negative one as well (-1); 0 passes, and so does
// an empty list.
TEST(CheckConfig, RealmIds) {
  std::vector<Realm> realms = {realm(3, "a"), realm(4, "b"), realm(3, "c")};
  EXPECT_EQ(check_realms(realms).error(), ConfigError(RealmId{3}));
  realms = {realm(0, "a"), realm(-1, "b")};
  EXPECT_EQ(check_realms(realms).error(), ConfigError(RealmId{-1}));
  EXPECT_TRUE(check_realms({}).has_value());
  // The id is checked before the name of the same entry.
  realms = {realm(-5, "")};
  EXPECT_EQ(check_realms(realms).error(), ConfigError(RealmId{-5}));
}

// Names hold 1 to 32 characters counted as code points, none above U+00FF and no controls (tab,
// DEL, U+0085), with no space or no-break space at either end, and only well-formed UTF-8.
TEST(CheckConfig, RealmNameRule) {
  const std::string e_acute = "\xc3\xa9";
  std::string thirty_two_e;
  // 32 two-byte characters: 64 bytes, but still within 32 characters.
  for (int i = 0; i < 32; ++i) thirty_two_e += e_acute;
  const struct {
    std::string name;
    bool passes;
  } rows[] = {
      {std::string(32, 'n'), true},
      {std::string(33, 'n'), false},
      {thirty_two_e, true},  // 64 bytes, 32 characters
      {thirty_two_e + "e", false},
      {"a b~\xc2\xa0z\xc3\xbf", true},  // inner spaces, U+00FF
      {"\xc4\x80", false},              // U+0100
      {"a\tb", false},
      {"a\x7f", false},
      {"a\xc2\x85", false},  // U+0085, a C1 control
      {"", false},
      {" a", false},
      {"a ", false},
      {"a\xc2\xa0", false},  // trailing no-break space
      {"\xc2\xa0"
       "a",
       false},
      {"a\xff", false},  // not UTF-8
      {"\xc3", false},   // truncated
      {"<a>", true},     // only region names refuse < and >
  };
  for (const auto& row : rows) {
    const std::vector<Realm> realms = {realm(1, row.name)};
    const auto checked = check_realms(realms);
    EXPECT_EQ(checked.has_value(), row.passes) << row.name;
    if (!row.passes && !checked) {
      EXPECT_EQ(checked.error(), ConfigError(RealmName{row.name}));
    }
  }
}

// The tests pass "ABC", "ABCD" and "EU" as regions and refuse lowercase, digits, five letters,
// empty, a space and "É"; a region name needs a region and refuses "<", ">", edge spaces, tabs,
// characters above U+00FF and more than 32 characters.
TEST(CheckConfig, RegionAndRegionName) {
  const auto region = [](std::optional<std::string> r, std::optional<std::string> n) {
    return check_realms({realm(1, "a", std::move(r), std::move(n))});
  };
  EXPECT_TRUE(region("ABC", std::nullopt).has_value());
  EXPECT_TRUE(region("ABCD", "Europe West").has_value());
  for (const char* bad : {"abc", "A1", "ABCDE", "", "A B", "\xc3\x89"}) {
    EXPECT_EQ(region(bad, "x").error(), ConfigError(RealmRegion{bad})) << bad;
  }
  EXPECT_EQ(region(std::nullopt, "Europe").error(), ConfigError(RealmRegionName{"Europe"}));
  for (const char* bad : {"<b>", "a>b", "", " a", "a ", "a\tb", "\xc4\x80"}) {
    EXPECT_EQ(region("EU", bad).error(), ConfigError(RealmRegionName{bad})) << bad;
  }
  EXPECT_TRUE(region("EU", std::string(32, 'r')).has_value());
  EXPECT_FALSE(region("EU", std::string(33, 'r')).has_value());
}

// Unlike the web pages, patch.url has no length limit (517 bytes pass) but must pass the web rule;
// an unset URL passes.
TEST(CheckConfig, PatchUrlHasNoLengthLimit) {
  Patch patch;
  EXPECT_TRUE(check_patch_url(patch).has_value());
  patch.url = "http://p.example/" + std::string(500, 'x');
  EXPECT_TRUE(check_patch_url(patch).has_value());
  patch.url = "p.example";
  EXPECT_EQ(check_patch_url(patch).error(), ConfigError(NotHttp{ConfigKey::PatchUrl{}, "p.example"}));
}

// realm_status uses its own value when set, otherwise realm_list when it fits in 39 bytes,
// otherwise that list's root.
TEST(WebPage, RealmStatusFallsBackToTheRealmListThenItsRoot) {
  File file;
  file.web.realm_status = "http://status/";
  EXPECT_EQ(web_page(file, WebPage::RealmStatus), "http://status/");
  file.web.realm_status.reset();

  // A 17-byte prefix plus 22 "a" is exactly 39 bytes, so the list itself is used; one byte more
  // falls back to the root.
  const std::string list39 = "http://r.example/" + std::string(39 - 17, 'a');
  file.login.realm_list = list39;
  EXPECT_EQ(web_page(file, WebPage::RealmStatus), list39);
  file.login.realm_list = list39 + "a";
  EXPECT_EQ(web_page(file, WebPage::RealmStatus), "http://r.example/");

  const struct {
    std::string_view list;
    std::string_view root;
  } roots[] = {
      {"http://a.example/realms/list/of/all/the/realms", "http://a.example/"},
      {"no-scheme-here/and/a/long/path/to/make/it/long", "no-scheme-here/"},
      {"http://a.example.with.a.very.long.host.name.and.no.slash",
       "http://a.example.with.a.very.long.host.name.and.no.slash"},
      {"x://"
       "/after/the/scheme/comes/a/slash/at/once/here",
       "x:///"},
  };
  for (const auto& row : roots) {
    file.login.realm_list = std::string(row.list);
    EXPECT_EQ(web_page(file, WebPage::RealmStatus), row.root) << row.list;
  }
  // Unset error and failure pages give their defaults.
  EXPECT_EQ(web_page(file, WebPage::ErrorPage), default_error_page);
  EXPECT_EQ(web_page(file, WebPage::FailurePage), default_failure_page);
}

// The fallback root must fit as well: 7 + 33 + 1 = 41 bytes gives TooLong for realm_status against
// a limit of 39.
TEST(WebPage, ARootOverItsRoomIsTooLongForTheRealmStatusPage) {
  const std::string host = "http://" + std::string(33, 'h') + "/";  // 41 bytes
  const auto error = error_of("[login]\nrealm_list = \"" + host + "realms\"\n");
  EXPECT_EQ(error, ConfigError(TooLong{ConfigKey::Web{WebPage::RealmStatus}, 41, 39}));
  EXPECT_EQ(describe_config_error(error), "web.realm_status: 41 characters, but at most 39 fit in Orvo.exe");

  // A long realm list with a short root passes, and the page is that root.
  const auto config = parse_config("[login]\nrealm_list = \"http://r.example/realms/of/this/whole/world/\"\n");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(web_page(*config, WebPage::RealmStatus), "http://r.example/");
}

}  // namespace
}  // namespace orvo::config
