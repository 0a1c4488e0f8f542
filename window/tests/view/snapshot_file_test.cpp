// The snapshot files' check: the diff it prints, a missing file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "snapshot_file.h"

namespace orvo::window::testing {
namespace {

TEST(SnapshotFile, TheDiffMarksEachSideAndShortensWhatBothShare) {
  // Each case gives both texts and the exact diff expected; the name tags the failing case in the
  // output.
  const struct {
    const char* name;
    std::string expected, actual, diff;
  } cases[] = {
      {"one line changed", "a\nb\nc\n", "a\nB\nc\n", "  a\n- b\n+ B\n  c\n"},
      {"a line added at the end", "a\n", "a\nb\n", "  a\n+ b\n"},
      {"a line gone", "a\nb\n", "b\n", "- a\n  b\n"},
      {"far from the change", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\n5\n6\n7\nx\n", "  ...\n  6\n  7\n- 8\n+ x\n"},
      {"two changes apart", "x\n2\n3\n4\n5\n6\ny\n", "X\n2\n3\n4\n5\n6\nY\n",
       "- x\n+ X\n  2\n  3\n  ...\n  5\n  6\n- y\n+ Y\n"},
      {"no line end", "a\n", "a", "- a\n+ a [no line end]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_diff(c.expected, c.actual), c.diff) << c.name;
}

TEST(SnapshotFile, AMissingFileFailsAndNamesIt) {
  const char* update = std::getenv("ORVO_UPDATE_SNAPSHOTS");
  // With updating on, matches_snapshot would create the file and pass, so the failure this test
  // expects could not happen.
  if (update != nullptr && std::string(update) == "1") GTEST_SKIP() << "the update would write the file";
  // A path under the source folder where no snapshot is kept, so read_snapshot finds nothing and
  // the missing branch runs.
  const ::testing::AssertionResult result = matches_snapshot("window/tests/view/no-snapshots/none.txt", "drawn\n");
  EXPECT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("window/tests/view/no-snapshots/none.txt is missing"), std::string::npos) << message;
  EXPECT_NE(message.find("ORVO_UPDATE_SNAPSHOTS=1"), std::string::npos) << message;
}

}  // namespace
}  // namespace orvo::window::testing
