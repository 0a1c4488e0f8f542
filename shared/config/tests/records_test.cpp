/*
 * Checks that a default-constructed File holds each default, compared field by field with
 * literals. It also checks that patch and release each keep their own drain_minutes, the text of
 * each TLS version, and that default_realms gives exactly one realm with every optional field
 * empty.
 */
#include "orvo/config/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::config {
namespace {

using Texts = std::vector<std::string>;

// The defaults are checked once, field by field, against literal values:
// a typo in a default shows here and nowhere else.
TEST(Records, DefaultFileHoldsEveryDefault) {
  const File file{};

  EXPECT_EQ(file.login.realm_list, "http://127.0.0.1:8080/realms");
  EXPECT_EQ(file.login.url, "https://127.0.0.1:8444/login");
  EXPECT_EQ(file.login.service, "https://127.0.0.1:8443/");
  EXPECT_FALSE(file.login.accounts);
  EXPECT_TRUE(file.login.registration);
  EXPECT_FALSE(file.login.behind_tls_proxy);
  EXPECT_TRUE(file.login.development_characters);
  EXPECT_TRUE(file.login.tutorial);
  EXPECT_TRUE(file.login.confirmed_email);
  EXPECT_TRUE(file.login.staff_two_factor);

  EXPECT_EQ(file.web.realm_status, std::nullopt);
  EXPECT_EQ(file.web.error_page, "http://orvo.example/report");
  EXPECT_EQ(file.web.error_page.size(), 26U);
  EXPECT_EQ(file.web.failure_page, "http://orvo.example/");
  EXPECT_EQ(file.web.failure_page.size(), 20U);

  EXPECT_EQ(file.tls.min_version, TlsVersion::v1_2);
  EXPECT_FALSE(file.tls.public_roots);
  EXPECT_EQ(file.tls.certificate, std::nullopt);
  EXPECT_EQ(file.tls.key, std::nullopt);

  EXPECT_EQ(file.patch.release, "patch/release");
  EXPECT_EQ(file.patch.url, std::nullopt);
  EXPECT_EQ(file.patch.delta_limit, 134217728U);
  EXPECT_EQ(file.patch.skip,
            (Texts{"VAZavo/Logs/", "Binaries/charactercache/", "Binaries/dynamiccharactercache/", "*.log", "*.dmp"}));
  EXPECT_EQ(file.patch.once,
            (Texts{"VAZavo/Config/VXPersonalOptions.ini", "VAZavo/Config/VXUserInput.ini", "VAZavo/Config/VXgui.ini"}));
  EXPECT_EQ(file.patch.drain_minutes, 10U);

  EXPECT_TRUE(file.town.open_districts);
  EXPECT_TRUE(file.worship.enabled);
  EXPECT_TRUE(file.world.distance_rates);
  EXPECT_EQ(file.world.full_rate_metres, 15U);
  EXPECT_EQ(file.world.slowest_update_ms, 1000U);
  EXPECT_EQ(file.release.drain_minutes, 10U);
  EXPECT_TRUE(file.lobby.enabled);
  EXPECT_EQ(file.lobby.address, std::nullopt);
  EXPECT_EQ(file.motd.all, "");
  // File holds no realm by default; the default realm list comes only from default_realms().
  EXPECT_TRUE(file.realm.empty());
}

TEST(Records, TwoDrainMinutesAreSeparate) {
  File file{};
  // Changing only patch.drain_minutes must leave release.drain_minutes at 10 and still make the
  // file differ from a default one. This shows that File's equality compares the field.
  file.patch.drain_minutes = 3;
  EXPECT_EQ(file.release.drain_minutes, 10U);
  EXPECT_NE(file, File{});
}

TEST(Records, TlsVersionTexts) {
  EXPECT_EQ(tls_version_text(TlsVersion::v1_2), "1.2");
  EXPECT_EQ(tls_version_text(TlsVersion::v1_3), "1.3");
}

TEST(Records, DefaultRealmsIsOneRealmWithoutOptionals) {
  const auto realms = default_realms();
  ASSERT_EQ(realms.size(), 1U);
  EXPECT_EQ(realms[0].id, 1);
  EXPECT_EQ(realms[0].name, "Veskaran");
  EXPECT_EQ(realms[0].secret, std::nullopt);
  EXPECT_EQ(realms[0].region, std::nullopt);
  EXPECT_EQ(realms[0].region_name, std::nullopt);
  EXPECT_EQ(realms[0].motd, std::nullopt);
}

}  // namespace
}  // namespace orvo::config
