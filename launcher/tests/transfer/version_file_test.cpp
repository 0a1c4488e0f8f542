/*
 * Pins how read_installed_version parses a folder's .orvo-version file. It accepts an optional
 * single plus sign and ASCII digits that fit in 32 bits, trimmed of Unicode white space. Anything
 * else reads as 0, including bad UTF-8, a missing file or a folder in its place.
 */
#include "orvo/launcher/transfer/version_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "orvo/test/temp_dir.h"

namespace orvo::launcher {
namespace {

TEST(ReadInstalledVersion, Table) {
  struct Row {
    std::string content;
    std::uint32_t expected;
  };
  const std::vector<Row> rows = {
      {"7", 7},
      {"+7", 7},
      {"-7", 0},
      {"7a", 0},
      {"", 0},
      {"+", 0},
      {"++7", 0},
      {"1 2", 0},
      {" 12\r\n", 12},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"99999999999", 0},
      {"\u00a012\u00a0", 12},  // NO-BREAK SPACE is White_Space
      {"\u3000+5\u2029", 5},
      {"\xff"
       "12",
       0},              // not UTF-8
      {"12\xc2", 0},    // cut sequence
      {"\xd9\xa3", 0},  // ARABIC-INDIC DIGIT THREE: not ASCII
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    // Each row gets a fresh folder, so no earlier row's file can be read.
    orvo::testing::TempDir dir;
    dir.write_file(".orvo-version", row.content);
    EXPECT_EQ(read_installed_version(dir.path()), row.expected);
  }
}

TEST(ReadInstalledVersion, MissingOrAFolderReadsZero) {
  orvo::testing::TempDir dir;
  EXPECT_EQ(read_installed_version(dir.path()), 0u);
  EXPECT_EQ(read_installed_version(dir / "no-such-folder"), 0u);
  // Writing a file inside .orvo-version makes that name a folder.
  dir.write_file(".orvo-version/inside", "12");
  EXPECT_EQ(read_installed_version(dir.path()), 0u);
}

}  // namespace
}  // namespace orvo::launcher
