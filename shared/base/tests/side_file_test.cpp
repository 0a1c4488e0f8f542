#include "orvo/base/side_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvo/base/read_file.h"
#include "orvo/test/file_size_limit.h"
#include "orvo/test/planted.h"
#include "orvo/test/temp_dir.h"

#include <algorithm>

namespace orvo::base {
namespace {

mode_t permissions(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// The entries of the target's folder that begin with its name and ".new":
// side files of any writer, left behind.
std::vector<std::string> side_files_of(const std::filesystem::path& target) {
  std::vector<std::string> found;
  const std::string prefix = target.filename().string() + ".new";
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) found.push_back(name);
  }
  return found;
}

// A side file's name as a writer makes it.
std::filesystem::path side_name(const std::filesystem::path& target, std::string_view tag = "0123456789abcdef") {
  return with_added_extension(target, std::string("new.") + std::string(tag));
}

// A child process running `body` (which must only call what is safe after
// fork, and end with _exit); its pid.
template <class Body>
pid_t fork_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

// The child's exit status, or 128 + its signal: a crash never reads as 0.
int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
  EXPECT_EQ(side_files_of(target), std::vector<std::string>{});

  const auto script = dir / "run.sh";
  ASSERT_TRUE(write_file_atomically(script, std::string_view("#!/bin/sh\n"), 0755));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(permissions(script), 0755u & ~mask);
}

TEST(SideFile, NamesTheTargetWhenItFailsAndLeavesIt) {
  const orvo::testing::TempDir dir;
  // The side file cannot be written whole (a full disk): the target stays
  // as it was, and so does nothing else.
  const auto target = dir.write_file("a.txt", "kept");
  {
    const orvo::testing::FileSizeLimit limit(2);
    auto failed = write_file_atomically(target, std::string_view("lost bytes"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().path, target);
    EXPECT_EQ(failed.error().error, std::make_error_code(std::errc::file_too_large));
  }
  EXPECT_EQ(read_file(target), "kept");
  EXPECT_EQ(side_files_of(target), std::vector<std::string>{});

  // The side file cannot be made (its folder is a file).
  const auto file = dir.write_file("file", "x");
  auto failed = write_file_atomically(file / "a.txt", std::string_view("side"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path, file / "a.txt");
  EXPECT_EQ(failed.error().error, std::make_error_code(std::errc::not_a_directory));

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
    EXPECT_EQ(side_files_of(folder), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_directory(folder));
  }
}

// Two launchers saving one settings file at once: each write has a side
// file of its own, so none fails (a lost race once came back as "no such
// file or directory"), and the file always holds one writer's whole text,
// never one's head and the other's tail.
TEST(SideFile, TwoProcessesWritingOneFileNeverFailAndLeaveOneWholeText) {
  const orvo::testing::TempDir dir;
  const auto target = dir / "OrvoLauncher.json";
  const std::string texts[] = {std::string(60000, 'a') + "\n", std::string(300, 'b') + "\n"};
  constexpr int writes = 300;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> writers;
  for (const std::string& text : texts) {
    writers.push_back(fork_child([&] {
      char go = 0;
      ::close(gate[1]);
      if (::read(gate[0], &go, 1) < 0) ::_exit(3);
      int failed = 0;
      for (int n = 0; n < writes; ++n) failed += write_file_atomically(target, text) ? 0 : 1;
      ::_exit(failed == 0 ? 0 : 1);
    }));
  }
  ::close(gate[0]);
  ::close(gate[1]);  // both start at once

  // Read while they write: the file is missing only before the first rename.
  std::vector<int> statuses;
  std::size_t reads = 0;
  std::size_t mixed = 0;
  for (int round = 0; statuses.size() < writers.size() && round < 1'000'000; ++round) {
    if (auto text = read_file(target)) {
      ++reads;
      mixed += *text != texts[0] && *text != texts[1];
    }
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  }
  for (const pid_t writer : writers) ::kill(writer, SIGKILL);  // only if the bound was reached
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  EXPECT_EQ(statuses, (std::vector<int>{0, 0})) << "1: a write failed";
  EXPECT_EQ(mixed, 0u) << "of " << reads << " reads";
  const auto last = read_file(target);
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last == texts[0] || *last == texts[1]);
  EXPECT_EQ(side_files_of(target), std::vector<std::string>{});
}

// Writers killed at any moment of their write leave side files no live
// writer holds; the next write removes them, so none pile up. A live
// writer's (locked) side file, and whatever is not one, stay.
TEST(SideFile, TheNextWriteRemovesWhatKilledWritersLeft) {
  const orvo::testing::TempDir dir;
  const auto target = dir.write_file("OrvoLauncher.json", "first");
  const std::string big(1 << 20, 'k');
  for (int round = 0; round < 12; ++round) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t writer = fork_child([&] {
      ::close(started[0]);
      if (::write(started[1], "s", 1) != 1) ::_exit(3);
      for (int n = 0; n < 100'000; ++n) (void)write_file_atomically(target, big);
      ::_exit(0);
    });
    ::close(started[1]);
    char byte = 0;
    EXPECT_EQ(::read(started[0], &byte, 1), 1);
    ::close(started[0]);
    ::kill(writer, SIGKILL);
    EXPECT_EQ(wait_child(writer), 128 + SIGKILL);
  }
  // One killed where it matters most: its side file made, locked and half
  // written, never renamed.
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t dying = fork_child([&] {
    ::close(held[0]);
    const int fd = ::open(side_name(target, "00000000000000d1").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "half", 4) != 4) ::_exit(3);
    if (::write(held[1], "h", 1) != 1) ::_exit(3);
    ::pause();
    ::_exit(0);
  });
  ::close(held[1]);
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ::close(held[0]);
  // While it lives its side file is a live writer's.
  ASSERT_TRUE(write_file_atomically(target, std::string_view("while it lives")));
  EXPECT_TRUE(std::filesystem::exists(side_name(target, "00000000000000d1")));
  ::kill(dying, SIGKILL);
  EXPECT_EQ(wait_child(dying), 128 + SIGKILL);

  // Beside them: a live writer of this process, an unlocked empty one (its
  // writer died before its lock), names that are not side files of this
  // target, and things planted at a side file's name.
  const auto outside = dir.write_file("outside", "outside bytes");
  const int live = ::open(dir.write_file(side_name(target, "00000000000000a1").filename(), "live").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  dir.write_file(side_name(target, "00000000000000e1").filename(), "");
  // The one side file all writers once shared goes too.
  dir.write_file("OrvoLauncher.json.new", "an older launcher's");
  const std::vector<std::string> kept_names = {"OrvoLauncher.json.new.0123", "OrvoLauncher.json.new.0123456789ABCDEF",
                                               "OrvoLauncher.json.new.0123456789abcdef0"};
  for (const auto& name : kept_names) dir.write_file(name, "not a side file");
  dir.write_file("OrvoRealm.toml.new.0123456789abcdef", "another file's");
  ASSERT_TRUE(orvo::testing::plant(orvo::testing::Planted::Link, side_name(target, "00000000000000b1"), outside));
  ASSERT_TRUE(orvo::testing::plant(orvo::testing::Planted::Fifo, side_name(target, "00000000000000b2"), outside));
  ASSERT_TRUE(orvo::testing::plant(orvo::testing::Planted::Folder, side_name(target, "00000000000000b3"), outside));

  ASSERT_TRUE(write_file_atomically(target, std::string_view("last")));
  EXPECT_EQ(read_file(target), "last");
  std::vector<std::string> want = kept_names;
  for (const char* tag : {"00000000000000a1", "00000000000000b1", "00000000000000b2", "00000000000000b3"})
    want.push_back(side_name(target, tag).filename().string());
  std::ranges::sort(want);
  auto left = side_files_of(target);
  std::ranges::sort(left);
  EXPECT_EQ(left, want);
  EXPECT_EQ(read_file(outside), "outside bytes");
  EXPECT_TRUE(std::filesystem::exists(dir / "OrvoRealm.toml.new.0123456789abcdef"));
  ::close(live);
}

// Whatever stands at the names side files had or have (a link, a FIFO, a
// folder), no write goes through it and the write succeeds.
TEST(SideFile, NeverWritesThroughWhatIsPlantedAtASideFilesName) {
  for (const orvo::testing::Planted kind : orvo::testing::all_planted) {
    SCOPED_TRACE(orvo::testing::planted_name(kind));
    const orvo::testing::TempDir dir;
    const auto outside = dir.write_file("outside/secret", "outside bytes");
    const auto target = dir.write_file("install/a.txt", "old");
    ASSERT_TRUE(orvo::testing::plant(kind, dir / "install/a.txt.new", outside));
    ASSERT_TRUE(orvo::testing::plant(kind, side_name(target), outside));
    auto written = write_file_atomically(target, std::string_view("new"), 0755);
    ASSERT_TRUE(written) << written.error().error.message();
    EXPECT_EQ(read_file(outside), "outside bytes");
    EXPECT_FALSE(orvo::testing::is_executable(outside));
    EXPECT_TRUE(orvo::testing::is_plain_regular_file(target));
    EXPECT_EQ(read_file(target), "new");
    // Planted at a writer's side file's name: not ours, left as it is. At the
    // name all writers once shared: removed unless a folder, as it was.
    EXPECT_EQ(side_files_of(target).size(), kind == orvo::testing::Planted::Folder ? 2u : 1u);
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
