#include "orvo/base/side_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "orvo/base/read_file.h"
#include "orvo/test/planted.h"
#include "orvo/test/temp_dir.h"

namespace orvo::base {
namespace {

mode_t permissions(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(WithAddedExtension, AppendsToTheLastComponent) {
  using std::filesystem::path;
  EXPECT_EQ(with_added_extension("game/x.pak", "orvo-download"), path("game/x.pak.orvo-download"));
  EXPECT_EQ(with_added_extension("OrvoLauncher.exe", "new"), path("OrvoLauncher.exe.new"));
  EXPECT_EQ(with_added_extension("/install/.orvo-version", "new"), path("/install/.orvo-version.new"));
}

TEST(SideFile, ReplacesTheTargetWholeWithTheGivenMode) {
  const orvo::testing::TempDir dir;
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
  const orvo::testing::TempDir dir;
  // A folder where the side file must go: writing the side file fails.
  const auto target = dir.write_file("a.txt", "kept");
  std::filesystem::create_directory(dir / "a.txt.new");
  auto failed = write_file_atomically(target, std::string_view("lost"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path, dir / "a.txt.new");
  EXPECT_EQ(failed.error().error, std::make_error_code(std::errc::is_a_directory));
  EXPECT_EQ(read_file(target), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a.txt.new"));  // not ours: it stays

  // A folder as the target, empty or not: the rename fails and takes its
  // complete side file with it, so nothing stray is left beside the target.
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty folder" : "folder with a file");
    const auto folder = dir / (empty ? "b" : "c");
    std::filesystem::create_directories(folder);
    if (!empty) std::filesystem::create_directories(folder / "inside");
    failed = write_file_atomically(folder, std::string_view("side"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().path, folder);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(with_added_extension(folder, "new"))));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
  }
}

TEST(SideFile, NeverWritesThroughWhatIsPlantedAtTheSideFile) {
  for (const orvo::testing::Planted kind : orvo::testing::all_planted) {
    SCOPED_TRACE(orvo::testing::planted_name(kind));
    const orvo::testing::TempDir dir;
    const auto outside = dir.write_file("outside/secret", "outside bytes");
    const auto target = dir.write_file("install/a.txt", "old");
    ASSERT_TRUE(orvo::testing::plant(kind, dir / "install/a.txt.new", outside));
    auto written = write_file_atomically(target, std::string_view("new"), 0755);
    EXPECT_EQ(read_file(outside), "outside bytes");
    EXPECT_FALSE(orvo::testing::is_executable(outside));
    if (kind == orvo::testing::Planted::Folder) {
      // A folder is never removed: the write fails and the target stays.
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().path, dir / "install/a.txt.new");
      EXPECT_EQ(read_file(target), "old");
      continue;
    }
    ASSERT_TRUE(written) << written.error().error.message();
    EXPECT_TRUE(orvo::testing::is_plain_regular_file(target));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "install/a.txt.new")));
  }
}

TEST(SideFile, ALinkAsTheTargetIsReplacedAndItsTargetLeftAlone) {
  const orvo::testing::TempDir dir;
  const auto outside = dir.write_file("outside/secret", "outside bytes");
  std::filesystem::create_directories(dir / "install");
  const auto target = dir / "install/a.txt";
  std::filesystem::create_symlink(outside, target);
  ASSERT_TRUE(write_file_atomically(target, std::string_view("new")));
  EXPECT_TRUE(orvo::testing::is_plain_regular_file(target));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(outside), "outside bytes");
}

TEST(SideFile, OpenRegularFileTakesOnlyRegularFiles) {
  const orvo::testing::TempDir dir;
  const auto outside = dir.write_file("outside", "outside bytes");
  // A regular file is opened as it is: appending keeps its bytes.
  const auto kept = dir.write_file("kept", "abc");
  {
    auto fd = open_regular_file(kept, O_WRONLY | O_APPEND);
    ASSERT_TRUE(fd) << fd.error().message();
    ASSERT_EQ(::write(fd->get(), "d", 1), 1);
  }
  EXPECT_EQ(read_file(kept), "abcd");
  // Without O_CREAT a removed link leaves nothing to open.
  std::filesystem::create_symlink(outside, dir / "link");
  auto fd = open_regular_file(dir / "link", O_WRONLY | O_APPEND);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error(), std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "link")));
  EXPECT_EQ(read_file(outside), "outside bytes");
  // A folder stays and is refused.
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(remove_unless_regular(dir / "folder").error(), std::make_error_code(std::errc::is_a_directory));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

TEST(SideFile, SyncsFolders) {
  const orvo::testing::TempDir dir;
  EXPECT_TRUE(sync_folder(dir.path()));
  EXPECT_EQ(sync_folder(dir / "none").error(), std::make_error_code(std::errc::no_such_file_or_directory));
  const auto file = dir.write_file("file", "x");
  EXPECT_EQ(sync_folder(file).error(), std::make_error_code(std::errc::not_a_directory));
}

}  // namespace
}  // namespace orvo::base
