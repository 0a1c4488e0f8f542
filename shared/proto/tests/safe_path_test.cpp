/*
 * Checks is_safe_relative_path and is_safe_change_path against paths that must stay inside a
 * folder.
 */
#include "orvo/proto/safe_path.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orvo::proto {
namespace {

using namespace std::string_view_literals;

TEST(SafePath, AcceptsRelativePathsThatStayInside) {
  // Components that merely contain dots, such as ".config" or "..a", are accepted, as are spaces
  // and non-ASCII bytes.
  for (const std::string_view path : {"a"sv, "a/b/c"sv, ".../x"sv, ".config"sv, "a b/ü"sv, "..a/b.."sv}) {
    EXPECT_TRUE(is_safe_relative_path(path)) << path;
  }
}

TEST(SafePath, RefusesEmptyRootedDriveAndSteppingPaths) {
  // Refused: empty paths, a leading slash, a backslash, any colon, empty components from "//" or a
  // trailing slash, and any "." or ".." component.
  for (const std::string_view path : {""sv, "/a"sv, "a\\b"sv, "C:/a"sv, "a:b"sv, "a//b"sv, "a/"sv, "./a"sv, "a/./b"sv,
                                      "a/.."sv, ".."sv, "."sv, "/"sv, "a/../b"sv}) {
    EXPECT_FALSE(is_safe_relative_path(path)) << path;
  }
}

TEST(SafePath, RefusesANulByteThatWouldCutThePath) {
  // The explicit length keeps the NUL byte inside the view, where a plain literal would end.
  EXPECT_FALSE(is_safe_relative_path(std::string_view("a\0b", 3)));
  EXPECT_FALSE(is_safe_relative_path(std::string_view("..\0x", 4)));
  EXPECT_FALSE(is_safe_relative_path(std::string_view("a\0", 2)));
}

TEST(SafePath, ChangeIsJudgedByItsPath) {
  // A Remove and a Put are judged alike, by the path alone.
  EXPECT_TRUE(is_safe_change_path(Change{.path = "Binaries/Orvo.exe", .action = Remove{}}));
  EXPECT_FALSE(is_safe_change_path(Change{.path = "../Orvo.exe", .action = Put{.size = 1, .sha256 = "00"}}));
}

}  // namespace
}  // namespace orvo::proto
