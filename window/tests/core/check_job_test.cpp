// check_job against the fake login service over TLS (trusting the test CA),
// with the realms on loopback UDP echoes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "orvo/base/read_file.h"
#include "orvo/config/https_address.h"
#include "orvo/launcher/errors/io_error.h"
#include "orvo/launcher/transfer/digest.h"
#include "orvo/test/fake_login_service.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/read_only_view.h"
#include "orvo/test/temp_dir.h"
#include "orvo/test/test_pki.h"
#include "orvo/test/udp_echo.h"
#include "orvo/window/core/check.h"

namespace orvo::window {
namespace {

namespace fs = std::filesystem;
using orvo::testing::FakeLoginService;

// login.service at `service`; the realm list and the patch server at `rest`.
std::string config_text(const std::string& service, const std::string& rest) {
  return fmt::format(
      "[login]\nservice = \"{}\"\nrealm_list = \"{}list/realms\"\n[patch]\nurl = \"{}patch/\"\n"
      "[tls]\npublic_roots = false\n",
      service, rest, rest);
}

// Makes a held configuration from text. A parse failure is recorded through ADD_FAILURE, with the
// error described, rather than stopping the test at once.
config::ValidConfig parsed(const std::string& text) {
  auto config = config::parse_config(text);
  if (!config) ADD_FAILURE() << config::describe_config_error(config.error());
  return std::move(*config);
}

// Gives the held or chosen service as text so tests can compare it with a fake's base(). It gives
// "none" when there is no configuration, which never equals a base address.
std::string service_of(const std::optional<config::ValidConfig>& config) {
  return config ? config::format_https_address(config->service()) : "none";
}

// Builds one realm per element, with ids and names counting from 1. Only the first realm is
// "online", and a "ping" field is added only for elements that hold an address. For example,
// {addr, nullopt} gives Realm 1 online pinging addr, and Realm 2 offline with no ping.
std::string realms_json(const std::vector<std::optional<std::string>>& pings) {
  std::string out = "[";
  for (std::size_t i = 0; i < pings.size(); ++i) {
    if (i > 0) out += ",";
    out += fmt::format(R"({{"id": {}, "name": "Realm {}", "status": "{}", "population": 1{}}})", i + 1, i + 1,
                       i == 0 ? "online" : "offline",
                       pings[i] ? fmt::format(R"(, "ping": "{}")", *pings[i]) : std::string());
  }
  return out + "]";
}

// Gives the hex SHA-256 of the bytes. An offer can then carry the true digest of the served build,
// or the digest of other bytes to force a mismatch.
std::string sha256_text(std::string_view bytes) {
  launcher::Sha256 digest;
  digest.update(bytes);
  return launcher::hex_digest(digest.finish());
}

// Turns a failed read, such as a missing file, into nullopt, so one EXPECT_EQ can check either the
// bytes or the file's absence.
std::optional<std::string> contents(const fs::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) return std::nullopt;
  return *bytes;
}

// Each test gets a fresh temp folder, a fake login service over TLS and a UDP echo that stands in
// for the realm's ping address.
class CheckJob : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = FakeLoginService::start(&orvo::testing::shared_pki());
    ASSERT_TRUE(started) << started.error();
    fake = std::move(*started);
    echo = orvo::testing::UdpEcho::start();
    ASSERT_NE(echo, nullptr);
    // Both login.service and the rest point at the same fake, so every request shows up in
    // paths().
    served = config_text(fake->base(), fake->base());
    fake->on("GET", "/launcher.toml", FakeLoginService::reply(200, served));
    fake->on("GET", "/list/realms.json", FakeLoginService::reply(200, realms_json({echo->address()})));
    fake->on("GET", "/patch/versions.json", FakeLoginService::reply(200, R"({"latest": 4, "patches": []})"));
    fs::create_directories(dir / "settings");
    // The installed version is 3 while the served latest is 4, so tests can tell the two numbers
    // apart in a result.
    dir.write_file("Orvo/.orvo-version", "3");
    // These bytes are what update tests expect to find moved aside to OrvoLauncher.old, or left
    // untouched when no update happens.
    dir.write_file("OrvoLauncher", "the running launcher");
  }

  // The install folder is dir/Orvo. When from_env is set, the tests below show that the served
  // text neither replaces the held configuration nor gets saved.
  CheckRequest request(bool from_env, std::optional<config::ValidConfig> held = std::nullopt) const {
    JobSetup setup;
    setup.settings_folder = dir / "settings";
    setup.config_from_env = from_env;
    setup.service_address = fake->base();
    setup.trust_pem = orvo::testing::shared_pki().ca_pem();
    // Never the test binary itself.
    setup.launcher_file = dir / "OrvoLauncher";
    return {dir / "Orvo", std::move(held), std::move(setup)};
  }

  // This is where a check without env is expected to save the served text byte for byte.
  fs::path saved_file() const { return dir / "settings" / "OrvoRealm.toml"; }

  // The patch server offers a launcher build of this size and digest.
  void offer_launcher(std::size_t size, const std::string& sha256) const {
    // Size and digest are passed in rather than taken from the served body, so a test can make an
    // offer that the download then fails to match.
    fake->on(
        "GET", "/patch/launcher.json",
        FakeLoginService::reply(
            200,
            fmt::format(
                R"({{"builds": [{{"platform": "linux-x86_64", "name": "OrvoLauncher", "size": {}, "sha256": "{}"}}]}})",
                size, sha256)));
  }

  // Gives the request paths in the order the fake received them, so tests can check both which
  // requests were made and their order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : fake->requests()) out.push_back(r.path);
    return out;
  }

  // Returns the CheckDone alternative. For any other outcome it records a failure and returns an
  // empty static value, so the test's later expectations still run on an object that exists.
  static const CheckDone& done(const CheckResult& result) {
    static const CheckDone none{std::vector<RealmRow>{}, proto::Versions{}};
    const auto* d = std::get_if<CheckDone>(&result.outcome);
    EXPECT_NE(d, nullptr);
    return d ? *d : none;
  }

  orvo::testing::TempDir dir;
  std::unique_ptr<FakeLoginService> fake;
  std::unique_ptr<orvo::testing::UdpEcho> echo;
  std::string served;
};

TEST_F(CheckJob, WithoutEnvTheServedTextIsSavedAndUsed) {
  orvo::testing::LogCapture log;
  // The held configuration names another host, but without env the served text wins: it is saved
  // and used, and the result's service is the fake's.
  const auto result = check_job(request(false, parsed(config_text("https://held.example/", "https://held.example/"))));
  EXPECT_EQ(contents(saved_file()), served);
  EXPECT_EQ(service_of(result.config), fake->base());
  EXPECT_FALSE(result.realm_settings_error);
  EXPECT_EQ(result.login_status.level, ServiceLevel::Up);
  EXPECT_TRUE(result.login_status.text.starts_with("Up: answered in ")) << result.login_status.text;
  EXPECT_EQ(result.realm_manager_status.level, ServiceLevel::Up);
  EXPECT_TRUE(result.realm_manager_status.text.starts_with("Up: 1 of 1 realms open, answered in "));
  EXPECT_EQ(result.installed_version, 3u);
  EXPECT_EQ(result.folder, dir / "Orvo");
  const auto& d = done(result);
  ASSERT_TRUE(d.realm_list);
  ASSERT_EQ(d.realm_list->size(), 1u);
  EXPECT_EQ((*d.realm_list)[0].listing.name, "Realm 1");
  EXPECT_TRUE((*d.realm_list)[0].round_trip);
  ASSERT_TRUE(d.versions);
  EXPECT_EQ(d.versions->latest, 4u);
  ASSERT_TRUE(result.update_launcher);
  EXPECT_FALSE(result.update_launcher());  // no launcher.json: not offered, silently
  EXPECT_EQ(log.count(log::Level::Warn), 0u);
}

TEST_F(CheckJob, AnUnwritableSavedFileCostsOneWarnAndTheCheckGoesOn) {
  // A folder at the saved file's own path makes writing that file fail.
  fs::create_directories(saved_file() / "in the way");
  orvo::testing::LogCapture log;
  const auto result = check_job(request(false));
  EXPECT_EQ(log.count(log::Level::Warn), 1u);
  EXPECT_EQ(service_of(result.config), fake->base());
  EXPECT_FALSE(result.realm_settings_error);
  const auto& d = done(result);
  EXPECT_TRUE(d.realm_list);
  EXPECT_TRUE(d.versions);
}

TEST_F(CheckJob, AFailingTextKeepsTheHeldConfigAndTheGoodSavedFile) {
  const std::string good = config_text(fake->base(), fake->base());
  dir.write_file("settings/OrvoRealm.toml", good);
  // This served text names only a plain-http service. The check reports it as
  // realm_settings_error, keeps the good saved file as it is and goes on with the held
  // configuration.
  fake->on("GET", "/launcher.toml", FakeLoginService::reply(200, "[login]\nservice = \"http://plain.example/\"\n"));
  const auto result = check_job(request(false, parsed(good)));
  EXPECT_EQ(contents(saved_file()), good);
  ASSERT_TRUE(result.realm_settings_error);
  EXPECT_EQ(result.login_status, settings_not_refreshed_status(*result.realm_settings_error));
  EXPECT_EQ(service_of(result.config), fake->base());
  EXPECT_TRUE(done(result).realm_list);
}

TEST_F(CheckJob, AStoppedServiceFallsBackToTheSavedFile) {
  // The saved file names a second service that answers.
  auto other = FakeLoginService::start(&orvo::testing::shared_pki());
  ASSERT_TRUE(other) << other.error();
  (*other)->on("GET", "/list/realms.json", FakeLoginService::reply(200, realms_json({std::nullopt})));
  dir.write_file("settings/OrvoRealm.toml", config_text((*other)->base(), (*other)->base()));
  // Stopping the fake means the settings refresh gets no answer. The check then falls back to the
  // saved file's service.
  fake->stop();
  const auto result = check_job(request(false));
  // The saved realm works: the status names the failed refresh, not the realm.
  EXPECT_EQ(result.login_status,
            (ServiceStatus{"The realm's settings could not be refreshed: no answer. The last saved ones are in use.",
                           ServiceLevel::Degraded}));
  ASSERT_TRUE(result.realm_settings_error);
  EXPECT_EQ(service_of(result.config), (*other)->base());
  const auto& d = done(result);
  ASSERT_TRUE(d.realm_list);
  EXPECT_FALSE((*d.realm_list)[0].round_trip);  // no ping address
  EXPECT_FALSE(d.versions);
}

TEST_F(CheckJob, NoConfigurationAtAllFailsWithTheFetchErrorAndAsksNothingElse) {
  // The settings answer 500 and there is neither a held configuration nor a saved file. The check
  // stops after that single request and saves nothing.
  fake->on("GET", "/launcher.toml", FakeLoginService::reply(500, "{}"));
  const auto result = check_job(request(false));
  const auto* failed = std::get_if<CheckFailed>(&result.outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(std::holds_alternative<launcher::LauncherError::Refused>(failed->error));
  EXPECT_FALSE(result.realm_settings_error);
  EXPECT_EQ(result.realm_manager_status, realm_manager_not_asked());
  EXPECT_EQ(result.login_status, (ServiceStatus{"An error on its side.", ServiceLevel::Down}));
  EXPECT_FALSE(result.config);
  EXPECT_EQ(result.installed_version, 3u);
  EXPECT_EQ(paths(), std::vector<std::string>{"/launcher.toml"});
  EXPECT_FALSE(fs::exists(saved_file()));
}

TEST_F(CheckJob, AStoppedServiceWithoutASavedFileFailsTheWholeCheck) {
  // With no answer and nothing saved, there is no client. So update_launcher is left empty as well
  // as the configuration.
  fake->stop();
  const auto result = check_job(request(false));
  const auto* failed = std::get_if<CheckFailed>(&result.outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(launcher::failure_phrase(failed->error), "no answer");
  EXPECT_EQ(result.login_status, (ServiceStatus{"No answer.", ServiceLevel::Down}));
  EXPECT_EQ(result.realm_manager_status, realm_manager_not_asked());
  EXPECT_FALSE(result.config);
  EXPECT_FALSE(result.update_launcher);  // no client to update from
}

TEST_F(CheckJob, WithEnvTheHeldConfigStaysAndNothingIsSaved) {
  // The settings are still requested first, as paths() shows, but with env the held configuration
  // is what the result carries.
  const auto result = check_job(request(true, parsed(config_text(fake->base(), fake->base()))));
  EXPECT_FALSE(fs::exists(saved_file()));
  EXPECT_EQ(result.login_status.level, ServiceLevel::Up);
  EXPECT_EQ(service_of(result.config), fake->base());
  EXPECT_TRUE(done(result).realm_list);
  EXPECT_EQ(paths().front(), "/launcher.toml");
}

TEST_F(CheckJob, WithEnvAStoppedLoginServiceOnlyTurnsItsStatusDown) {
  // The login service is started and then stopped at once, so its address refuses connections. The
  // list and the patch server stay on the live fake.
  auto login = FakeLoginService::start(&orvo::testing::shared_pki());
  ASSERT_TRUE(login) << login.error();
  const std::string login_base = (*login)->base();
  (*login)->stop();
  const auto result = check_job(request(true, parsed(config_text(login_base, fake->base()))));
  EXPECT_EQ(result.login_status, (ServiceStatus{"No answer.", ServiceLevel::Down}));
  EXPECT_FALSE(result.realm_settings_error);
  EXPECT_EQ(service_of(result.config), login_base);
  const auto& d = done(result);
  EXPECT_TRUE(d.realm_list);
  EXPECT_TRUE(d.versions);
}

TEST_F(CheckJob, WithEnvAndNoConfigNothingIsAsked) {
  // With env set and no held configuration there is nothing to ask. The login status stays at its
  // default value and the fake sees no request at all.
  const auto result = check_job(request(true));
  const auto* failed = std::get_if<CheckFailed>(&result.outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(std::holds_alternative<launcher::LauncherError::NoSettings>(failed->error));
  EXPECT_EQ(result.login_status, ServiceStatus{});
  EXPECT_EQ(result.realm_manager_status, realm_manager_not_asked());
  EXPECT_TRUE(fake->requests().empty());
}

// The check looks whether Play could write the game's files of what is
// installed: in a folder on a read-only disk it could not; a folder with
// nothing installed, or one that can be written, is no refusal.
TEST_F(CheckJob, AnInstallOnAReadOnlyDiskIsOneThatPlayRefuses) {
  // Only Orvo has the .orvo-version written in SetUp, so Bare counts as having nothing installed
  // even though it holds the same binary.
  dir.write_file("Orvo/Binaries/Orvo.exe", "game");
  dir.write_file("Bare/Binaries/Orvo.exe", "game");
  // Runs both checks while the temp folder is seen read-only. It collects one line per folder: the
  // refusal text, or "none".
  const auto seen = orvo::testing::in_read_only_view(dir.path(), [this] {
    std::string said;
    for (const char* name : {"Orvo", "Bare"}) {
      CheckRequest asked = request(true);
      asked.folder = dir / name;
      const auto result = check_job(asked);
      said += result.start_refusal ? launcher::friendly_message(*result.start_refusal) : std::string("none");
      said += "\n";
    }
    return said;
  });
  // Where no read-only view can be made, the test is skipped. When CI is "true" it is also marked
  // failed, so the case cannot go unrun there.
  if (!seen && seen.error().starts_with("no read-only view: ")) {
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string_view(ci) == "true")
      ADD_FAILURE() << seen.error();
    GTEST_SKIP() << seen.error();
  }
  ASSERT_TRUE(seen) << seen.error();
  // Only the installed folder is refused, and the message names its Binaries folder.
  EXPECT_EQ(*seen, (dir / "Orvo" / "Binaries").string() +
                       " is on a read-only disk. Choose another install location in Settings.\nnone\n");
  // Outside the view the same folder can be written to, so no refusal is given.
  EXPECT_FALSE(check_job(request(true)).start_refusal);
}

TEST_F(CheckJob, AFailedRealmListPingsNothingAndTheVersionsAreStillRead) {
  // With the list failing there are no addresses to ping. sync() makes sure any datagram sent
  // would have arrived before received() is checked.
  fake->on("GET", "/list/realms.json", FakeLoginService::reply(500, "{}"));
  const auto result = check_job(request(false));
  const auto& d = done(result);
  EXPECT_FALSE(d.realm_list);
  EXPECT_EQ(result.realm_manager_status, (ServiceStatus{"An error on its side.", ServiceLevel::Down}));
  ASSERT_TRUE(d.versions);
  ASSERT_TRUE(echo->sync());
  EXPECT_TRUE(echo->received().empty());
}

TEST_F(CheckJob, MissingVersionsFailOnTheirOwn) {
  // A missing versions file fails only the versions; the realm list still arrives.
  fake->on("GET", "/patch/versions.json", FakeLoginService::reply(404, ""));
  const auto result = check_job(request(false));
  const auto& d = done(result);
  EXPECT_TRUE(d.realm_list);
  EXPECT_FALSE(d.versions);
}

// The lists come first: the player can play while the build downloads.
TEST_F(CheckJob, AnOfferedBuildIsFetchedLastAndPutAtTheLauncherFile) {
  const std::string build = "the new launcher build";
  offer_launcher(build.size(), sha256_text(build));
  fake->on("GET", "/patch/launcher/linux-x86_64/OrvoLauncher", FakeLoginService::reply(200, build));
  const auto result = check_job(request(false));
  EXPECT_TRUE(done(result).realm_list);
  EXPECT_TRUE(done(result).versions);
  // The check itself stops after the versions and does not touch the running launcher. The build
  // is fetched only when update_launcher is called.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/launcher.toml", "/list/realms.json", "/patch/versions.json"}));
  EXPECT_EQ(contents(dir / "OrvoLauncher"), "the running launcher");

  ASSERT_TRUE(result.update_launcher);
  // The new build goes at the launcher file, and the old bytes are kept beside it as
  // OrvoLauncher.old.
  EXPECT_EQ(result.update_launcher(), dir / "OrvoLauncher");
  EXPECT_EQ(contents(dir / "OrvoLauncher"), build);
  EXPECT_EQ(contents(dir / "OrvoLauncher.old"), "the running launcher");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/launcher.toml", "/list/realms.json", "/patch/versions.json",
                                               "/patch/launcher.json", "/patch/launcher/linux-x86_64/OrvoLauncher"}));
  EXPECT_FALSE(result.update_launcher());  // the build is in place now
}

// Two threads each run a check and its update from copies of one request, while the fake counts
// how many build downloads overlap.
TEST_F(CheckJob, TwoUpdatesAtOnceNeverDownloadTheBuildAtOnce) {
  const std::string build = "the new launcher build, offered slowly";
  offer_launcher(build.size(), sha256_text(build));
  struct Downloads {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    int count = 0;
  };
  auto downloads = std::make_shared<Downloads>();
  // The handler holds the counters through a shared_ptr, and the same mutex guards every change to
  // them.
  fake->on("GET", "/patch/launcher/linux-x86_64/OrvoLauncher", [downloads, build](const FakeLoginService::Request&) {
    std::unique_lock lock(downloads->mutex);
    ++downloads->count;
    // running counts the downloads in flight right now, and most keeps the highest value running
    // ever reached.
    downloads->most = std::max(downloads->most, ++downloads->running);
    downloads->changed.notify_all();
    // Slow: the body stays unsent until a second download joins (which it
    // must not) or a while has passed.
    downloads->changed.wait_for(lock, std::chrono::seconds(3), [&] { return downloads->running > 1; });
    --downloads->running;
    return FakeLoginService::reply(200, build);
  });
  // One window's checks: copies of one setup, each with its update step.
  const CheckRequest shared = request(false);
  const auto check_and_update = [&shared] {
    const CheckResult result = check_job(shared);
    return result.update_launcher ? result.update_launcher() : std::nullopt;
  };
  std::optional<fs::path> first;
  std::optional<fs::path> second;
  {
    // Leaving the block joins both threads, so the checks below see their final results.
    std::jthread a([&] { first = check_and_update(); });
    std::jthread b([&] { second = check_and_update(); });
  }
  EXPECT_EQ(downloads->most, 1);
  // One or two downloads are allowed: the second update may download after the first is done, or
  // find the build already in place. They must never overlap.
  EXPECT_GE(downloads->count, 1);
  EXPECT_LE(downloads->count, 2);
  // The file a Restart would start is the offered build, whole.
  EXPECT_EQ(contents(dir / "OrvoLauncher"), build);
  // At least one update reports the path it put in place.
  EXPECT_TRUE(first || second);
  EXPECT_EQ(contents(saved_file()), served);
}

TEST_F(CheckJob, ABadOfferCostsOneWarnAndTheCheckGoesOn) {
  // The offered size matches the five served bytes, but the digest is that of other bytes. The
  // download is therefore refused after it arrives.
  offer_launcher(5, sha256_text("other"));
  fake->on("GET", "/patch/launcher/linux-x86_64/OrvoLauncher", FakeLoginService::reply(200, "wrong"));
  orvo::testing::LogCapture log;
  const auto result = check_job(request(false));
  ASSERT_TRUE(result.update_launcher);
  EXPECT_FALSE(result.update_launcher());
  // Only warnings from the launcher jobs' log are counted here, and the bad offer must give
  // exactly one.
  const auto warns = log.messages(log::Level::Warn, "OrvoLauncher::jobs");
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_TRUE(warns[0].starts_with("the launcher could not update itself: ")) << warns[0];
  EXPECT_EQ(contents(dir / "OrvoLauncher"), "the running launcher");
  EXPECT_TRUE(done(result).versions);
}

TEST_F(CheckJob, ASilentEchoGivesNoRoundTrip) {
  // This echo receives datagrams but never answers. The realm's ping therefore yields no round
  // trip, while the list itself still arrives.
  auto quiet = orvo::testing::UdpEcho::start(orvo::testing::silent());
  ASSERT_NE(quiet, nullptr);
  fake->on("GET", "/list/realms.json", FakeLoginService::reply(200, realms_json({quiet->address()})));
  const auto result = check_job(request(false));
  const auto& d = done(result);
  ASSERT_TRUE(d.realm_list);
  ASSERT_EQ(d.realm_list->size(), 1u);
  EXPECT_FALSE((*d.realm_list)[0].round_trip);
}

}  // namespace
}  // namespace orvo::window
