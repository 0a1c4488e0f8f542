/*
 * Tests the readers of the patch protocol documents: versions, patch manifests, launcher builds
 * and the latest release. Each reader accepts its records either as keyed objects or as positional
 * arrays, with optional trailing members. A refusal carries a message, and describe_read_error
 * adds "at line L column C" to it. Tables check both the message and the position for each kind of
 * fault. The rows show that a bad value is reported at its first character, a wrong length or
 * missing field at the closing bracket or brace, and a duplicate at the repeated key.
 */
#include <string>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "orvo/proto/patch_lists.h"

namespace orvo::proto {
namespace {

// 64 characters, the length of a hex SHA-256 digest. It is used in `put_fields` and in `put()`.
const std::string sha = std::string(64, 'a');

TEST(Versions, ObjectFormEqualsArrayForm) {
  auto object = read_versions(R"({"latest": 2, "patches": [{"version": 1, "size": 10, "notes": "a\nb"},
                                                           {"version": 2, "size": 20}]})");
  // In the array form, a patch may leave out its third member: [2, 20] reads like the object form
  // with no "notes".
  auto array = read_versions(R"([2, [[1, 10, "a\nb"], [2, 20]]])");
  ASSERT_TRUE(object) << describe_read_error(object.error());
  ASSERT_TRUE(array) << describe_read_error(array.error());
  // A missing "notes" reads as "", as in the second patch.
  EXPECT_EQ(*object, (Versions{2, {{1, 10, "a\nb"}, {2, 20, ""}}}));
  EXPECT_EQ(*object, *array);
}

// An empty list is a valid document for each of the four readers.
TEST(Versions, EmptyListsAreValid) {
  EXPECT_EQ(read_versions(R"({"latest": 0, "patches": []})"), (Versions{0, {}}));
  EXPECT_EQ(read_patch_manifest(R"({"version": 1, "changes": []})"), (PatchManifest{1, {}}));
  EXPECT_EQ(read_launchers(R"({"builds": []})"), (Launchers{}));
  EXPECT_EQ(read_latest_release(R"({"tag_name": "GE-1", "assets": []})"), (LatestRelease{"GE-1", {}}));
}

struct DocumentRow {
  std::string body;
  std::string message;
};

void PrintTo(const DocumentRow& row, std::ostream* out) { *out << row.body; }

class VersionsFaults : public ::testing::TestWithParam<DocumentRow> {};

// Each row's message includes the position. For example, in `{"latest": 4294967296`, the 11
// characters before the value put it at column 12.
TEST_P(VersionsFaults, AreRefused) {
  auto versions = read_versions(GetParam().body);
  ASSERT_FALSE(versions);
  EXPECT_EQ(describe_read_error(versions.error()), GetParam().message);
}

// Worked positions: `{"patches": []}` is 15 characters, so a missing field is reported at its
// closing brace, column 15. In `[[1]]` inside "patches", the inner array closes at column 29,
// where the length fault is reported. The second "latest" key starts after 14 characters, at
// column 15. "[1, []] x" reports its trailing characters at the x, column 9.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionsFaults,
    ::testing::Values(
        DocumentRow{R"({"latest": 4294967296, "patches": []})",
                    "invalid value: integer `4294967296`, expected u32 at line 1 column 12"},
        DocumentRow{R"({"latest": 1, "patches": [[1, 5, null]]})",
                    "invalid type: null, expected a string at line 1 column 34"},
        DocumentRow{R"({"latest": 1, "patches": [[1, -1]]})",
                    "invalid value: integer `-1`, expected u64 at line 1 column 31"},
        DocumentRow{R"({"latest": 1, "patches": [[1, 1.0]]})",
                    "invalid type: floating point `1.0`, expected u64 at line 1 column 31"},
        DocumentRow{R"({"latest": 1, "patches": [[1]]})",
                    "invalid length 1, expected struct PatchSummary with 3 elements at line 1 column 29"},
        DocumentRow{R"({"latest": 1, "latest": 1, "patches": []})", "duplicate field `latest` at line 1 column 15"},
        DocumentRow{R"({"patches": []})", "missing field `latest` at line 1 column 15"},
        DocumentRow{R"({"latest": 1, "patches": null})", "invalid type: null, expected a sequence at line 1 column 26"},
        DocumentRow{"[1]", "invalid length 1, expected struct Versions with 2 elements at line 1 column 3"},
        DocumentRow{"\xEF\xBB\xBF[1, []]", "malformed JSON: byte-order mark at line 1 column 1"},
        DocumentRow{"[1, []] x", "trailing characters at line 1 column 9"},
        DocumentRow{"true", "invalid type: boolean `true`, expected struct Versions at line 1 column 1"}));

// Spaces, tabs, carriage returns and newlines after the document are not trailing characters.
TEST(Versions, WhiteSpaceAfterTheDocumentIsAccepted) { EXPECT_TRUE(read_versions("[1, []] \r\n\t \n")); }

// The manifest calls itself "struct Patch" in messages, not PatchManifest. The bare `.message` has
// no position attached.
TEST(PatchManifest, NamesItselfStructPatch) {
  auto manifest = read_patch_manifest("[1]");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().message, "invalid length 1, expected struct Patch with 2 elements");
  EXPECT_EQ(read_patch_manifest("5").error().message, "invalid type: integer `5`, expected struct Patch");
}

// A row either expects `action` (read succeeds) or, when `action` is empty, expects the refusal
// `message`.
struct ChangeRow {
  std::string change;  // one element of "changes"
  std::optional<Action> action;
  std::string message;  // without the position
};

// Builds the Put that `put_fields` describes: size 5, the test digest, and the given delta and
// once flag.
Put put(std::optional<Delta> delta = {}, bool once = false) { return Put{5, sha, std::move(delta), once}; }

void PrintTo(const ChangeRow& row, std::ostream* out) { *out << row.change; }

class ChangeRows : public ::testing::TestWithParam<ChangeRow> {};

// Wraps one change into a manifest of version 1, so each row tests only how a Change is read.
TEST_P(ChangeRows, ReadOrRefuse) {
  std::string body = R"({"version": 1, "changes": [)" + GetParam().change + "]}";
  auto manifest = read_patch_manifest(body);
  if (GetParam().action) {
    ASSERT_TRUE(manifest) << describe_read_error(manifest.error());
    ASSERT_EQ(manifest->changes.size(), 1u);
    EXPECT_EQ(manifest->changes[0], (Change{"a/b.dat", *GetParam().action}));
  } else {
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().message, GetParam().message);
  }
}

// The size and digest fields a "put" needs, spliced into rows in different key orders.
const std::string put_fields = R"("size": 5, "sha256": ")" + sha + R"(")";

// Taken together, the rows show that key order does not matter. The action may be a name or an
// index, 0 for put and 1 for remove. A null delta counts as no delta. Unknown keys are skipped
// even when repeated, while known keys may not repeat. A remove ignores the put-only fields, even
// when their types are wrong. A negative or fractional index is the wrong type, and 2 is out of
// range. A missing path is reported before a nonsense action name. A change given as an array is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeRows,
    ::testing::Values(
        ChangeRow{R"({"path": "a/b.dat", "action": "put", )" + put_fields + "}", put(), ""},
        ChangeRow{R"({"path": "a/b.dat", )" + put_fields + R"(, "action": "put"})", put(), ""},
        ChangeRow{R"({)" + put_fields + R"(, "action": 0, "path": "a/b.dat"})", put(), ""},
        ChangeRow{R"({"path": "a/b.dat", "action": "put", "delta": null, )" + put_fields + "}", put(), ""},
        ChangeRow{R"({"path": "a/b.dat", "action": "put", "once": true, "x": 1, "x": [2], )" + put_fields + "}",
                  put({}, true), ""},
        ChangeRow{R"({"path": "a/b.dat", "action": "put", "delta": {"from": "f", "size": 3, "sha256": "d"}, )" +
                      put_fields + "}",
                  put(Delta{"f", 3, "d"}), ""},
        ChangeRow{R"({"path": "a/b.dat", "action": "put", "delta": ["f", 3, "d"], )" + put_fields + "}",
                  put(Delta{"f", 3, "d"}), ""},
        ChangeRow{
            R"({"path": "a/b.dat", "action": "put", "delta": {}, )" + put_fields + "}", {}, "missing field `from`"},
        ChangeRow{R"({"path": "a/b.dat", "action": "remove", "size": -1, "sha256": 5, "once": null, "delta": 1})",
                  Remove{}, ""},
        ChangeRow{R"({"action": 1, "path": "a/b.dat"})", Remove{}, ""},
        ChangeRow{
            R"({"action": 2, "path": "a/b.dat"})", {}, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        ChangeRow{
            R"({"action": -1, "path": "a/b.dat"})", {}, "invalid type: integer `-1`, expected variant identifier"},
        ChangeRow{R"({"action": 1.0, "path": "a/b.dat"})",
                  {},
                  "invalid type: floating point `1.0`, expected variant identifier"},
        ChangeRow{R"({"action": "Put", "path": "a/b.dat"})", {}, "unknown variant `Put`, expected `put` or `remove`"},
        ChangeRow{R"({"action": "remove", "action": "remove", "path": "a/b.dat"})", {}, "duplicate field `action`"},
        ChangeRow{R"({"action": "nonsense"})", {}, "missing field `path`"},
        ChangeRow{R"({"path": "a/b.dat", "path": "a/b.dat", "action": "remove"})", {}, "duplicate field `path`"},
        ChangeRow{R"({"path": "a/b.dat"})", {}, "missing field `action`"},
        ChangeRow{R"({"path": "a/b.dat", "action": "put"})", {}, "missing field `size`"},
        ChangeRow{R"({"path": "a/b.dat", "action": "put", "size": 5})", {}, "missing field `sha256`"},
        ChangeRow{R"({"path": "a/b.dat", "action": "put", "size": 5, "size": 5, "sha256": "x"})",
                  {},
                  "duplicate field `size`"},
        ChangeRow{R"({"path": "a/b.dat", "action": "put", "once": null, )" + put_fields + "}",
                  {},
                  "invalid type: null, expected a boolean"},
        ChangeRow{R"(["a/b.dat", "remove"])", {}, "invalid type: sequence, expected struct Change"}));

TEST(PatchManifest, ReportsTheChangesFaultAtItsPlace) {
  auto manifest = read_patch_manifest("{\"version\": 1, \"changes\": [\n  {\"path\": \"x\"}\n]}");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(describe_read_error(manifest.error()), "missing field `action` at line 2 column 15");
}

TEST(PatchManifest, ReportsActionAndPutFaultsAtTheirPlace) {
  const std::pair<std::string, std::string> rows[] = {
      {R"({"path": "x", "action": 2})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2 at line 2 column 27"},
      {R"({"action": "Put", "path": "x"})", "unknown variant `Put`, expected `put` or `remove` at line 2 column 14"},
      {R"({"path": "x", "action": 1, "action": 1})", "duplicate field `action` at line 2 column 30"},
      {R"({"action": 1})", "missing field `path` at line 2 column 15"},
      // Columns count code points: the two bytes of "é" are one column.
      {R"({"path": "é", "action": "put", "size": 1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 2 column 42"},
  };
  for (const auto& [change, message] : rows) {
    auto manifest = read_patch_manifest("{\"version\": 1, \"changes\": [\n  " + change + "\n]}");
    ASSERT_FALSE(manifest) << change;
    EXPECT_EQ(describe_read_error(manifest.error()), message) << change;
  }
}

// The digest is stored exactly as given, without case folding. This document uses the array form
// of the manifest, with its changes as objects.
TEST(PatchManifest, KeepsAnUpperCaseDigestUnchanged) {
  auto manifest = read_patch_manifest(R"([1, [{"path": "a", "action": "put", "size": 1, "sha256": "ABCDEF"}]])");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(std::get<Put>(manifest->changes[0].action).sha256, "ABCDEF");
}

// Builds may be arrays of four members, leaving the archive out, or objects. A null archive is the
// same as none. An archive is read as a name and a size.
TEST(Launchers, ReadsBuildsWithAndWithoutArchive) {
  auto launchers = read_launchers(R"({"builds": [["linux-x86_64", "orvo", 9, "d"],
        {"platform": "windows-x86_64", "name": "orvo.exe", "size": 8, "sha256": "e", "archive": ["orvo.zip", 7]},
        {"platform": "p", "name": "n", "size": 1, "sha256": "s", "archive": null}]})");
  ASSERT_TRUE(launchers) << describe_read_error(launchers.error());
  EXPECT_EQ(*launchers, (Launchers{{{"linux-x86_64", "orvo", 9, "d", {}},
                                    {"windows-x86_64", "orvo.exe", 8, "e", Archive{"orvo.zip", 7}},
                                    {"p", "n", 1, "s", {}}}}));
  // The outer array is the Launchers record, its single member is the build list, and that list's
  // first build begins with 1 where a platform string is expected.
  EXPECT_EQ(read_launchers("[[[1]]]").error().message, "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_launchers(R"([[["p", "n", 1, "s", []]]])").error().message,
            "invalid length 0, expected struct Archive with 2 elements");
  EXPECT_EQ(read_launchers("[]").error().message, "invalid length 0, expected struct Launchers with 1 element");
}

// Keys the reader does not use, such as "body" of any shape or an asset's "id", are skipped. An
// asset keeps its name, download URL and size.
TEST(LatestRelease, ReadsAssets) {
  auto release = read_latest_release(R"({"tag_name": "GE-Proton9-1", "body": {"long": ["text"]},
        "assets": [{"name": "a.tar.gz", "browser_download_url": "https://x/a", "size": 3, "id": 1}]})");
  ASSERT_TRUE(release) << describe_read_error(release.error());
  EXPECT_EQ(*release, (LatestRelease{"GE-Proton9-1", {{"a.tar.gz", "https://x/a", 3}}}));
  EXPECT_EQ(read_latest_release("[\"t\"]").error().message,
            "invalid length 1, expected struct Release with 2 elements");
  EXPECT_EQ(read_latest_release(R"(["t", [["n", "u"]]])").error().message,
            "invalid length 2, expected struct Asset with 3 elements");
}

}  // namespace
}  // namespace orvo::proto
