/*
 * Checks that write_atomically replaces a file's content by way of a side file in the same folder.
 * On success the target holds the new text and nothing else is left in the folder. When the side
 * write or the rename fails, the result is a File error naming the target, and the side file is
 * gone. A fresh ProgressState is also checked to snapshot as all zero.
 */
#include "orvo/launcher/transfer/side_file.h"

#include <gtest/gtest.h>

#include "orvo/base/read_file.h"
#include "orvo/launcher/transfer/progress.h"
#include "orvo/test/file_size_limit.h"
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
  // Every folder entry must be the target itself, which shows that no side file stayed behind.
  for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path(), target);
}

TEST(WriteAtomically, SideThatCannotBeWrittenLeavesTheTarget) {
  orvo::testing::TempDir dir;
  const auto target = dir.write_file("v", "old");
  Result<void> r;
  {
    // The limit lives only in this block, so it is lifted before the target is read back below.
    const orvo::testing::FileSizeLimit full(1);  // the side file fails half-way, as on a full disk
    r = write_atomically(target, std::string_view("new"));
  }
  ASSERT_FALSE(r.has_value());
  const auto* file = std::get_if<LauncherError::File>(&r.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, target);
  EXPECT_EQ(file->source.code, std::errc::file_too_large);
  EXPECT_EQ(base::read_file(target).value(), "old");
  for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path(), target);
}

TEST(WriteAtomically, FailedRenameNamesTheTargetAndRemovesTheSide) {
  orvo::testing::TempDir dir;
  // A non-empty folder sits where the target goes, so writing the side file succeeds but the
  // rename over the target fails.
  dir.write_file("v/inside", "x");  // the target is a non-empty folder
  const auto r = write_atomically(dir / "v", std::string_view("new"));
  ASSERT_FALSE(r.has_value());
  const auto* file = std::get_if<LauncherError::File>(&r.error());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, dir / "v");
  for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path(), dir / "v");
  EXPECT_TRUE(fs::is_directory(dir / "v"));
}

}  // namespace
}  // namespace orvo::launcher
