/*
 * Tests the runner-lookup name helpers. version_numbers turns the digit runs in a path's last name
 * into u32 numbers. find_proton picks the folder whose list of numbers is greatest among those
 * holding a regular file named proton. proton_folder places the search folder beside the install
 * folder. is_safe_single_name, pick_archive_asset, pick_checksum_asset and expected_digest vet
 * release asset names and checksum text. Each table-driven test feeds its cases to one function
 * and names the failing input in the << message.
 */
#include "orvo/launcher/proton/proton.h"
#include "orvo/test/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvo::launcher {
namespace {

namespace fs = std::filesystem;
using Numbers = std::vector<std::uint32_t>;

// A digit run too large for u32 is dropped, not clamped: 4294967295 is the u32 maximum and is
// kept, while 4294967296 one above it vanishes. Leading zeros fold, so 007 gives 7.
TEST(VersionNumbers, RunsOfDigitsAsNumbers) {
  const struct {
    const char* path;
    Numbers numbers;
  } cases[] = {
      {"Proton9-20", {9, 20}},
      {"/a/b/GE-Proton10-1", {10, 1}},
      {"/a/b/GE-Proton10-1/", {10, 1}},
      {"no digits", {}},
      {"v99999999999-3", {3}},  // eleven nines do not fit a u32: skipped
      {"x4294967295y4294967296z", {4294967295u}},
      {"007", {7}},
      {"9/12", {12}},  // the last name only
  };
  for (const auto& c : cases) EXPECT_EQ(version_numbers(c.path), c.numbers) << c.path;
}

// The 0xff byte is not valid UTF-8, yet the digits around it still give 8 and 2, so the name is
// repaired before parsing rather than rejected.
TEST(VersionNumbers, InvalidUtf8IsRepairedNotDropped) {
  EXPECT_EQ(version_numbers(fs::path(std::string("P\xff"
                                                 "8-2"))),
            (Numbers{8, 2}));
}

// Fixture: runner(name) makes folder name inside a fresh temporary folder holding a regular file
// called proton, the layout find_proton accepts.
class FindProton : public ::testing::Test {
 protected:
  void runner(const std::string& name) { dir.write_file(fs::path(name) / "proton", "#!/bin/sh\n"); }
  orvo::testing::TempDir dir;
};

// Comparison is numeric, element by element: 10,1 beats 9,20 and 9,7. Comparing the names as text
// would put Proton9-7 first.
TEST_F(FindProton, HighestVersionWins) {
  for (const char* name : {"Proton9-20", "Proton10-1", "Proton9-7"}) runner(name);
  EXPECT_EQ(find_proton(dir.path()), dir / "Proton10-1");
}

TEST_F(FindProton, SkipsEntriesWithoutARegularProton) {
  runner("Proton8-1");
  fs::create_directories(dir / "Proton11-1" / "proton");  // a folder, not a program
  fs::create_directories(dir / "Proton12-1");             // nothing inside
  dir.write_file("Proton13-1", "a file, not a folder");
  EXPECT_EQ(find_proton(dir.path()), dir / "Proton8-1");
}

// All three names give {7}, and the expected result is the last entry in directory_iterator order,
// so on a tie the entry listed later replaces the current best.
TEST_F(FindProton, EqualVersionsKeepTheListingOrder) {
  runner("A-7");
  runner("B-7");
  runner("C7");
  std::vector<fs::path> listing;
  for (const auto& entry : fs::directory_iterator(dir.path())) listing.push_back(entry.path());
  EXPECT_EQ(find_proton(dir.path()), listing.back());
}

// {9} is a prefix of {9,0} and so compares smaller. The eleven-digit run is skipped, leaving
// {8,5}, which loses to {9,0}.
TEST_F(FindProton, PrefixIsSmallerAndSkippedRunsDoNotCount) {
  runner("P9");
  runner("P9-0");
  runner("P99999999999-8-5");  // counts as 8, 5: without the skip it would win
  EXPECT_EQ(find_proton(dir.path()), dir / "P9-0");
}

// An empty folder and a folder that does not exist both give std::nullopt rather than an error.
TEST_F(FindProton, NoneWhenNothingOrUnlistable) {
  EXPECT_EQ(find_proton(dir.path()), std::nullopt);
  EXPECT_EQ(find_proton(dir / "missing"), std::nullopt);
}

// The install folder is normalised first, dropping trailing slashes, dot and dot-dot parts. The
// result is its parent plus proton, and a relative install folder resolves against the working
// folder.
TEST(ProtonFolder, BesideTheInstallFolder) {
  EXPECT_EQ(proton_folder("/x/Orvo"), fs::path("/x/proton"));
  EXPECT_EQ(proton_folder("/x/Orvo/"), fs::path("/x/proton"));
  EXPECT_EQ(proton_folder("/x/./y/../Orvo//"), fs::path("/x/proton"));
  EXPECT_EQ(proton_folder("Orvo"), fs::current_path() / "proton");
  EXPECT_EQ(proton_folder("Orvo/"), fs::current_path() / "proton");
}

// A name passes only as one non-empty component other than . or ..; any slash, backslash, colon or
// embedded NUL rejects it, while dots inside a name, as in x..y, are fine.
TEST(SafeSingleName, OnlyOneNameThatStaysInItsFolder) {
  for (const char* good : {"GE-Proton9-20", "a.tar.gz", "x..y"}) EXPECT_TRUE(is_safe_single_name(good)) << good;
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/abs", "a\\b", "c:x", "a/"})
    EXPECT_FALSE(is_safe_single_name(bad)) << bad;
  EXPECT_FALSE(is_safe_single_name(std::string_view("a\0b", 3)));
}

// Builds an asset with a placeholder URL and size 1; only the name matters to the pickers below.
proto::Asset asset(std::string name) { return proto::Asset{std::move(name), "https://h/", 1}; }

// The archive is the first asset, in release order, whose name is a safe single name, contains
// x86_64 and ends in .tar.gz. Later matches such as Q-x86_64.tar.gz are ignored, and an unsafe
// earlier match does not stop a safe later one.
TEST(PickAssets, ArchiveIsTheFirstSafeX8664TarGz) {
  const struct {
    std::vector<const char*> names;
    const char* archive;  // null: none
  } cases[] = {
      {{"P-aarch64.tar.gz", "P-x86_64.tar.gz"}, "P-x86_64.tar.gz"},
      {{"P-x86_64.zip", "P-x86_64.tar.gz", "Q-x86_64.tar.gz"}, "P-x86_64.tar.gz"},
      {{"../x86_64/a.tar.gz", "x86_64..tar.gz"}, "x86_64..tar.gz"},
      {{"../x86_64/a.tar.gz"}, nullptr},
      {{"x86_64"}, nullptr},
      {{"Proton9-20.tar.gz"}, nullptr},  // no processor named
      {{"a:x86_64.tar.gz", "x86_64\\a.tar.gz"}, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    proto::LatestRelease release;
    for (const char* name : c.names) release.assets.push_back(asset(name));
    const proto::Asset* picked = pick_archive_asset(release);
    if (c.archive == nullptr) {
      EXPECT_EQ(picked, nullptr) << (c.names.empty() ? "" : c.names.front());
    } else {
      ASSERT_NE(picked, nullptr) << c.archive;
      EXPECT_EQ(picked->name, c.archive);
    }
  }
}

// The checksum name is the archive name with .tar.gz replaced by .sha512sum, compared
// case-sensitively. The .tar.gz.sha512sum and lower-case p names give nullptr until the exact name
// is added at index 3.
TEST(PickAssets, ChecksumIsExactlyTheStemWithSha512sum) {
  proto::LatestRelease release;
  release.assets = {asset("P-x86_64.tar.gz"), asset("P-x86_64.tar.gz.sha512sum"), asset("p-x86_64.sha512sum")};
  EXPECT_EQ(pick_checksum_asset(release, release.assets[0]), nullptr);
  release.assets.push_back(asset("P-x86_64.sha512sum"));
  EXPECT_EQ(pick_checksum_asset(release, release.assets[0]), &release.assets[3]);
}

// Returns the first whitespace-separated word with ASCII A-Z lowered, or an empty string when the
// text is empty or holds only whitespace.
TEST(ExpectedDigest, FirstWordLowerCased) {
  const struct {
    const char* text;
    const char* word;
  } cases[] = {
      {"ABCDEF01  P-x86_64.tar.gz\n", "abcdef01"},
      {"\n\t  abc\n", "abc"},
      {"", ""},
      {" \n\r\t", ""},
      {"\xc2\xa0"
       "ab\xe2\x80\x83"
       "cd",
       "ab"},  // no-break space and em space are White_Space
      {"\xc3\x84"
       "B",
       "\xc3\x84"
       "b"},  // only ASCII capitals change
  };
  for (const auto& c : cases) EXPECT_EQ(expected_digest(c.text), c.word) << c.text;
}

}  // namespace
}  // namespace orvo::launcher
