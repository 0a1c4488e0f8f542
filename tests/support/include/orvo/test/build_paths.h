#pragma once
// Folders of this build, for the tests. They live in one compiled file of
// tests/support rather than on each test's command line: a path there differs
// from clone to clone and would keep the compiler cache from being reused by
// a fresh clone in another folder. Every test target force-includes this
// header (orvo_add_test), so the macros below work in every test file.

namespace orvo::testing {

// The source folder of the build.
const char* source_dir();

// The folder that holds the public conformance suites: $ORVO_TESTDATA_DIR
// when set and not empty, else the build's ORVO_TESTDATA_DIR.
const char* testdata_dir();

// The build folder joined with `relative`, as a text that lasts as long as the
// process.
const char* in_build_dir(const char* relative);

}  // namespace orvo::testing

#define ORVO_SOURCE_DIR (::orvo::testing::source_dir())
#define ORVO_TESTDATA_DIR (::orvo::testing::testdata_dir())
// For paths given to a target relative to the build folder (orvo_add_test's
// BUILD_PATHS).
#define ORVO_IN_BUILD_DIR(relative) (::orvo::testing::in_build_dir(relative))
