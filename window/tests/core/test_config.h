#pragma once
// A realm configuration for tests: the login service (and its patch server)
// at `service`, the realm list below it, trusting what the test trusts.

#include <string>

#include <gtest/gtest.h>

#include "orvo/config/valid_config.h"

namespace orvo::window::testing {

inline std::string realm_config_text(const std::string& service) {
  return "[login]\nservice = \"" + service + "\"\nrealm_list = \"" + service +
         "list/realms\"\n[tls]\npublic_roots = false\n";
}

inline config::ValidConfig realm_config(const std::string& service = "https://127.0.0.1:9/") {
  auto parsed = config::parse_config(realm_config_text(service));
  if (!parsed) ADD_FAILURE() << config::describe_config_error(parsed.error());
  return std::move(*parsed);
}

}  // namespace orvo::window::testing
