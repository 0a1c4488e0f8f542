// The typed folder's two rules on their own: the absolute folder a text
// names, and what counts as an install begun in a folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvo/test/temp_dir.h"
#include "orvo/window/core/typed_folder.h"

namespace orvo::window::typed_folder_testing {
namespace {

namespace fs = std::filesystem;

TEST(TypedFolder, TextsBecomeOneAbsoluteFolder) {
  struct Row {
    std::string typed, home, base;
    fs::path want;
  };
  const fs::path working = fs::current_path();
  const std::vector<Row> rows{
      {"~", "/h", "/b", "/h"},
      {"~/", "/h", "/b", "/h"},
      {"~/games/", "/h", "/b", "/h/games"},
      {"~//games", "/h/", "/b", "/h/games"},
      {"~/../x", "/h/p", "/b", "/h/x"},
      // No home known: the launcher's own folder, never a folder named "~".
      {"~", "", "/b", "/b"},
      {"~/games", "", "/b", "/b/games"},
      {"~", "rel", "/b", "/b/rel"},
      // Only a leading "~" alone is the home.
      {"~bob", "/h", "/b", "/b/~bob"},
      {"games/~", "/h", "/b", "/b/games/~"},
      {"games", "/h", "/b", "/b/games"},
      {"./x", "/h", "/b", "/b/x"},
      {"../x", "/h", "/b/l", "/b/x"},
      {"a/./b/../c", "/h", "/b", "/b/a/c"},
      {"/abs/x/", "/h", "/b", "/abs/x"},
      {"/abs//x/.", "/h", "/b", "/abs/x"},
      {"/", "/h", "/b", "/"},
      // A launcher whose folder is not known lies in the working folder.
      {"games", "/h", ".", working / "games"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(absolute_typed_folder(row.typed, row.home, row.base), row.want)
        << row.typed << " home " << row.home << " base " << row.base;
  }
}

TEST(TypedFolder, AnInstallIsSeenByItsOwnFilesAtTheTopOrInBinaries) {
  orvo::testing::TempDir dir;
  struct Row {
    std::string name;
    std::vector<std::string> files;  // below the folder
    bool install;
  };
  const std::vector<Row> rows{
      {"version", {".orvo-version"}, true},
      {"lock", {".orvo-lock", "VAZavo/Content/x"}, true},
      {"transfer at the top", {"notes.txt", "big.pak.orvo-download"}, true},
      {"the game", {"Binaries/Orvo.exe"}, true},
      {"the game in transfer", {"Binaries/Orvo.exe.orvo-download", "VAZavo/Content/world.dat.orvo-download"}, true},
      // Deeper side files could be an install's below the folder: not this one.
      {"transfer deeper only", {"VAZavo/Content/world.dat.orvo-download"}, false},
      {"games of its own", {"Games/Orvo/.orvo-version", "Games/Orvo/Binaries/Orvo.exe"}, false},
      {"the player's files", {"notes.txt", "Binaries/readme.txt"}, false},
      {"a download of another kind", {"film.mkv.part"}, false},
  };
  for (const Row& row : rows) {
    for (const std::string& file : row.files) dir.write_file(fs::path(row.name) / file, "x");
    EXPECT_EQ(holds_install(dir.path() / row.name), row.install) << row.name;
  }
  fs::create_directories(dir.path() / "empty");
  EXPECT_FALSE(holds_install(dir.path() / "empty"));
  EXPECT_FALSE(holds_install(dir.path() / "missing"));
}

}  // namespace
}  // namespace orvo::window::typed_folder_testing
