/*
 * Tests the launcher's JSON settings file, OrvoLauncher.json: Settings::load_in reads it,
 * Settings::save_in and settings_text write it, and a "devices" map of account tokens is moved
 * into a DeviceTokens store. Reads are table-driven: a file that is missing, is not a regular
 * file, is too large or is not an accepted object or array gives the default Settings, with a WARN
 * only in the size case. A "devices" map is the one case where load_in writes: each entry is
 * stored, then the file is rewritten in settings_text's form without the map. Saves are checked
 * for exact text, round trips, UTF-8 repair, and failed writes that keep the old file.
 */
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "orvo/base/read_file.h"
#include "orvo/launcher/program_path/program_path.h"
#include "orvo/test/file_size_limit.h"
#include "orvo/test/log_capture.h"
#include "orvo/test/temp_dir.h"
#include "orvo/window/settings/settings.h"
#include "orvo/window/test/memory_device_tokens.h"

namespace orvo::window {
namespace {

using window::testing::MemoryDeviceTokens;
using window::testing::TokenCall;
using namespace std::string_literals;

// The log target of the settings code's WARNs; messages() and count() filter by it.
constexpr std::string_view target = "OrvoLauncher::settings";

std::string file_bytes(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  // Returns a fixed marker rather than an empty string, so an unreadable file never equals an
  // empty expected text.
  return bytes ? *bytes : "<unreadable>";
}

// What the folder holds, by name: no side file may be left beside the file.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Collects names only, in no set order; every use expects just the settings file, so a side file
  // left by a write fails the check.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// One table row: the test name, the file's raw bytes, and the Settings load_in must give, written
// as {account, folder, realm}.
struct ReadRow {
  std::string_view name;
  std::string_view bytes;
  Settings expected;
};

// gtest prints a row by its name alone in failure output.
void PrintTo(const ReadRow& row, std::ostream* out) { *out << row.name; }

class SettingsRead : public ::testing::TestWithParam<ReadRow> {};

// Every read, good or bad, is silent, stores no token and leaves the file as
// it was (only a "devices" map makes a rewrite).
TEST_P(SettingsRead, GivesTheRecordOrTheDefaults) {
  const ReadRow& row = GetParam();
  const orvo::testing::TempDir dir;
  const auto path = dir.write_file("OrvoLauncher.json", row.bytes);
  MemoryDeviceTokens tokens;
  const orvo::testing::LogCapture log;

  EXPECT_EQ(Settings::load_in(dir.path(), tokens), row.expected);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_TRUE(tokens.calls().empty());
  EXPECT_EQ(file_bytes(path), row.bytes);
}

// A value-initialized Settings: empty account and folder, no realm, as settings_text({}) shows.
// Every rejected file must give exactly this.
const Settings defaults{};

// Realm must be an integer within int32: 1.5, 1e0 and 2147483648 are rejected, while -2147483648
// and -0 are accepted (-0 as 0). A listed key given twice, a byte order mark, or leading
// whitespace that JSON does not allow, such as \f, rejects the whole file. Unknown keys are
// skipped, even when repeated. The array form is account, folder, devices map, realm, and five
// items are too many.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsRead,
    ::testing::Values(
        ReadRow{"Object", R"({"account":"a","folder":"/g","realm":3})", {"a", "/g", 3}},
        ReadRow{"ObjectInAnyOrder", R"({"realm":-1,"folder":"f"})", {"", "f", -1}},
        ReadRow{"ArrayWithTheAccountOnly", R"(["a"])", {"a", "", std::nullopt}},
        ReadRow{"ArrayOfFour", R"(["a","f",{},-2147483648])", {"a", "f", -2147483648}},
        ReadRow{"ArrayOfFive", R"(["a","f",{},1,5])", defaults}, ReadRow{"EmptyArray", "[]", defaults},
        ReadRow{"RealmNull", R"({"realm":null})", defaults}, ReadRow{"RealmMinusZero", R"({"realm":-0})", {"", "", 0}},
        ReadRow{"RealmWithAFraction", R"({"account":"a","realm":1.5})", defaults},
        ReadRow{"RealmWithAnExponent", R"({"account":"a","realm":1e0})", defaults},
        ReadRow{"RealmAboveI32", R"({"account":"a","realm":2147483648})", defaults},
        ReadRow{"RealmAsText", R"({"account":"a","realm":"3"})", defaults},
        ReadRow{"AccountNotAString", R"({"account":5})", defaults},
        ReadRow{"AccountNull", R"({"account":null,"folder":"f"})", defaults},
        ReadRow{"ListedKeyTwice", R"({"account":"a","account":"b"})", defaults},
        ReadRow{"ByteOrderMark", "\xEF\xBB\xBF{\"account\":\"a\"}", defaults},
        ReadRow{"TrailingText", R"({"account":"a"} x)", defaults},
        ReadRow{"DevicesValueNotAString", R"({"account":"a","devices":{"a":5}})", defaults},
        ReadRow{"DevicesNotAMap", R"({"account":"a","devices":["t"]})", defaults},
        ReadRow{"UnknownKeysAnyValue", R"({"account":"a","x":{"deep":[1,{"y":null}]}})", {"a", "", std::nullopt}},
        ReadRow{"UnknownKeyTwice", R"({"x":1,"x":2,"account":"a"})", {"a", "", std::nullopt}},
        ReadRow{"JsonWhiteSpaceAround", " \n\r{\"account\":\"a\"}\t ", {"a", "", std::nullopt}},
        ReadRow{"OtherWhiteSpaceBefore", "\f{\"account\":\"a\"}", defaults},
        ReadRow{"NulInAString", "{\"account\":\"a\\u0000b\"}", {"a\0b"s, "", std::nullopt}},
        ReadRow{"IllFormedUtf8", "{\"account\":\"a\xC3\"}", defaults}, ReadRow{"NotJson", "account=a", defaults},
        ReadRow{"Scalar", R"("a")", defaults}, ReadRow{"Empty", "", defaults}),
    [](const ::testing::TestParamInfo<ReadRow>& row) { return std::string(row.param.name); });

TEST(SettingsRead, WhatIsNotARegularFileGivesTheDefaults) {
  const orvo::testing::TempDir dir;
  MemoryDeviceTokens tokens;
  const orvo::testing::LogCapture log;
  EXPECT_EQ(Settings::load_in(dir.path(), tokens), defaults);  // missing
  std::filesystem::create_directory(dir / "OrvoLauncher.json");
  EXPECT_EQ(Settings::load_in(dir.path(), tokens), defaults);
  // A FIFO must not block the start.
  const orvo::testing::TempDir other;
  // Uses a second folder, because the first one's OrvoLauncher.json is already a directory;
  // ASSERT, since the load below tests nothing without the FIFO.
  ASSERT_EQ(::mkfifo((other / "OrvoLauncher.json").c_str(), 0600), 0);
  EXPECT_EQ(Settings::load_in(other.path(), tokens), defaults);
  EXPECT_EQ(log.size(), 0u);
}

TEST(SettingsMove, ADevicesMapGoesToTheStoreAndLeavesTheFile) {
  const orvo::testing::TempDir dir;
  const auto path = dir.write_file("OrvoLauncher.json", R"({"account":"a","devices":{"a":"t1","b":"t2"},"realm":7})");
  MemoryDeviceTokens tokens;
  const orvo::testing::LogCapture log;

  // The realm survives the move, and the tokens are stored one per entry, a then b.
  EXPECT_EQ(Settings::load_in(dir.path(), tokens), (Settings{"a", "", 7}));
  EXPECT_EQ(tokens.calls(),
            (std::vector<TokenCall>{{TokenCall::Kind::Store, "a", "t1"}, {TokenCall::Kind::Store, "b", "t2"}}));
  // The rewrite is settings_text's form: two-space indent, all three keys, no devices key and no
  // trailing newline.
  EXPECT_EQ(file_bytes(path), "{\n  \"account\": \"a\",\n  \"folder\": \"\",\n  \"realm\": 7\n}");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"OrvoLauncher.json"});
  EXPECT_EQ(log.size(), 0u);

  // The map is gone: a second start stores nothing.
  EXPECT_EQ(Settings::load_in(dir.path(), tokens), (Settings{"a", "", 7}));
  // The count stays two because the rewritten file has no map, so the second load stores nothing.
  EXPECT_EQ(tokens.calls().size(), 2u);
}

TEST(SettingsMove, ANameGivenTwiceKeepsTheLaterTokenAndTheArrayFormMovesToo) {
  const orvo::testing::TempDir dir;
  dir.write_file("OrvoLauncher.json", R"(["a","f",{"a":"t1","a":"t2"}])");
  MemoryDeviceTokens tokens;
  EXPECT_EQ(Settings::load_in(dir.path(), tokens), (Settings{"a", "f", std::nullopt}));
  // A name repeated inside the devices map is not an error, unlike a listed top-level key given
  // twice; the later token wins.
  EXPECT_EQ(tokens.tokens(), (std::map<std::string, std::string>{{"a", "t2"}}));
  // The array form is rewritten as an object, with the absent realm written as null.
  EXPECT_EQ(file_bytes(dir / "OrvoLauncher.json"),
            "{\n  \"account\": \"a\",\n  \"folder\": \"f\",\n  \"realm\": null\n}");
}

TEST(SettingsMove, TheFileIsRewrittenEvenWhenEveryStoreFails) {
  const orvo::testing::TempDir dir;
  const auto path = dir.write_file("OrvoLauncher.json", R"({"devices":{"a":"t1","b":"t2"}})");
  MemoryDeviceTokens tokens;
  tokens.set_writes_fail(true);
  const orvo::testing::LogCapture log;

  EXPECT_EQ(Settings::load_in(dir.path(), tokens), defaults);
  // Logs one WARN per failed store, two here, yet the load still gives the record.
  EXPECT_EQ(log.count(log::Level::Warn, target), 2u);
  // The file is rewritten anyway, so the tokens leave it even though no store kept them.
  EXPECT_EQ(file_bytes(path), settings_text(defaults));
  EXPECT_EQ(file_bytes(path).find("t1"), std::string::npos);
}

TEST(SettingsMove, AnEmptyMapChangesNothing) {
  const orvo::testing::TempDir dir;
  const auto path = dir.write_file("OrvoLauncher.json", R"({"account":"a","devices":{}})");
  MemoryDeviceTokens tokens;
  EXPECT_EQ(Settings::load_in(dir.path(), tokens), (Settings{"a", "", std::nullopt}));
  EXPECT_TRUE(tokens.calls().empty());
  // An empty map stays in place: no store, no rewrite, the bytes as written.
  EXPECT_EQ(file_bytes(path), R"({"account":"a","devices":{}})");
}

TEST(SettingsMove, AFailedRewriteMovesTheMapAgainAtTheNextStart) {
  const orvo::testing::TempDir dir;
  const auto path = dir.write_file("OrvoLauncher.json", R"({"devices":{"a":"t1"}})");
  MemoryDeviceTokens tokens;
  const orvo::testing::LogCapture log;

  {
    const orvo::testing::FileSizeLimit full(8);  // the rewrite fails half-way, as on a full disk
    Settings::load_in(dir.path(), tokens);
  }
  EXPECT_EQ(log.messages(log::Level::Warn, target),
            std::vector<std::string>{path.string() + ": the settings were not saved (file too large)"});
  // The failed rewrite keeps the old bytes, map included, and logs the same WARN text that a
  // failed save gives.
  EXPECT_EQ(file_bytes(path), R"({"devices":{"a":"t1"}})");
  Settings::load_in(dir.path(), tokens);
  // The next start finds the map again and stores it a second time, making two calls in all, then
  // rewrites the file.
  EXPECT_EQ(tokens.calls().size(), 2u);
  EXPECT_EQ(file_bytes(path), settings_text(defaults));
}

TEST(SettingsSave, WritesTheExactText) {
  EXPECT_EQ(settings_text({"a", "/games/Orvo", -12}),
            "{\n  \"account\": \"a\",\n  \"folder\": \"/games/Orvo\",\n  \"realm\": -12\n}");
  EXPECT_EQ(settings_text({}), "{\n  \"account\": \"\",\n  \"folder\": \"\",\n  \"realm\": null\n}");
  const std::string tail = ",\n  \"folder\": \"\",\n  \"realm\": null\n}";
  EXPECT_EQ(settings_text({"\"\\\b\t\n\f\r\x01\x1f", "", std::nullopt}),
            "{\n  \"account\": \"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\"" + tail);
  // DEL, U+2028 and other characters are written as themselves.
  EXPECT_EQ(settings_text({"\x7f\u2028\u00e9", "", std::nullopt}), "{\n  \"account\": \"\x7f\u2028\u00e9\"" + tail);
}

TEST(SettingsSave, ReadsBackWhatItWrote) {
  const orvo::testing::TempDir dir;
  MemoryDeviceTokens tokens;
  // The edge values cover each escape class, a newline in the folder, an embedded NUL and both
  // int32 limits.
  const std::vector<Settings> records = {
      {"q\"b\\s\x01t\t\u00e9", "/g\nh", 2147483647},
      {"", "", std::nullopt},
      {"a\0b"s, "\x7f\u2028", -2147483648},
  };
  for (const Settings& settings : records) {
    Settings::save_in(dir.path(), settings);
    EXPECT_EQ(Settings::load_in(dir.path(), tokens), settings);
  }
  const std::string bytes = file_bytes(dir / "OrvoLauncher.json");
  EXPECT_EQ(bytes.find("devices"), std::string::npos);
  EXPECT_EQ(bytes.back(), '}');
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"OrvoLauncher.json"});
  // save_in never calls the token store, and a file it wrote holds no devices map for load_in to
  // move.
  EXPECT_TRUE(tokens.calls().empty());
}

TEST(SettingsSave, TextThatIsNotUtf8IsRepairedSoTheFileStillReads) {
  const orvo::testing::TempDir dir;
  MemoryDeviceTokens tokens;
  Settings::save_in(dir.path(), {"a\xff", "\xC3", 1});
  // Each ill-formed sequence becomes one U+FFFD: the lone 0xFF after "a", and the lead byte 0xC3
  // with nothing after it.
  EXPECT_EQ(Settings::load_in(dir.path(), tokens), (Settings{"a\uFFFD", "\uFFFD", 1}));
}

TEST(SettingsSave, AFolderInTheFilesPlaceIsOneWarnAndTheReadStaysTheSame) {
  const orvo::testing::TempDir dir;
  std::filesystem::create_directory(dir / "OrvoLauncher.json");
  MemoryDeviceTokens tokens;
  const orvo::testing::LogCapture log;

  Settings::save_in(dir.path(), {"a", "f", 1});
  EXPECT_EQ(log.messages(log::Level::Warn, target),
            std::vector<std::string>{(dir / "OrvoLauncher.json").string() +
                                     ": the settings were not saved (it is a folder, not a file)"});
  EXPECT_EQ(log.size(), 1u);
  // After the failed save, the load treats the folder as it treats any non-file: it gives the
  // defaults.
  EXPECT_EQ(Settings::load_in(dir.path(), tokens), defaults);
  // No stray side file is left beside the program.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"OrvoLauncher.json"});
}

// A settings file is read up to 1 MiB; a larger one counts as absent, with
// one WARN, and is never read through.
TEST(SettingsRead, AFileLargerThanTheLimitGivesTheDefaultsWithOneWarn) {
  const std::string head = R"({"account": "ann")";
  for (const std::size_t size : {small_file_limit, small_file_limit + 1}) {
    SCOPED_TRACE(size);
    const orvo::testing::TempDir dir;
    // head is 17 bytes; spaces fill up to size − 1 and '}' closes the object, so the file has
    // exactly size bytes and at the limit still reads as account "ann".
    dir.write_file("OrvoLauncher.json", head + std::string(size - head.size() - 1, ' ') + "}");
    MemoryDeviceTokens tokens;
    const orvo::testing::LogCapture log;
    const bool over = size > small_file_limit;
    EXPECT_EQ(Settings::load_in(dir.path(), tokens), over ? defaults : (Settings{"ann", "", std::nullopt}));
    EXPECT_EQ(log.count(log::Level::Warn, target), over ? 1u : 0u);
  }
}

TEST(SettingsSave, AWriteThatFailsHalfWayLeavesTheOldFile) {
  const orvo::testing::TempDir dir;
  const auto path = dir.write_file("OrvoLauncher.json", settings_text({"old", "", 1}));
  MemoryDeviceTokens tokens;
  const orvo::testing::LogCapture log;

  {
    // Writes stop after 8 bytes, shorter than the new text, so the save fails partway.
    const orvo::testing::FileSizeLimit full(8);
    Settings::save_in(dir.path(), {"new", "", 2});
  }
  EXPECT_EQ(log.messages(log::Level::Warn, target),
            std::vector<std::string>{path.string() + ": the settings were not saved (file too large)"});
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"OrvoLauncher.json"});
  // The failed write did not replace the old file, which is still whole and still loads.
  EXPECT_EQ(file_bytes(path), settings_text({"old", "", 1}));
  EXPECT_EQ(Settings::load_in(dir.path(), tokens), (Settings{"old", "", 1}));
}

TEST(SettingsFolder, IsTheLaunchersFolder) {
  const auto launcher = launcher::launcher_path();
  ASSERT_TRUE(launcher.has_value());
  // The settings live in the folder of the launcher executable, and that folder must exist.
  EXPECT_EQ(settings_folder(), launcher->parent_path());
  EXPECT_TRUE(std::filesystem::is_directory(settings_folder()));
}

}  // namespace
}  // namespace orvo::window
