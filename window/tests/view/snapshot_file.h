#pragma once
// Expected texts kept in files of the source tree, so that a change of the
// look is one command rather than a hand edit of many literals.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvo::window::testing {

// Whether `drawn` is the text of `file`, a path relative to the source
// folder. Any difference fails, and so does a missing file, with a diff of
// the two that names the file. With ORVO_UPDATE_SNAPSHOTS=1 the file is
// written with `drawn` instead (when it differs) and the check passes.
::testing::AssertionResult matches_snapshot(std::string_view file, std::string_view drawn);

// The line-by-line difference of two texts: "  " before a line both share,
// "- " before one only `expected` has, "+ " before one only `actual` has;
// long runs of shared lines shortened to "  ...".
std::string line_diff(std::string_view expected, std::string_view actual);

}  // namespace orvo::window::testing
