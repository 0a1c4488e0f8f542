#include "orvo/base/side_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "orvo/base/read_file.h"
#include "orvo/test/temp_dir.h"

namespace orvo::base {
namespace {

mode_t permissions(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(SideFile, ReplacesTheTargetWholeWithTheGivenMode) {
  const test::TempDir dir;
  const auto target = dir.write_file("settings.toml", "old text that is longer");
  ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.toml.new"));

  const auto script = dir / "run.sh";
  ASSERT_TRUE(write_file_atomically(script, std::string_view("#!/bin/sh\n"), 0755));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(permissions(script), 0755u & ~mask);
}

TEST(SideFile, NamesTheFileThatFailedAndLeavesTheTarget) {
  const test::TempDir dir;
  // A folder where the side file must go: writing the side file fails.
  const auto target = dir.write_file("a.txt", "kept");
  std::filesystem::create_directory(dir / "a.txt.new");
  auto failed = write_file_atomically(target, std::string_view("lost"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path, dir / "a.txt.new");
  EXPECT_EQ(failed.error().error, std::make_error_code(std::errc::is_a_directory));
  EXPECT_EQ(read_file(target), "kept");

  // A non-empty folder as the target: the rename fails, the side file stays.
  const auto folder = dir / "b";
  std::filesystem::create_directories(folder / "inside");
  failed = write_file_atomically(folder, std::string_view("side"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path, folder);
  EXPECT_EQ(read_file(dir / "b.new"), "side");
}

} // namespace
} // namespace orvo::base
