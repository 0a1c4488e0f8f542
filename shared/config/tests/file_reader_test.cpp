/*
 * Drives file_from_text over tables of TOML texts. Texts that read are compared with a default
 * File changed by a per-case function. Texts that fail are checked for their description, line,
 * column and the number of carets in the framed message. That frame has five lines (header, blank
 * gutter, shown line, caret line, description), and caret_count and frame_parts take that layout
 * apart. Further tests feed malformed, deeply nested and megabyte-long texts to check that errors
 * stay small, valid UTF-8 and positioned, and that reading on several threads at once gives
 * identical results.
 */
#include "orvo/config/file_reader.h"

#include "orvo/base/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvo::config {
namespace {

using namespace std::literals;

std::size_t caret_count(const std::string& message) {
  // The fourth line of the frame holds the carets.
  std::size_t start = 0;
  for (int line = 0; line < 3; ++line) {
    // Each pass moves start just past the next line break, so after three passes it sits at the
    // first byte of the caret line.
    start = message.find('\n', start) + 1;
  }
  const auto end = message.find('\n', start);
  // end - start stops the view at the caret line's own break, so carets in the description line
  // are not counted.
  const std::string_view line = std::string_view(message).substr(start, end - start);
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), '^'));
}

// Builds long and deeply nested texts by concatenating unit times times.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += unit;
  }
  return out;
}

TEST(FileFromText, EmptyAndCommentOnlyTextsAndEmptyTablesReadAsDefault) {
  // An empty text, comments only, empty tables, an empty realm array and a lone byte order mark
  // must all read as the default File.
  for (const std::string_view text :
       {""sv, "# a\n# b\n"sv, "[tls]\n"sv, "[patch]\n[login]\n"sv, "realm = []"sv, "\xEF\xBB\xBF"sv}) {
    SCOPED_TRACE(text);
    const auto file = file_from_text(text);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    // A table that is named but empty sets nothing, so equality with File{} shows no field was
    // touched.
    EXPECT_EQ(*file, File{});
  }
}

// ---- texts that read -----------------------------------------------------

struct ReadCase {
  // Shown through SCOPED_TRACE when a case fails.
  std::string_view name;
  std::string text;
  std::function<void(File&)> change;  // applied to File{} gives the expected File
};

// Builds a realm entry with only id and name set, leaving the other fields at their defaults for a
// case to change.
Realm realm(std::int32_t id, std::string name) {
  Realm out;
  out.id = id;
  out.name = std::move(name);
  return out;
}

// Each case is one way of writing TOML or one edge of a field's range; header tables, inline
// tables and dotted keys that set the same field must give the same File.
const ReadCase read_cases[] = {
    {"header table", "[tls]\npublic_roots = true", [](File& f) { f.tls.public_roots = true; }},
    {"inline table", "tls = { public_roots = true }", [](File& f) { f.tls.public_roots = true; }},
    {"dotted key", "tls.public_roots = true", [](File& f) { f.tls.public_roots = true; }},
    {"multi-line inline table", "tls = {\n public_roots = true,\n}", [](File& f) { f.tls.public_roots = true; }},
    {"tls 1.3", "tls.min_version = \"1.3\"", [](File& f) { f.tls.min_version = TlsVersion::v1_3; }},
    {"tls 1.2 written", "tls.min_version = \"1.2\"", [](File&) {}},
    {"empty certificate is set", "[tls]\ncertificate = ''", [](File& f) { f.tls.certificate = ""; }},
    {"one login key keeps the other nine", "[login]\nurl = \"https://a/\"",
     [](File& f) { f.login.url = "https://a/"; }},
    {"u32 upper end", "[world]\nfull_rate_metres = 4294967295",
     [](File& f) { f.world.full_rate_metres = 4294967295U; }},
    {"u64 zero", "[patch]\ndelta_limit = 0", [](File& f) { f.patch.delta_limit = 0; }},
    {"u64 upper end", "[patch]\ndelta_limit = 9223372036854775807",
     [](File& f) { f.patch.delta_limit = 9223372036854775807U; }},
    {"drain minutes are separate", "release.drain_minutes = 0\npatch.drain_minutes = 7",
     [](File& f) {
       // Both tables have a drain_minutes; setting one must leave the other alone.
       f.release.drain_minutes = 0;
       f.patch.drain_minutes = 7;
     }},
    {"empty skip", "[patch]\nskip = []", [](File& f) { f.patch.skip.clear(); }},
    {"once of one", "[patch]\nonce = [\"a\"]", [](File& f) { f.patch.once = {"a"}; }},
    {"texts as written", "[motd]\nall = \"  x \\n\"\n[web]\nrealm_status = ''",
     [](File& f) {
       // Strings keep inner and outer spaces and escapes exactly as the text spells them.
       f.motd.all = "  x \n";
       f.web.realm_status = "";
     }},
    {"lobby", "lobby = { enabled = false, address = \"a:1\" }",
     [](File& f) {
       f.lobby.enabled = false;
       f.lobby.address = "a:1";
     }},
    {"negative id and empty secret", "[[realm]]\nid = -1\nname = \"a\"\nsecret = \"\"",
     [](File& f) {
       // Reading accepts an id of -1 and an empty secret; range checks such as the one behind
       // RealmId are not part of reading.
       f.realm = {realm(-1, "a")};
       f.realm[0].secret = "";
     }},
    {"realm entries in order",
     "[[realm]]\nid = 3\nname = \"c\"\n[[realm]]\nid = 1\nname = \"a\"\n"
     "[[realm]]\nid = 2\nname = \"b\"\nregion = \"EU\"\nregion_name = \"x\"\nmotd = \"m\"",
     [](File& f) {
       // Entries keep the order of the text, not the order of their ids.
       f.realm = {realm(3, "c"), realm(1, "a"), realm(2, "b")};
       f.realm[2].region = "EU";
       f.realm[2].region_name = "x";
       f.realm[2].motd = "m";
     }},
    {"realm inline array",
     "realm = [{id = 3, name = \"c\"}, {id = 1, name = \"a\"},\n"
     " {id = 2, name = \"b\", region = \"EU\", region_name = \"x\", motd = \"m\"}]",
     [](File& f) {
       // An inline array of tables gives the same entries as the array-of-tables form in the case
       // above.
       f.realm = {realm(3, "c"), realm(1, "a"), realm(2, "b")};
       f.realm[2].region = "EU";
       f.realm[2].region_name = "x";
       f.realm[2].motd = "m";
     }},
    {"everything at once",
     "[login]\nrealm_list = \"r\"\nurl = \"u\"\nservice = \"s\"\naccounts = true\nregistration = false\n"
     "behind_tls_proxy = true\ndevelopment_characters = false\ntutorial = false\nconfirmed_email = false\n"
     "staff_two_factor = false\n[web]\nerror_page = \"e\"\nfailure_page = \"f\"\n"
     "[patch]\nrelease = \"rel\"\nurl = \"p\"\n[town]\nopen_districts = false\n[worship]\nenabled = false\n"
     "[world]\ndistance_rates = false\nslowest_update_ms = 0\n[tls]\nkey = \"k\"\ncertificate = \"c\"\n",
     [](File& f) {
       // Login is built positionally in the order of its ten fields; the text sets all ten.
       f.login = Login{"r", "u", "s", true, false, true, false, false, false, false};
       f.web.error_page = "e";
       f.web.failure_page = "f";
       f.patch.release = "rel";
       f.patch.url = "p";
       f.town.open_districts = false;
       f.worship.enabled = false;
       f.world.distance_rates = false;
       f.world.slowest_update_ms = 0;
       f.tls.key = "k";
       f.tls.certificate = "c";
     }},
};

TEST(FileFromText, ReadsRecords) {
  // Each case starts from a default File, so its lambda states only what the text changes.
  for (const ReadCase& c : read_cases) {
    SCOPED_TRACE(c.name);
    File expected{};
    c.change(expected);
    const auto file = file_from_text(c.text);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(*file, expected);
  }
}

// ---- texts that fail -----------------------------------------------------

struct FailCase {
  std::string text;
  // Empty means the parser's own wording is not checked.
  std::string description;
  // A line of 0 would skip the position check; every case here gives a position.
  std::uint32_t line;
  std::uint32_t column;
  // Carets expected on the frame's fourth line; in these cases this equals the length of the
  // offending token as written, for example 7 for "[realm]".
  std::size_t carets;
};

// The list of expected keys takes three forms: one name alone, two joined by or, and one of with
// commas for three or more.
const std::string root_keys =
    "one of `login`, `web`, `tls`, `patch`, `town`, `worship`, `world`, `release`, `lobby`, `motd`, `realm`";
const std::string login_keys =
    "one of `realm_list`, `url`, `service`, `accounts`, `registration`, `behind_tls_proxy`, "
    "`development_characters`, `tutorial`, `confirmed_email`, `staff_two_factor`";
const std::string realm_keys = "one of `id`, `name`, `secret`, `region`, `region_name`, `motd`";

// Value faults point at the value, as column 16 with six carets over "true" including its quotes.
// Unknown keys point at the key. A missing field points at its [[realm]] header or inline table. A
// duplicate points at the second occurrence with one caret. When several faults exist, only the
// first in the text is reported. Integer limits are checked per field type: u32, i32 and u64.
const FailCase fail_cases[] = {
    // Undeclared keys, with each form of the key list.
    {"[tls]\nversion = 1",
     "unknown field `version`, expected one of `min_version`, `public_roots`, `certificate`, `key`", 2, 1, 7},
    {"[TLS]", "unknown field `TLS`, expected " + root_keys, 1, 2, 3},
    {"[tls]\nPublic_roots = true",
     "unknown field `Public_roots`, expected one of `min_version`, "
     "`public_roots`, `certificate`, `key`",
     2, 1, 12},
    {"[login]\nURL = 'x'", "unknown field `URL`, expected " + login_keys, 2, 1, 3},
    {"[login]\naddress = 'x'", "unknown field `address`, expected " + login_keys, 2, 1, 7},
    {"[lobby]\nEnabled = true", "unknown field `Enabled`, expected `enabled` or `address`", 2, 1, 7},
    {"[motd]\nx = 1", "unknown field `x`, expected `all`", 2, 1, 1},
    {"[town]\nOpen_districts = true", "unknown field `Open_districts`, expected `open_districts`", 2, 1, 14},
    {"worship.x = 1", "unknown field `x`, expected `enabled`", 1, 9, 1},
    {"release = { x = 1 }", "unknown field `x`, expected `drain_minutes`", 1, 13, 1},
    {"[web]\nx = 1", "unknown field `x`, expected one of `realm_status`, `error_page`, `failure_page`", 2, 1, 1},
    {"[world]\nx = 1",
     "unknown field `x`, expected one of `distance_rates`, `full_rate_metres`, "
     "`slowest_update_ms`",
     2, 1, 1},
    {"[patch]\nx = 1",
     "unknown field `x`, expected one of `release`, `url`, `delta_limit`, `skip`, `once`, "
     "`drain_minutes`",
     2, 1, 1},
    {"\"tls\\n\" = 1", "unknown field `tls\\n`, expected " + root_keys, 1, 1, 7},
    {"a = \"\"\"x\\\n é\"\"\"", "unknown field `a`, expected " + root_keys, 1, 1, 1},
    // The TLS version.
    {"tls.min_version = \"1.1\"", "unknown variant `1.1`, expected `1.2` or `1.3`", 1, 19, 5},
    {"tls.min_version = \" 1.2\"", "unknown variant ` 1.2`, expected `1.2` or `1.3`", 1, 19, 6},
    {"tls.min_version = \"TLS1.2\"", "unknown variant `TLS1.2`, expected `1.2` or `1.3`", 1, 19, 8},
    {"tls.min_version = 1.3", "wanted string or table", 1, 19, 3},
    {"tls.min_version = [\"1.3\"]", "wanted string or table", 1, 19, 7},
    {"tls.min_version = { \"1.2\" = true }", "invalid type: map, expected `1.2` or `1.3`", 1, 19, 16},
    // Wrong kinds.
    {"[tls]\npublic_roots = \"true\"", "invalid type: string \"true\", expected a boolean", 2, 16, 6},
    {"login = 5", "invalid type: integer `5`, expected struct Login", 1, 9, 1},
    {"town = \"x\"", "invalid type: string \"x\", expected struct Town", 1, 8, 3},
    {"tls = true", "invalid type: boolean `true`, expected struct Tls", 1, 7, 4},
    {"tls = [true]", "invalid type: sequence, expected struct Tls", 1, 7, 6},
    {"realm = [[1, \"a\"]]", "invalid type: sequence, expected struct Realm", 1, 10, 8},
    {"realm = [5]", "invalid type: integer `5`, expected struct Realm", 1, 10, 1},
    {"[realm]\nid = 1\nname = \"a\"", "invalid type: map, expected a sequence", 1, 1, 7},
    {"realm = 1.5e300", "invalid type: floating point `1.5e+300`, expected a sequence", 1, 9, 7},
    {"[patch]\nrelease = 5", "invalid type: integer `5`, expected path string", 2, 11, 1},
    {"[tls]\nkey = false", "invalid type: boolean `false`, expected path string", 2, 7, 5},
    {"[patch]\nurl = 5", "invalid type: integer `5`, expected a string", 2, 7, 1},
    {"[patch]\nskip = \"a\"", "invalid type: string \"a\", expected a sequence", 2, 8, 3},
    {"[patch]\nskip = [\"a\", 1]", "invalid type: integer `1`, expected a string", 2, 14, 1},
    {"[patch]\nonce = [[]]", "invalid type: sequence, expected a string", 2, 9, 2},
    {"[release]\ndrain_minutes = 1.5", "invalid type: floating point `1.5`, expected u64", 2, 17, 3},
    {"[world]\nfull_rate_metres = true", "invalid type: boolean `true`, expected u32", 2, 20, 4},
    {"[motd]\nall = 1979-05-27", "invalid type: date `1979-05-27`, expected a string", 2, 7, 10},
    {"[motd]\nall = 07:32:00", "invalid type: time `07:32:00`, expected a string", 2, 7, 8},
    {"[motd]\nall = 1979-05-27T07:32:00Z", "invalid type: date-time `1979-05-27T07:32:00Z`, expected a string", 2, 7,
     20},
    {"[motd]\nall = 1979-05-27 07:32:00.5", "invalid type: date-time `1979-05-27T07:32:00.5`, expected a string", 2, 7,
     21},
    {"[web]\nrealm_status = { }", "invalid type: map, expected a string", 2, 16, 3},
    {"[town]\nopen_districts = \"a\\u0001\\t\\\"\"", "invalid type: string \"a\\u{1}\\t\\\"\", expected a boolean", 2,
     18, 13},
    // Integers out of range.
    {"[world]\nfull_rate_metres = 4294967296", "invalid value: integer `4294967296`, expected u32", 2, 20, 10},
    {"[world]\nslowest_update_ms = -1", "invalid value: integer `-1`, expected u32", 2, 21, 2},
    {"[patch]\ndelta_limit = -1", "invalid value: integer `-1`, expected u64", 2, 15, 2},
    {"[release]\ndrain_minutes = -9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64",
     2, 17, 20},
    // Above 2^63-1 the parser itself refuses the literal.
    {"[patch]\ndelta_limit = 9223372036854775808", "", 2, 34, 1},
    {"[[realm]]\nid = 2147483648\nname = \"a\"", "invalid value: integer `2147483648`, expected i32", 2, 6, 10},
    {"[[realm]]\nid = -2147483649\nname = \"a\"", "invalid value: integer `-2147483649`, expected i32", 2, 6, 11},
    // Realm entries.
    {"[[realm]]\nname = \"a\"", "missing field `id`", 1, 1, 9},
    {"[[realm]]", "missing field `id`", 1, 1, 9},
    {"[[realm]]\nid = 1", "missing field `name`", 1, 1, 9},
    {"realm = [{ id = 1, name = 'a' }, { id = 1 }]", "missing field `name`", 1, 34, 10},
    {"[[realm]]\nbad = 1", "unknown field `bad`, expected " + realm_keys, 2, 1, 3},
    {"[[realm]]\nid = 1\nname = \"a\"\n[realm.sub]", "unknown field `sub`, expected " + realm_keys, 4, 8, 3},
    {"[[realm]]\nid = 1\nname = \"a\"\n[[realm]]\nId = 2", "unknown field `Id`, expected " + realm_keys, 5, 1, 2},
    // Every form of a key given twice.
    {"[tls]\n[tls]", "duplicate key", 2, 1, 1},
    {"[tls]\nkey = \"a\"\nkey = \"b\"", "duplicate key", 3, 7, 1},
    {"tls.key = \"k\"\n[tls]", "duplicate key", 2, 1, 1},
    {"tls = {key=\"a\"}\n[tls.x]", "duplicate key", 2, 8, 1},
    {"[tls]\nkey = 'a'\n\"\\u006bey\" = 'b'", "duplicate key", 3, 14, 1},
    // Document order: the patch fault on line 2 comes before the login fault on line 9.
    {"[patch]\nurl = 5\n\n\n\n\n\n[login]\nbad = 1", "invalid type: integer `5`, expected a string", 2, 7, 1},
    {"[login]\nbad = 1\n[patch]\nurl = 5", "unknown field `bad`, expected " + login_keys, 2, 1, 3},
    {"[[realm]]\nid = 1\nname = 'a'\n[[realm]]\nname = 5", "invalid type: integer `5`, expected a string", 5, 8, 1},
    // Syntax: the column counts no byte order mark.
    {"\xEF\xBB\xBF"
     "a = 1 x",
     "", 1, 7, 1},
    // TOML 1.1.0 only.
    {"\xCE\xBC = 1", "bare keys may hold only A-Z, a-z, 0-9, '_' and '-'", 1, 1, 2},
    {"[tls]\na+b = 1", "bare keys may hold only A-Z, a-z, 0-9, '_' and '-'", 2, 1, 3},
    {"[tls]\nkey = 0x1.8p1", "hexadecimal floats are not allowed", 2, 7, 7},
    // Also where a bare key names a table again, which the parsed tree records only once.
    {"\"a+b\".x = 1\na+b.y = 2", "bare keys may hold only A-Z, a-z, 0-9, '_' and '-'", 2, 1, 3},
    {"[[\"a+b\"]]\n[[ a+b ]]", "bare keys may hold only A-Z, a-z, 0-9, '_' and '-'", 2, 4, 3},
    // Signs, exponents and date-times in values are not keys.
    {"x = [1, +2, 1e+5, 1979-05-27 07:32:00+01:00, { b = -inf }, ]", "unknown field `x`, expected " + root_keys, 1, 1,
     1},
};

TEST(FileFromText, RefusesWithDescriptionAndPosition) {
  for (const FailCase& c : fail_cases) {
    SCOPED_TRACE(c.text);
    const auto file = file_from_text(c.text);
    ASSERT_FALSE(file.has_value());
    const TomlError& error = file.error();
    if (!c.description.empty()) {
      EXPECT_EQ(error.description, c.description);
    }
    if (c.line != 0) {
      EXPECT_EQ(error.line, c.line);
      EXPECT_EQ(error.column, c.column);
    }
    EXPECT_EQ(caret_count(error.message), c.carets) << error.message;
    EXPECT_TRUE(error.message.ends_with(error.description + "\n")) << error.message;
  }
}

// ---- hostile texts ---------------------------------------------------------

TEST(FileFromText, HostileTextsAreSyntaxErrorsNotCrashes) {
  // Each text is malformed in its own way: unclosed brackets and strings, bytes that are not valid
  // UTF-8, NUL bytes, lone carriage returns, doubled marks, and dotted keys or nesting far deeper
  // than any real file.
  const std::string cases[] = {
      "[\n",
      "[[[a]]]",
      "[.a]",
      "[[\r\n[T",
      "\xC3\xA9 = 1",
      "a = 1 \xC3\xA9",
      "[\xC3\xA9]",
      "a = \"\"\"x\\\n\xC3\xA9",
      repeat("a.", 20000) + "a = 1",
      "a = " + repeat("{b=", 300) + "1" + repeat("}", 300),
      "a = " + repeat("[", 300) + repeat("]", 300),
      "a = " + repeat("[{b=", 40) + "1" + repeat("}]", 40),
      "a = \"\xFF\"",
      "\xFF = 1",
      "# \xC0\x80\nx = 1",
      "[tls]\nkey = '\xED\xA0\x80'",
      "motd.all = \"\xF4\x90\x80\x80\"",
      "a = \"\xE2\x82",
      std::string("a = \"x\0\"", 8),
      std::string("\0", 1),
      std::string("[tls]\0", 6),
      "a = \"\"\"abc",
      "a = '''abc\n\n",
      "a = \"abc",
      "[tls]\nkey =\xC2\xA0\"1\"",
      "\xEF\xBB\xBF\xEF\xBB\xBF",
      "\r",
      "a = 1\r",
      "a = -in\n",  // the parser's own description quotes the line break
  };
  for (const std::string& text : cases) {
    // Only the first 40 bytes go into the trace, since some texts run to tens of thousands of
    // bytes.
    SCOPED_TRACE(text.substr(0, 40));
    const auto file = file_from_text(text);
    ASSERT_FALSE(file.has_value());
    const std::string& message = file.error().message;
    // The message must be valid UTF-8 even when the input is not, because the shown line is
    // repaired.
    EXPECT_TRUE(base::is_valid_utf8(message)) << message;
    // Exactly five line breaks, one per frame line, even where the parser's own description
    // mentions a line break.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 5) << message;
    // A position is reported for every failure, counting lines from 1.
    EXPECT_GE(file.error().line, 1U);
    EXPECT_TRUE(file.error().key_path.empty()) << message;  // a syntax error, not a record's
  }
}

TEST(FileFromText, DotBudgetStopsAtTheFirstDotOver) {
  // "a.a.a...": the n-th dot is at column 2n.
  const auto over = file_from_text(repeat("a.", 600) + "a = 1");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().description, "more than 512 '.' outside strings and comments");
  EXPECT_EQ(over.error().line, 1U);
  EXPECT_EQ(over.error().column, 2U * 513U);
  EXPECT_EQ(caret_count(over.error().message), 1U);

  // Dots inside strings and comments do not count; 512 outside still parse.
  const std::string within =
      "# " + repeat(".", 2000) + "\nmotd.all = '" + repeat(".", 2000) + "'\nx = [" + repeat("1.5, ", 510) + "1.5]";
  const auto read = file_from_text(within);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().description, "unknown field `x`, expected " + root_keys);
}

TEST(FileFromText, DeepButBoundedTextsParse) {
  // 512 segments of a dotted key and 60 levels of inline tables are parsed,
  // and refused only by the records.
  const auto dotted = file_from_text("tls." + repeat("a.", 511) + "a = 1");
  ASSERT_FALSE(dotted.has_value());
  EXPECT_EQ(dotted.error().description,
            "unknown field `a`, expected one of `min_version`, `public_roots`, `certificate`, `key`");
  // The key path stops at the first unknown segment, not at the end of the 512-segment key.
  EXPECT_EQ(dotted.error().key_path, "tls.a");

  // 60 nested inline tables under motd get through the parser; the records then refuse the first
  // unknown key, b.
  const auto nested = file_from_text("motd = " + repeat("{b=", 60) + "1" + repeat("}", 60));
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().description, "unknown field `b`, expected `all`");
}

// ---- the frame -------------------------------------------------------------

TEST(FileFromText, FrameGolden) {
  // The value starts at byte 24: 7 bytes for the [town] line and its break, plus 17 for the key,
  // the equals sign and the spaces around it. The quoted value runs 7 bytes, to 31, and gets 7
  // carets. Column 18 is its byte offset in the line plus one.
  const std::string text = "[town]\nopen_districts = \"\xC3\xA9t\xC3\xA9\"\n";
  const auto file = file_from_text(text);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "TOML parse error at line 2, column 18\n"
            "  |\n"
            "2 | open_districts = \"\xC3\xA9t\xC3\xA9\"\n"
            "  |                  ^^^^^^^\n"
            "invalid type: string \"\xC3\xA9t\xC3\xA9\", expected a boolean\n");
  // A record error carries the dotted path of the field that refused the value.
  EXPECT_EQ(file.error().key_path, "town.open_districts");
  EXPECT_EQ(file.error().span, (std::pair<std::size_t, std::size_t>{24, 31}));
  // The error keeps the whole input text, equal to what was passed in.
  ASSERT_NE(file.error().text, nullptr);
  EXPECT_EQ(*file.error().text, text);
}

TEST(FileFromText, FrameGoldenTwoDigitLine) {
  const auto file = file_from_text(repeat("\n", 9) +
                                   "[[realm]]\r\nid = 1\r\nname = 'a'\r\n[[realm]]\r\n"
                                   "id = 2\r\nname = 'b'\r\nregion = 7\r\n");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message,
            "TOML parse error at line 16, column 10\n"
            "   |\n"
            "16 | region = 7\n"
            "   |          ^\n"
            "invalid type: integer `7`, expected a string\n");
  // The second realm entry has index 1 in the path.
  EXPECT_EQ(file.error().key_path, "realm[1].region");
}

TEST(FileFromText, FrameOfADamagedTextIsValidUtf8) {
  // A text that is not UTF-8 fails to parse; its shown line is repaired.
  const auto file = file_from_text("motd = 1 # \xC0\x80");
  ASSERT_FALSE(file.has_value());
  EXPECT_TRUE(base::is_valid_utf8(file.error().message));
  EXPECT_NE(file.error().message.find("1 | motd = 1 # \xEF\xBF\xBD\xEF\xBF\xBD\n"), std::string::npos)
      << file.error().message;
}

// The frame's five lines, and the code points of the shown line under the
// carets ("\n" for a caret past the line's end).
struct FrameParts {
  std::vector<std::string> lines;
  std::u32string under_carets;
};

// Splits on line breaks, then decodes the shown line into code points. A byte that does not decode
// becomes '?' and advances one byte, so caret positions can be compared in code points rather than
// bytes.
FrameParts frame_parts(const std::string& message) {
  FrameParts parts;
  for (std::size_t start = 0; start < message.size();) {
    const std::size_t end = message.find('\n', start);
    parts.lines.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  // A frame that is not five lines is returned as split, leaving the caller's size check to report
  // it.
  if (parts.lines.size() != 5) return parts;
  std::u32string shown;
  for (std::string_view rest = parts.lines[2]; !rest.empty();) {
    const auto decoded = base::decode_code_point(rest);
    shown.push_back(decoded ? decoded->value : U'?');
    rest.remove_prefix(decoded ? decoded->length : 1);
  }
  // The extra line break stands for a caret placed just past the line's end.
  shown.push_back(U'\n');
  // Both lines start with three characters of gutter; the carets are ASCII.
  const std::string& carets = parts.lines[3];
  const std::size_t first = carets.find('^');
  // The count runs from the first caret to the last, so any gap between carets is counted too.
  const std::size_t count = carets.find_last_of('^') + 1 - first;
  // A caret beyond the shown line and its end marker leaves under_carets empty.
  if (first < shown.size()) parts.under_carets = shown.substr(first, count);
  return parts;
}

TEST(FileFromText, FrameOfALongLineShowsTheColumnsNeighbourhood) {
  // Column 109 of 209: 60 code points before it, 59 after, cut at both ends.
  const std::string line = "a = 1 # " + repeat("x", 100) + "\x7f" + repeat("y", 100);
  const auto file = file_from_text(line + "\n");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().column, 109U);
  const std::string description = file.error().description;
  // The shown line keeps 60 code points before the fault and 59 after, with an ellipsis at each
  // cut, and the control character appears as its four-character escape. The caret follows 62
  // spaces after the three-character gutter: 1 space, the ellipsis and 60 x.
  EXPECT_EQ(file.error().message,
            "TOML parse error at line 1, column 109\n"
            "  |\n"
            "1 | \u2026" +
                repeat("x", 60) + "\\x7f" + repeat("y", 59) +
                "\u2026\n"
                "  |" +
                repeat(" ", 62) + "^\n" + description + "\n");
}

TEST(FileFromText, FrameOfAHugeLineStaysSmallWithTheCaretUnderTheFault) {
  // 500,000 two-byte letters, one megabyte per use.
  const std::string mb = repeat("\u00e9", 500'000);
  struct Case {
    std::string text;
    std::u32string under_carets;
  };
  // Each case pairs a line of a megabyte or more with the code points expected under the carets; a
  // lone backslash means the carets mark only the first character of an escape.
  const std::vector<Case> cases = {
      // A control character in a comment, mid-line: shown as its escape.
      {"a = 1 # " + mb + "\x1b" + mb + "\n", U"\\"},
      // A bidirectional override near the start, then a string left open:
      // the fault is at the line's end.
      {"motd.all = '\u202e" + mb + "\n", U"\n"},
      // A key of a megabyte: the carets stop at the cut, and the description
      // shows the key's start.
      {std::string(1'000'000, 'k') + " = 1\n", std::u32string(120, U'k')},
      // A string of a megabyte where a boolean belongs, quoted in the description.
      {"[login]\naccounts = \"" + mb + "\"\n", U"\"" + std::u32string(108, U'\u00e9')},
  };
  for (const Case& c : cases) {
    const auto file = file_from_text(c.text);
    ASSERT_FALSE(file.has_value());
    const FrameParts parts = frame_parts(file.error().message);
    ASSERT_EQ(parts.lines.size(), 5U) << file.error().message.substr(0, 2000);
    for (std::size_t i = 0; i < 5; ++i) {
      // Every frame line stays under 400 bytes, however long the input line is.
      EXPECT_LT(parts.lines[i].size(), 400U) << i << ": " << parts.lines[i];
    }
    EXPECT_EQ(parts.under_carets, c.under_carets) << parts.lines[0] << "\n"
                                                  << parts.lines[2] << "\n"
                                                  << parts.lines[3] << "\n"
                                                  << parts.lines[4];
  }
}

TEST(FileFromText, SyntaxErrorKeepsTheParsersDescriptionAndOneCaret) {
  // tru is not a TOML value, so the parser fails before any record: one caret and no key path.
  const auto file = file_from_text("[tls]\npublic_roots = tru\n");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().line, 2U);
  EXPECT_FALSE(file.error().description.empty());
  EXPECT_TRUE(file.error().key_path.empty());
  EXPECT_EQ(caret_count(file.error().message), 1U);
}

TEST(FileFromText, SyntaxErrorSpanCoversOneCharacter) {
  // The fault is a two-byte character after six ASCII bytes, so column 7 and the byte span 6 to 8
  // cover that one character.
  const auto file = file_from_text("a = 1 \xC3\xA9");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().column, 7U);
  EXPECT_EQ(file.error().span, (std::pair<std::size_t, std::size_t>{6, 8}));
}

TEST(FileFromText, ReadingsOnManyThreadsAgree) {
  // One text that reads and one that fails in a record, each parsed once here as the reference.
  const std::string good = "[tls]\npublic_roots = true\n[[realm]]\nid = 4\nname = 'x'\n";
  const std::string bad = "[patch]\nskip = ['a', 2]\n";
  const auto good_once = file_from_text(good);
  const auto bad_once = file_from_text(bad);
  ASSERT_TRUE(good_once.has_value());
  ASSERT_FALSE(bad_once.has_value());
  // Four threads each read both texts 200 times; any result unlike the reference counts as a
  // difference.
  std::vector<std::jthread> threads;
  std::atomic<int> differences{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const auto g = file_from_text(good);
        const auto b = file_from_text(bad);
        // Both the parsed File and the failing message must match the reference exactly.
        if (!g || *g != *good_once || b || b.error().message != bad_once.error().message) {
          ++differences;
        }
      }
    });
  }
  // Clearing the vector destroys the jthreads, which joins them before the count is read.
  threads.clear();
  EXPECT_EQ(differences.load(), 0);
}

}  // namespace
}  // namespace orvo::config
