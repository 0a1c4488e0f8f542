#pragma once
// Shared by the actions' tests: a Harness whose Launcher is settled and
// idle, optionally on a realm configuration that points at a fake login
// service over TLS, with short time-outs and the test CA.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvo/config/valid_config.h"
#include "orvo/launcher/transfer/version_file.h"
#include "orvo/test/fake_login_service.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/test_pki.h"
#include "orvo/window/core/element_ids.h"
#include "orvo/window/core/launcher.h"
#include "orvo/window/test/harness.h"

namespace orvo::window::testing {

inline config::ValidConfig config_for(const std::string& service) {
  const std::string text = "[login]\nservice = \"" + service + "\"\nrealm_list = \"" + service +
                           "list/realms\"\n[tls]\npublic_roots = false\n";
  auto config = config::parse_config(text);
  if (!config) {
    ADD_FAILURE() << "test configuration refused for " << service;
    std::abort();
  }
  return std::move(*config);
}

inline launcher::Session session_of(std::string token, std::uint64_t expires_in = 3600) {
  launcher::Session session;
  session.token = std::move(token);
  session.expires_in = expires_in;
  return session;
}

inline window::JobSetup short_setup(const Harness& harness) {
  using std::chrono::milliseconds;
  window::JobSetup setup = harness.job_setup();
  setup.trust_pem = orvo::testing::shared_pki().ca_pem();
  setup.client = launcher::ClientOptions{.api_whole = milliseconds(2000),
                                         .download_connect = milliseconds(2000),
                                         .download_head = milliseconds(2000),
                                         .download_stall = milliseconds(2000)};
  setup.runner_words = {"sh"};
  return setup;
}

// A failed job logs exactly one WARN under the jobs' target, naming the job.
inline void expect_one_job_warning(const orvo::testing::LogCapture& log, std::string_view job) {
  ASSERT_EQ(log.count(log::Level::Warn, "OrvoLauncher::jobs"), 1u);
  EXPECT_EQ(log.events().back().fields.at("job"), job);
}

class LauncherTest : public ::testing::Test {
 public:
  // The Launcher on `config`, its first check applied (versions at 0).
  window::Launcher& make(std::optional<config::ValidConfig> config = std::nullopt) {
    return make_with(short_setup(h), std::move(config));
  }
  // `check`: the check's body, a well check by default.
  window::Launcher& make_with(
      window::JobSetup setup, std::optional<config::ValidConfig> config,
      std::function<window::CheckResult(const window::CheckRequest&)> check = Harness::well_check) {
    window::Launcher& made =
        h.create_with(window::LauncherOptions{std::move(setup), std::move(check)}, std::move(config), std::nullopt);
    h.settle();
    return made;
  }
  // A fake login service and a Launcher on its configuration.
  window::Launcher& make_online() {
    auto fake = orvo::testing::FakeLoginService::start(&orvo::testing::shared_pki());
    if (!fake) {
      ADD_FAILURE() << fake.error();
      std::abort();
    }
    fake_ = std::move(*fake);
    return make(config_for(fake_->base()));
  }
  window::LauncherState& state() { return h.state(); }
  // `folder` (below h.dir) holds an install at version 1: its version file.
  void mark_installed(const std::filesystem::path& folder) {
    h.dir.write_file(launcher::version_file_path(folder).lexically_relative(h.dir.path()), "1");
  }
  // The realm at version 1 and the install folder at it, so that the go
  // button plays: with nothing installed it installs, whatever the realm's
  // version.
  void up_to_date() {
    mark_installed(h.access().install_folder());
    state().versions = proto::Versions{1, {}};
    state().installed_version = 1;
  }
  // The go button's job fails: idle again, a Failure, one WARN naming the job.
  void go_fails_under(std::string_view job) {
    orvo::testing::LogCapture log;
    h.launcher().click(element_id::go);
    h.settle();
    EXPECT_EQ(state().busy, window::BusyState::Idle);
    EXPECT_EQ(state().message_kind, window::MessageKind::Failure);
    expect_one_job_warning(log, job);
  }
  orvo::testing::FakeLoginService& fake() { return *fake_; }

  Harness h;
  std::unique_ptr<orvo::testing::FakeLoginService> fake_;
};

}  // namespace orvo::window::testing
