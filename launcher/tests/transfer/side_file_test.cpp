#include "orvo/launcher/transfer/side_file.h"

#include <gtest/gtest.h>

#include "orvo/base/read_file.h"
#include "orvo/launcher/transfer/progress.h"
#include "orvo/test/temp_dir.h"

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;

TEST(ProgressState, StartsAtZero) {
  const ProgressState progress;
  EXPECT_EQ(progress.snapshot(), ProgressSnapshot{});
}

TEST(WriteAtomically, ReplacesAnExistingFile) {
  orvo::testing::TempDir dir;
  const auto target = dir.write_file(".orvo-version", "11");
  ASSERT_TRUE(write_atomically(target, std::string_view("12")).has_value());
  EXPECT_EQ(base::read_file(target).value(), "12");
  EXPECT_FALSE(fs::exists(dir / ".orvo-version.new"));
}

TEST(WriteAtomically, SideThatCannotBeWrittenLeavesTheTarget) {
  orvo::testing::TempDir dir;
  const auto target = dir.write_file("v", "old");
  dir.write_file("v.new/inside", "x");  // a non-empty folder where the side goes
  const auto r = write_atomically(target, std::string_view("new"));
  ASSERT_FALSE(r.has_value());
  const auto* file = std::get_if<LauncherError::File>(&r.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, dir / "v.new");
  EXPECT_EQ(base::read_file(target).value(), "old");
}

TEST(WriteAtomically, FailedRenameNamesTheTargetAndRemovesTheSide) {
  orvo::testing::TempDir dir;
  dir.write_file("v/inside", "x");  // the target is a non-empty folder
  const auto r = write_atomically(dir / "v", std::string_view("new"));
  ASSERT_FALSE(r.has_value());
  const auto* file = std::get_if<LauncherError::File>(&r.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, dir / "v");
  EXPECT_FALSE(fs::exists(dir / "v.new"));
  EXPECT_TRUE(fs::is_directory(dir / "v"));
}

}  // namespace
}  // namespace orvo::launcher
