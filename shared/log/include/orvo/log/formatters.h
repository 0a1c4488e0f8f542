#pragma once
// The two line formats of the log. Each formatter appends one whole line,
// "\n" included, to a buffer the caller reuses.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvo/log/log.h"
#include "orvo/log/log_timestamp.h"

namespace orvo::log {

class TextEventFormatter {
 public:
  explicit TextEventFormatter(bool colour) : colour_(colour) {}
  void format(const Event& event, LogTimestamp time, std::string& out) const;

 private:
  bool colour_;
};

class JsonEventFormatter {
 public:
  void format(const Event& event, LogTimestamp time, std::string& out) const;
};

// One event's fields for a JSON line.
struct JsonFieldVisitor {
  std::optional<std::string> message;
  std::vector<std::pair<std::string, std::string>> fields;  // name, compact JSON value

  void visit(const Field& field);
  void visit_all(const Fields& fields);
};

// Appends `"key":value` to an object's text, with a "," unless the text so
// far ends with "{". `value_json` is already JSON.
void write_json_entry(std::string& out, std::string_view key, std::string_view value_json);

// A JSON string (quotes included) of `text`; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);
// The compact JSON form of a value.
std::string json_value(const Value& value);

// A field value in the text line's debug form. Message texts, names and
// displayed values go through append_terminal_safe.
void append_debug_value(std::string& out, const Value& value);

// A float as JSON writes it, finite values only: 1.0 keeps ".0".
std::string float_text(double value);

// A duration in 3 significant digits with a unit: "789ns", "45.6µs", "1.23ms", "12.3s".
std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace orvo::log
