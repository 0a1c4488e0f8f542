#pragma once
// A small, schema-less TOML document tree of our own. Only toml_parse.cpp sees
// the TOML parser; everything else (the strict reader, the frame, the tests)
// works on this tree.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvo::config::detail {

// A place in the text: line and column from 1, the column in code points.
// A leading byte order mark takes no column.
struct SourcePos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  friend bool operator==(const SourcePos&, const SourcePos&) = default;
  friend auto operator<=>(const SourcePos&, const SourcePos&) = default;
};

// A part of the text; `end` is exclusive and absent when only the start is
// known (a syntax error).
struct Region {
  SourcePos begin;
  std::optional<SourcePos> end;
};

struct TomlValue;
struct TomlEntry;

// A table's entries in document order (by the position of their key).
struct TomlTable {
  std::vector<TomlEntry> entries;
};

struct TomlArray {
  std::vector<TomlValue> items;
};

enum class TomlDateKind : std::uint8_t {
  Date,           // local date
  Time,           // local time
  LocalDateTime,  // date and time without offset
  DateTime,       // date and time with offset
};

struct TomlDate {
  TomlDateKind kind = TomlDateKind::Date;
  std::int32_t year = 0, month = 0, day = 0;
  std::int32_t hour = 0, minute = 0, second = 0, nanosecond = 0;
  std::int32_t offset_minutes = 0;  // date_time only
  std::string text;                 // printed form, e.g. "1979-05-27T07:32:00Z"
};

struct TomlValue {
  Region region;
  std::variant<TomlTable, TomlArray, std::string, std::int64_t, double, bool, TomlDate> data;
};

struct TomlEntry {
  std::string key;  // decoded
  Region key_region;
  TomlValue value;
};

struct TomlSyntaxError {
  std::string description;
  Region region;
};

// Parses a whole text as TOML 1.1.0. Hostile texts (deep nesting, very long
// dotted keys, invalid UTF-8) give a syntax error, never a crash.
std::expected<TomlTable, TomlSyntaxError> parse_toml(std::string_view text);

}  // namespace orvo::config::detail
