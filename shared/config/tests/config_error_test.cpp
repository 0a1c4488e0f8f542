/*
 * Checks the text that each ConfigError variant gives a reader. describe_config_error and fmt
 * formatting must produce the same one-line message, config_error_source yields an error code only
 * for Read, and debug_config_error names the variant with its fields. Quoted values are cut to 120
 * characters, counted as characters rather than bytes. A Syntax error passes the reader's frame
 * through unchanged, and paths are always shown as valid UTF-8.
 */
#include "orvo/config/config_error.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "orvo/config/file_reader.h"

namespace orvo::config {
namespace {

TEST(ConfigKey, DottedNames) {
  // Each key name is its table and field joined by a dot, so a Web key puts the page's own name
  // after web.
  EXPECT_EQ(config_key_name(ConfigKey::Web{WebPage::RealmStatus}), "web.realm_status");
  EXPECT_EQ(config_key_name(ConfigKey::Web{WebPage::ErrorPage}), "web.error_page");
  EXPECT_EQ(config_key_name(ConfigKey::Web{WebPage::FailurePage}), "web.failure_page");
  EXPECT_EQ(config_key_name(ConfigKey::RealmList{}), "login.realm_list");
  EXPECT_EQ(config_key_name(ConfigKey::PatchUrl{}), "patch.url");
}

TEST(ConfigError, TextOfEveryVariant) {
  struct Row {
    ConfigError error;
    std::string_view text;
  };
  // Each row holds one variant and its exact message; most messages lead with the key name, quote
  // the value, then state the rule it broke.
  const Row rows[] = {
      {Read{"dir/x.toml", std::make_error_code(std::errc::is_a_directory)}, "dir/x.toml: Is a directory"},
      {NotHttp{ConfigKey::PatchUrl{}, "ftp://p"},
       "patch.url: ftp://p is not an http:// or https:// address of printable ASCII"},
      {QueryInStartUrl{"http://x/?a"}, "login.realm_list: http://x/?a has a '?', which would end it in the start URL"},
      {TooLong{ConfigKey::Web{WebPage::ErrorPage}, 41, 40},
       "web.error_page: 41 characters, but at most 40 fit in Orvo.exe"},
      {NotLoginUrl{"http://l"}, "login.url: http://l is not an https:// address with a host and no query"},
      {NotServiceUrl{"https://s?q"}, "login.service: https://s?q is not an https:// address with a host and no query"},
      {RealmId{-1}, "realm.id: -1 is below 0 or given twice"},
      {RealmName{" a"},
       "realm.name:  a is not 1 to 32 Latin-1 characters without control characters or outer "
       "spaces"},
      {RealmRegion{"abc"}, "realm.region: abc is not 1 to 4 capital letters (\"US\", \"EU\", \"OCE\")"},
      {RealmRegionName{"<b>"},
       "realm.region_name: <b> is not 1 to 32 Latin-1 characters without control characters, < "
       "or >, or outer spaces, of a realm with a region"},
      {LobbyAddress{"lobby"}, "lobby.address: lobby is not host:port (a port from 1 to 65535)"},
      {HalfCertificate{}, "tls.certificate and tls.key go together: name both files or neither"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(describe_config_error(row.error), row.text);
    EXPECT_EQ(fmt::format("{}", row.error), row.text);
    // Only Read carries an underlying error code, so the source is present for that variant and
    // absent for every other row.
    EXPECT_EQ(config_error_source(row.error).has_value(), std::holds_alternative<Read>(row.error));
  }
}

// A long value is cut wherever a check quotes one, so the key and the rule
// stay readable; a value of exactly the limit is quoted whole.
std::string repeat(std::string_view part, int times) {
  // Appends part times times; with a multi-byte part the result grows by bytes, while the cut is
  // counted in characters.
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

TEST(ConfigError, QuotedValuesAreCutTo120Characters) {
  // 7 characters of scheme plus 113 letters make exactly 120, so this value is quoted whole.
  const std::string at_limit = "http://" + std::string(113, 'a');
  const std::string long_value = "http://" + std::string(293, 'a');  // 300 characters
  // A 300-character value keeps its first 119 characters and gains one ellipsis, 120 characters in
  // all.
  const std::string cut = long_value.substr(0, 119) + "\u2026";
  struct Row {
    ConfigError error;
    std::string text;
  };
  // The same cut appears under three different variants, so the limit applies the same way
  // wherever a check quotes a value.
  const Row rows[] = {
      {NotLoginUrl{at_limit}, "login.url: " + at_limit + " is not an https:// address with a host and no query"},
      {NotLoginUrl{long_value}, "login.url: " + cut + " is not an https:// address with a host and no query"},
      {NotHttp{ConfigKey::RealmList{}, long_value},
       "login.realm_list: " + cut + " is not an http:// or https:// address of printable ASCII"},
      {LobbyAddress{long_value}, "lobby.address: " + cut + " is not host:port (a port from 1 to 65535)"},
      // Characters, not bytes: 150 two-byte letters.
      {RealmName{repeat("\u00e9", 150)},
       "realm.name: " + repeat("\u00e9", 119) +
           "\u2026 is not 1 to 32 Latin-1 characters without control characters or outer spaces"},
  };
  for (const auto& row : rows) EXPECT_EQ(describe_config_error(row.error), row.text);
}

TEST(ConfigError, SyntaxIsTheReadersFrameUnchanged) {
  // An integer where the town table wants a boolean is a record fault, which gives a TomlError to
  // wrap.
  const auto read = file_from_text("[town]\nopen_districts = 1\n");
  ASSERT_FALSE(read.has_value());
  const ConfigError error = Syntax{read.error()};
  // Syntax adds no key name or rule of its own: its description is the whole framed message, and
  // it has no error-code source.
  EXPECT_EQ(describe_config_error(error), read.error().message);
  EXPECT_FALSE(config_error_source(error).has_value());
}

TEST(ConfigError, ReadShowsAnyPathAsValidUtf8AndKeepsItsSource) {
  const auto source = std::make_error_code(std::errc::no_such_file_or_directory);
  const ConfigError error = Read{"/tmp/\xff.toml", source};
  // The byte that is not UTF-8 is replaced in the shown path, while the error code is kept exactly
  // as given.
  EXPECT_EQ(describe_config_error(error), "/tmp/\xef\xbf\xbd.toml: No such file or directory");
  EXPECT_EQ(config_error_source(error), source);
}

TEST(ConfigError, DebugFormNamesTheVariantAndItsFields) {
  // The debug form spells out the key variant with its page and quotes the value.
  EXPECT_EQ(debug_config_error(NotHttp{ConfigKey::Web{WebPage::ErrorPage}, "ftp://a"}),
            "NotHttp { field: Web(ErrorPage), value: \"ftp://a\" }");
  EXPECT_EQ(debug_config_error(TooLong{ConfigKey::RealmList{}, 41, 39}),
            "TooLong { field: RealmList, length: 41, limit: 39 }");
  // A variant without fields prints its bare name.
  EXPECT_EQ(debug_config_error(HalfCertificate{}), "HalfCertificate");
}

}  // namespace
}  // namespace orvo::config
