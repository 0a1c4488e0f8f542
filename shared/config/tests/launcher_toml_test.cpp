/*
 * Tests patch_base_url and render_launcher_toml on configurations built by parse_config. The
 * rendered launcher file must match the default text byte for byte and write booleans unquoted.
 * Its strings must be escaped so that parsing them again gives the same login address, service,
 * realm list, TLS roots flag and patch base. Every other field comes back at its default.
 */
#include "orvo/config/launcher_toml.h"

#include <gtest/gtest.h>

#include "orvo/config/patch_base.h"

namespace orvo::config {
namespace {

// On a parse failure this records a non-fatal failure and returns the configuration parsed from an
// empty text, so the test goes on.
ValidConfig parsed(std::string_view text) {
  auto config = parse_config(text);
  if (!config) {
    ADD_FAILURE() << describe_config_error(config.error());
    return *parse_config("");
  }
  return std::move(*config);
}

TEST(PatchBase, GivenUrlOrTheServiceAddressWithPatchAppended) {
  const struct {
    std::string_view text;
    std::string_view base;
  } rows[] = {
      {"[patch]\nurl = \"http://p/x\"\n", "http://p/x/"},
      {"[patch]\nurl = \"http://p/x/\"\n", "http://p/x/"},
      {"[login]\nservice = \"https://s\"\n", "https://s/patch/"},
      {"[login]\nservice = \"https://s:8443/api/\"\n", "https://s:8443/api/patch/"},
      {"[login]\nservice = \"https://s/api\"\n", "https://s/apipatch/"},
      {"[login]\nservice = \"https://s:443/\"\n", "https://s/patch/"},
      {"", "https://127.0.0.1:8443/patch/"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(patch_base_url(parsed(row.text)), row.base) << row.text;
  }
}

TEST(LauncherToml, DefaultConfigurationByteForByte) {
  EXPECT_EQ(render_launcher_toml(parsed("")),
            "# The realm as its clients see it (the login service's /launcher.toml).\n"
            "[login]\n"
            "url = \"https://127.0.0.1:8444/login\"\n"
            "service = \"https://127.0.0.1:8443/\"\n"
            "realm_list = \"http://127.0.0.1:8080/realms\"\n"
            "\n"
            "[tls]\n"
            "public_roots = false\n"
            "\n"
            "[patch]\n"
            "url = \"https://127.0.0.1:8443/patch/\"\n");
}

TEST(LauncherToml, PublicRootsIsABareWord) {
  const std::string text = render_launcher_toml(parsed("[tls]\npublic_roots = true\n"));
  EXPECT_NE(text.find("\n[tls]\npublic_roots = true\n\n"), std::string::npos) << text;
}

TEST(LauncherToml, ReplaceByteRunsTheTwoPassesInOrder) {
  EXPECT_EQ(replace_byte("a\\\"b", '\\', "\\\\"), "a\\\\\"b");
  EXPECT_EQ(replace_byte(replace_byte("a\\\"b", '\\', "\\\\"), '"', "\\\""), "a\\\\\\\"b");
  EXPECT_EQ(replace_byte("", 'x', "yy"), "");
  EXPECT_EQ(replace_byte("xax", 'x', "yz"), "yzayz");
}

TEST(LauncherToml, ReadsBackAsTheSameFiveValues) {
  // The input escapes backslashes and quotes in each string and uses a port with a plus and
  // leading zeros. It also sets registration, delta_limit and a realm, none of which the rendered
  // file keeps.
  ValidConfig original = parsed(
      "[login]\n"
      "url = \"https://l.example:+0444/in/\\\\\\\"x\"\n"
      "service = \"https://s.example/a\\\"b\\\\/\"\n"
      "realm_list = \"http://r/\\\\\\\"\\\\\"\n"
      "registration = false\n"
      "[tls]\npublic_roots = true\n"
      "[patch]\nurl = \"http://p/\\\"q\\\\\"\ndelta_limit = 5\n"
      "[[realm]]\nid = 4\nname = \"Four\"\n");
  ASSERT_EQ(original.file().login.realm_list, "http://r/\\\"\\");
  ASSERT_EQ(*original.file().patch.url, "http://p/\"q\\");

  const auto back = parse_config(render_launcher_toml(original));
  ASSERT_TRUE(back.has_value()) << describe_config_error(back.error()) << "\n" << render_launcher_toml(original);
  EXPECT_EQ(back->url(), original.url());
  EXPECT_EQ(back->service(), original.service());
  EXPECT_EQ(back->file().login.realm_list, original.file().login.realm_list);
  EXPECT_TRUE(back->file().tls.public_roots);
  EXPECT_EQ(patch_base_url(*back), patch_base_url(original));
  // The rendered file writes the computed patch base, trailing slash included, as [patch] url.
  EXPECT_EQ(back->file().patch.url, patch_base_url(original));

  // Everything else at its default, and the one default realm.
  File expected;
  expected.login.url = format_https_address(original.url());
  expected.login.service = format_https_address(original.service());
  expected.login.realm_list = original.file().login.realm_list;
  expected.tls.public_roots = true;
  expected.patch.url = patch_base_url(original);
  EXPECT_EQ(back->file(), expected);
  // No [[realm]] is written, so the parsed-again configuration falls back to default_realms().
  EXPECT_EQ(back->realms(), default_realms());
}

}  // namespace
}  // namespace orvo::config
