#pragma once
// The development realm for the actions' tests that install for real: the
// realm in the Harness's folder, its configuration, and a setup that trusts
// its CA.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "orvo/base/read_file.h"
#include "orvo/config/valid_config.h"
#include "orvo/dev_realm/dev_realm.h"
#include "orvo/launcher/transfer/version_file.h"

namespace orvo::window::testing {

struct StartedDevRealm {
  std::unique_ptr<dev_realm::DevRealm> realm;
  config::ValidConfig config;
  window::JobSetup setup;  // short_setup trusting the realm's CA
};

// Fails the test (fatally) when the realm does not start.
inline void start_dev_realm(Harness& h, std::optional<StartedDevRealm>& out) {
  dev_realm::Options options;
  options.data = h.dir.path() / "realm";
  auto started = dev_realm::DevRealm::start(options);
  ASSERT_TRUE(started) << started.error();
  auto config = config::load_config_file((*started)->realm_toml_path());
  ASSERT_TRUE(config);
  window::JobSetup setup = short_setup(h);
  auto pem = base::read_file((*started)->ca_pem_path());
  ASSERT_TRUE(pem);
  setup.trust_pem = std::string(pem->begin(), pem->end());
  out.emplace(StartedDevRealm{std::move(*started), std::move(*config), std::move(setup)});
}

// A well check at version 2 that reads the folder's version, as the real one does.
inline window::CheckResult dev_realm_check(const window::CheckRequest& request) {
  window::CheckResult result = Harness::well_check(request);
  result.outcome = window::CheckDone{std::vector<window::RealmRow>{}, proto::Versions{2, {}}};
  result.installed_version = launcher::read_installed_version(request.folder);
  return result;
}

}  // namespace orvo::window::testing
