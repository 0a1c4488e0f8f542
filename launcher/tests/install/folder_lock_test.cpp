// The install folder's lock against real second processes: a holder program
// that takes it as a second launcher would, and one started while it is held.
#include "orvo/launcher/install/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "orvo/test/lock_holder.h"
#include "orvo/test/temp_dir.h"

namespace orvo::launcher {
namespace install_lock_test {
namespace {

namespace fs = std::filesystem;
using orvo::testing::LockHolder;

// The folder is another's: refused with Locked naming it, and the texts say so.
void expect_refused(const fs::path& folder) {
  auto second = FolderLock::take(folder);
  ASSERT_FALSE(second.has_value());
  const auto* locked = std::get_if<LauncherError::Locked>(&second.error());
  ASSERT_NE(locked, nullptr) << describe_launcher_error(second.error());
  EXPECT_EQ(locked->folder, folder);
  EXPECT_EQ(describe_launcher_error(second.error()), "another launcher is installing in " + path_text(folder));
  EXPECT_EQ(friendly_message(second.error()),
            "Another launcher is installing in " + path_text(folder) + ". Wait for it to finish, then try again.");
}

std::unique_ptr<LockHolder> hold(const fs::path& folder, const std::vector<std::string>& program = {}) {
  auto holder = LockHolder::start(folder, program);
  if (!holder) ADD_FAILURE() << holder.error();
  return holder ? std::move(*holder) : nullptr;
}

TEST(FolderLock, HeldUntilItGoesThenFreeAgain) {
  orvo::testing::TempDir dir;
  const fs::path folder = dir / "Orvo";
  fs::create_directories(folder);
  {
    auto lock = FolderLock::take(folder);
    ASSERT_TRUE(lock.has_value()) << describe_launcher_error(lock.error());
    EXPECT_EQ(lock->folder(), folder);
    EXPECT_TRUE(fs::is_regular_file(folder / lock_file_name));
    expect_refused(folder);  // a second lock of this process
    auto other = LockHolder::start(folder);
    ASSERT_FALSE(other.has_value());  // and of another process
    EXPECT_TRUE(other.error().starts_with("orvo-lock-holder ended with status 1")) << other.error();

    // A lock moved on still holds, moved either way; the one it left holds
    // nothing, so its end lets nothing go.
    std::optional<FolderLock> moved(std::move(*lock));
    *lock = std::move(*moved);
    moved.reset();
    expect_refused(folder);
  }
  // Let go, and its file gone with it: the folder holds only what it held.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / lock_file_name)));
  EXPECT_TRUE(fs::is_empty(folder));
  auto again = FolderLock::take(folder);
  ASSERT_TRUE(again.has_value()) << describe_launcher_error(again.error());
  auto holder_after = LockHolder::start(dir / "elsewhere");  // another folder is another lock
  EXPECT_TRUE(holder_after.has_value()) << holder_after.error();
}

// However the other launcher ends, its lock ends with it; one killed in the
// middle leaves its file behind, which the next taker takes over.
TEST(FolderLock, AnotherProcessHoldsItUntilItEndsHoweverItEnds) {
  enum class End { LetsGo, Killed };
  for (const End end : {End::LetsGo, End::Killed}) {
    SCOPED_TRACE(end == End::Killed ? "killed" : "lets go");
    orvo::testing::TempDir dir;
    const fs::path folder = dir / "Orvo";
    auto holder = hold(folder);
    ASSERT_NE(holder, nullptr);
    expect_refused(folder);
    expect_refused(folder);  // a refusal takes nothing from the holder
    if (end == End::Killed) {
      holder->kill();
      EXPECT_TRUE(fs::is_regular_file(folder / lock_file_name));
    } else {
      EXPECT_EQ(holder->release(), 0);
      EXPECT_FALSE(fs::exists(folder / lock_file_name));
    }
    {
      auto lock = FolderLock::take(folder);
      ASSERT_TRUE(lock.has_value()) << describe_launcher_error(lock.error());
      auto refused = LockHolder::start(folder);
      EXPECT_FALSE(refused.has_value());
    }
    EXPECT_FALSE(fs::exists(folder / lock_file_name));
  }
}

// A program started while the lock is held (the game, a runner) holds
// nothing of it: once its holder is gone, killed before it could let go, the
// lock is free though the program still runs.
TEST(FolderLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  orvo::testing::TempDir dir;
  const fs::path folder = dir / "Orvo";
  auto holder = hold(folder, {"cat"});
  ASSERT_NE(holder, nullptr);
  holder->kill();  // cat reads the input it shares with the holder: it runs on
  ASSERT_TRUE(fs::is_regular_file(folder / lock_file_name));
  auto lock = FolderLock::take(folder);
  EXPECT_TRUE(lock.has_value()) << describe_launcher_error(lock.error());
}

// What may stand at the lock file's name: a file left by a killed holder is
// taken over, a link is replaced (its target never opened nor removed), a
// folder is a File error naming it; so is a folder that is not there.
TEST(FolderLock, WhatStandsAtItsName) {
  orvo::testing::TempDir dir;
  const fs::path target = dir.write_file("outside.txt", "not ours");
  {
    const fs::path folder = dir / "stale";
    dir.write_file("stale/.orvo-lock", "");
    auto lock = FolderLock::take(folder);
    EXPECT_TRUE(lock.has_value());
  }
  {
    const fs::path folder = dir / "link";
    fs::create_directories(folder);
    fs::create_symlink(target, folder / lock_file_name);
    {
      auto lock = FolderLock::take(folder);
      ASSERT_TRUE(lock.has_value()) << describe_launcher_error(lock.error());
      EXPECT_FALSE(fs::is_symlink(folder / lock_file_name));
    }
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not ours");
  }
  {
    const fs::path folder = dir / "folder";
    fs::create_directories(folder / lock_file_name / "inside");
    auto lock = FolderLock::take(folder);
    ASSERT_FALSE(lock.has_value());
    const auto* file = std::get_if<LauncherError::File>(&lock.error());
    ASSERT_NE(file, nullptr) << describe_launcher_error(lock.error());
    EXPECT_EQ(file->path, folder / lock_file_name);
    EXPECT_TRUE(fs::is_directory(folder / lock_file_name / "inside"));
  }
  // No folder, or a file where it should be: nothing is made.
  for (const fs::path& folder : {dir / "missing", dir.write_file("plain", "x")}) {
    auto lock = FolderLock::take(folder);
    ASSERT_FALSE(lock.has_value());
    const auto* file = std::get_if<LauncherError::File>(&lock.error());
    ASSERT_NE(file, nullptr) << describe_launcher_error(lock.error());
    EXPECT_EQ(file->path, folder / lock_file_name);
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace install_lock_test
}  // namespace orvo::launcher
