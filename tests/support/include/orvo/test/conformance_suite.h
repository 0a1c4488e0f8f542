#pragma once
// The public conformance suites (toml-test, JSONTestSuite) are read in place
// from testdata_dir(), which a plain clone does not have beside it. A test of
// a missing suite is skipped with the folder named, except under CI=true,
// where it fails, so CI never passes without having run the suites.

#include "orvo/test/build_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace orvo::testing {

inline std::filesystem::path conformance_suite(std::string_view name) {
  return std::filesystem::path(testdata_dir()) / name;
}

// Call from a fixture's SetUp(): gtest then runs no test body of a missing suite.
inline void require_conformance_suite(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) {
    return;
  }
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") {
    FAIL() << "conformance suite missing under CI: " << folder.string()
           << " (set ORVO_TESTDATA_DIR to the folder that holds it)";
  }
  GTEST_SKIP() << "conformance suite not found: " << folder.string()
               << " (set ORVO_TESTDATA_DIR to the folder that holds it)";
}

}  // namespace orvo::testing
