// append_to_file on real files: what it appends, and what it refuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "append_to_file.h"
#include "orvo/base/read_file.h"
#include "orvo/test/temp_dir.h"

namespace orvo::app {
namespace {

namespace fs = std::filesystem;

// The file's bytes; "" when it cannot be read.
std::string read_all(const fs::path& path) { return base::read_file(path).value_or(""); }

// For both folder kinds, a second call appends to the file the first call created.
TEST(AppendToFile, CreatesThenAppends) {
  const orvo::testing::TempDir dir;
  for (const LogFolder folder : {LogFolder::Own, LogFolder::Shared}) {
    const fs::path path = dir / (folder == LogFolder::Own ? "own.log" : "shared.log");
    EXPECT_TRUE(append_to_file(path, "one\ntwo\n", folder));
    EXPECT_TRUE(append_to_file(path, "three\n", folder));
    EXPECT_EQ(read_all(path), "one\ntwo\nthree\n");
    const fs::perms expected = folder == LogFolder::Own ? fs::perms::owner_read | fs::perms::owner_write |
                                                              fs::perms::group_read | fs::perms::others_read
                                                        : fs::perms::owner_read | fs::perms::owner_write;
    // Masking with ~expected leaves only bits beyond the allowed mode (0644 for Own, 0600 for
    // Shared), so a stricter mode also passes.
    EXPECT_EQ(fs::status(path).permissions() & ~expected & fs::perms::all, fs::perms::none);
  }
}

TEST(AppendToFile, LargeWriteIsWhole) {
  const orvo::testing::TempDir dir;
  const std::string bytes(1 << 20, 'x');
  // One MiB goes in a single call with the default folder argument, and the exact size check would
  // show a short write.
  EXPECT_TRUE(append_to_file(dir / "big.log", bytes));
  EXPECT_EQ(fs::file_size(dir / "big.log"), bytes.size());
}

TEST(AppendToFile, Refusals) {
  const orvo::testing::TempDir dir;
  fs::create_directories(dir / "folder.log");
  ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0600), 0);
  const fs::path victim = dir.write_file("victim", "precious\n");
  fs::create_symlink(victim, dir / "link.log");
  const fs::path foreign = dir.write_file("foreign.log", "theirs\n");
  // Another owner needs root (as in CI); elsewhere those rows are skipped.
  const bool foreign_made = ::chown(foreign.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0;
  struct Case {
    const char* name;
    LogFolder folder;
    bool appended;
  };
  // Folders, FIFOs and a missing parent folder are refused everywhere; a symlink or another
  // owner's file is refused only in the Shared folder.
  const Case cases[] = {
      {"folder.log", LogFolder::Own, false},    {"folder.log", LogFolder::Shared, false},
      {"fifo.log", LogFolder::Own, false},      {"fifo.log", LogFolder::Shared, false},
      {"link.log", LogFolder::Shared, false},   {"foreign.log", LogFolder::Shared, false},
      {"link.log", LogFolder::Own, true},       {"foreign.log", LogFolder::Own, true},
      {"missing/x.log", LogFolder::Own, false},
  };
  for (const Case& c : cases) {
    // These rows are skipped when the foreign owner could not be set.
    if (!foreign_made && std::string_view(c.name) == "foreign.log") continue;
    EXPECT_EQ(append_to_file(dir / c.name, "line\n", c.folder), c.appended)
        << c.name << (c.folder == LogFolder::Own ? " own" : " shared");
  }
  // The link was followed only in the program's own folder.
  EXPECT_EQ(read_all(victim), "precious\nline\n");
  if (foreign_made) {
    EXPECT_EQ(read_all(foreign), "theirs\nline\n");
  }
}

}  // namespace
}  // namespace orvo::app
