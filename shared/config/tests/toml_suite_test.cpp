// The TOML 1.1.0 cases of the public toml-test suite, read in place: every
// valid document parses to the tree its JSON twin describes, every invalid one
// is refused, and none of them crashes the configuration reader.
#include "orvo/config/file_reader.h"
#include "orvo/test/conformance_suite.h"
#include "toml_scan.h"
#include "toml_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvo::config::detail {
namespace {

using Json = nlohmann::json;

// The suite folder is resolved once, when the test program starts. TomlSuite::SetUp checks for it
// before each case.
const std::filesystem::path suite_dir = orvo::testing::conformance_suite("toml-test");

// Binary mode passes line endings and every byte to the parser unchanged. nullopt means the file
// could not be opened.
std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The suite's list of TOML 1.1.0 files; an empty list is a failure.
std::vector<std::string> listed_files() {
  const auto list = read_bytes(suite_dir / "files-toml-1.1.0");
  if (!list) {
    ADD_FAILURE() << "missing list " << (suite_dir / "files-toml-1.1.0");
    return {};
  }
  std::vector<std::string> files;
  std::istringstream lines(*list);
  // Lines not ending in ".toml" are skipped. Each kept line is a path relative to suite_dir,
  // starting with "valid/" or "invalid/" for the cases below.
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.ends_with(".toml")) {
      files.push_back(line);
    }
  }
  EXPECT_FALSE(files.empty()) << "no .toml file listed";
  return files;
}

// ---- the tagged JSON form --------------------------------------------------

struct Parts {
  // A part absent from a value's text stays zero, and is compared with the tree as zero.
  std::int32_t year = 0, month = 0, day = 0;
  std::int32_t hour = 0, minute = 0, second = 0, nanosecond = 0;
  std::int32_t offset_minutes = 0;
};

// Reads a fixed-width decimal field and gives -1 when the field runs past the end of the text. It
// also gives -1 when from_chars finds no digit, because from_chars then leaves value untouched.
std::int32_t number_at(std::string_view text, std::size_t at, std::size_t length) {
  std::int32_t value = -1;
  if (at + length <= text.size()) {
    std::from_chars(text.data() + at, text.data() + at + length, value);
  }
  return value;
}

// "HH:MM[:SS][.fraction]" at `at`; returns the offset after it.
std::size_t parse_time(std::string_view text, std::size_t at, Parts& parts) {
  // Hour and minute sit at fixed offsets, so "07:32:10" gives hour 7 at 0, minute 32 at 3, and
  // seconds at 6 after the colon at 5.
  parts.hour = number_at(text, at, 2);
  parts.minute = number_at(text, at + 3, 2);
  at += 5;
  if (at < text.size() && text[at] == ':') {
    parts.second = number_at(text, at + 1, 2);
    at += 3;
  }
  if (at < text.size() && text[at] == '.') {
    std::string digits;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      digits += text[at];
    }
    // The fraction is padded or cut to nine digits to give nanoseconds: ".5" becomes 500000000,
    // and digits past the ninth are dropped.
    digits.resize(9, '0');
    parts.nanosecond = number_at(digits, 0, 9);
  }
  return at;
}

Parts parse_parts(std::string_view type, std::string_view text) {
  // In "YYYY-MM-DD", the date parts sit at offsets 0, 5 and 8, and the time starts at 11 after the
  // separator. A local time has no date, so its time starts at 0.
  Parts parts;
  std::size_t at = 0;
  if (type != "time-local") {
    parts.year = number_at(text, 0, 4);
    parts.month = number_at(text, 5, 2);
    parts.day = number_at(text, 8, 2);
    at = 11;
  }
  if (type == "date-local") {
    return parts;
  }
  at = parse_time(text, at, parts);
  // Only an offset datetime carries a zone. "Z" or "z" leaves the offset at 0, "+05:30" gives
  // 5*60+30 = 330 minutes and "-05:30" gives -330.
  if (type == "datetime" && at < text.size() && text[at] != 'Z' && text[at] != 'z') {
    const std::int32_t sign = text[at] == '-' ? -1 : 1;
    parts.offset_minutes = sign * (number_at(text, at + 1, 2) * 60 + number_at(text, at + 4, 2));
  }
  return parts;
}

// Maps the tree's date kind to the tag the suite's JSON uses for it.
std::string_view date_type(TomlDateKind kind) {
  switch (kind) {
    case TomlDateKind::Date: return "date-local";
    case TomlDateKind::Time: return "time-local";
    case TomlDateKind::LocalDateTime: return "datetime-local";
    case TomlDateKind::DateTime: break;
  }
  return "datetime";
}

// The suite writes special floats as words, and every sign of NaN maps to one NaN. Any other text
// goes through strtod and counts only if strtod used every character.
std::optional<double> json_float(const std::string& text) {
  if (text == "nan" || text == "+nan" || text == "-nan") {
    return std::nan("");
  }
  if (text == "inf" || text == "+inf") {
    return HUGE_VAL;
  }
  if (text == "-inf") {
    return -HUGE_VAL;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() ? std::optional(value) : std::nullopt;
}

// Empty when equal, else where and how the tree differs from the JSON.
std::string compare(const TomlValue& value, const Json& json, const std::string& path);

std::string compare_table(const TomlTable& table, const Json& json, const std::string& path) {
  // The key count is compared first, then each tree key is looked up in the JSON. The first
  // difference is returned, with ".key" added to the path to point at it.
  if (!json.is_object() || json.size() != table.entries.size()) {
    return path + ": table differs in shape";
  }
  for (const TomlEntry& entry : table.entries) {
    const auto found = json.find(entry.key);
    if (found == json.end()) {
      return path + ": key " + entry.key + " not expected";
    }
    if (auto difference = compare(entry.value, *found, path + "." + entry.key); !difference.empty()) {
      return difference;
    }
  }
  return {};
}

std::string compare_scalar(const TomlValue& value, const std::string& type, const std::string& text,
                           const std::string& path) {
  const auto mismatch = [&] { return path + ": expected " + type + " " + text; };
  if (const auto* string = std::get_if<std::string>(&value.data)) {
    return type == "string" && *string == text ? "" : mismatch();
  }
  if (const auto* integer = std::get_if<std::int64_t>(&value.data)) {
    std::int64_t expected = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
    // The JSON integer must be a whole decimal text: from_chars must use every character and must
    // not overflow.
    return type == "integer" && error == std::errc{} && end == text.data() + text.size() && expected == *integer
               ? ""
               : mismatch();
  }
  if (const auto* number = std::get_if<double>(&value.data)) {
    const auto expected = json_float(text);
    // NaN never equals itself, so two NaNs are taken as equal explicitly.
    const bool equal = expected && ((std::isnan(*expected) && std::isnan(*number)) || *expected == *number);
    return type == "float" && equal ? "" : mismatch();
  }
  if (const auto* flag = std::get_if<bool>(&value.data)) {
    return type == "bool" && text == (*flag ? "true" : "false") ? "" : mismatch();
  }
  // compare handles tables and arrays, and the branches above handle the other scalars, so
  // std::get expects a date here and throws bad_variant_access for anything else.
  const auto& date = std::get<TomlDate>(value.data);
  if (type != date_type(date.kind)) {
    return mismatch();
  }
  const Parts parts = parse_parts(type, text);
  const bool equal = parts.year == date.year && parts.month == date.month && parts.day == date.day &&
                     parts.hour == date.hour && parts.minute == date.minute && parts.second == date.second &&
                     parts.nanosecond == date.nanosecond && parts.offset_minutes == date.offset_minutes;
  // The date text from the tree is added to the mismatch so that both forms show in the failure.
  return equal ? "" : mismatch() + ", got " + date.text;
}

std::string compare(const TomlValue& value, const Json& json, const std::string& path) {
  if (const auto* table = std::get_if<TomlTable>(&value.data)) {
    return compare_table(*table, json, path);
  }
  if (const auto* array = std::get_if<TomlArray>(&value.data)) {
    if (!json.is_array() || json.size() != array->items.size()) {
      return path + ": array differs in shape";
    }
    for (std::size_t i = 0; i < array->items.size(); ++i) {
      if (auto difference = compare(array->items[i], json[i], path + "[" + std::to_string(i) + "]");
          !difference.empty()) {
        return difference;
      }
    }
    return {};
  }
  // A JSON scalar is an object with exactly two string members, e.g.
  // {"type":"integer","value":"42"}.
  if (!json.is_object() || json.size() != 2 || !json.contains("type") || !json.contains("value") ||
      !json["type"].is_string() || !json["value"].is_string()) {
    return path + ": expected a tagged value";
  }
  return compare_scalar(value, json["type"].get<std::string>(), json["value"].get<std::string>(), path);
}

// ---- the cases -------------------------------------------------------------

class TomlSuite : public ::testing::Test {
 protected:
  // Runs before each case and stops it when the suite folder is missing.
  void SetUp() override { orvo::testing::require_conformance_suite(suite_dir); }
};

TEST_F(TomlSuite, ValidDocumentsParseToTheirJson) {
  std::size_t checked = 0;
  for (const std::string& file : listed_files()) {
    if (!file.starts_with("valid/")) {
      continue;
    }
    SCOPED_TRACE(file);
    const auto toml = read_bytes(suite_dir / file);
    // The JSON twin has the same name with ".json" in place of the last five characters, ".toml".
    const auto json_text = read_bytes(suite_dir / (file.substr(0, file.size() - 5) + ".json"));
    ASSERT_TRUE(toml && json_text) << "missing " << file << " or its .json";
    const auto tree = parse_toml(*toml);
    if (!tree) {
      ADD_FAILURE() << file << " refused: " << tree.error().description << " at " << tree.error().region.begin.line
                    << ":" << tree.error().region.begin.column;
      continue;
    }
    const Json expected = Json::parse(*json_text);
    // The document is wrapped as a table value with an empty region, so compare can start at the
    // root with an empty path.
    const TomlValue root{Region{}, *tree};
    const std::string difference = compare(root, expected, "");
    EXPECT_TRUE(difference.empty()) << file << difference;
    // The bare-key lexer knows every form of a valid document.
    EXPECT_TRUE(first_bad_bare_key(*toml).complete) << file;
    ++checked;
  }
  // A nonzero count makes a list with no "valid/" entry fail instead of passing with nothing
  // checked.
  EXPECT_GT(checked, 0U);
}

TEST_F(TomlSuite, InvalidDocumentsAreRefused) {
  std::size_t checked = 0;
  for (const std::string& file : listed_files()) {
    if (!file.starts_with("invalid/")) {
      continue;
    }
    const auto toml = read_bytes(suite_dir / file);
    ASSERT_TRUE(toml) << "missing " << file;
    EXPECT_FALSE(parse_toml(*toml).has_value()) << file << " was accepted";
    ++checked;
  }
  EXPECT_GT(checked, 0U);
}

TEST_F(TomlSuite, EveryFileGoesThroughTheReader) {
  for (const std::string& file : listed_files()) {
    const auto toml = read_bytes(suite_dir / file);
    ASSERT_TRUE(toml) << "missing " << file;
    const auto read = file_from_text(*toml);
    if (!read) {
      // Each document may be accepted or refused here, but a refusal must end its message with a
      // newline.
      EXPECT_EQ(read.error().message.back(), '\n') << file;
    }
  }
}

}  // namespace
}  // namespace orvo::config::detail
