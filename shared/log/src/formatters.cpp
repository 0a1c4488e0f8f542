/*
 * Renders an Event as one text line or one JSON line. The text line is a bracketed header (time
 * without milliseconds, padded level name, target), then each entered span that has shown fields
 * as name{fields}:, then the event's fields; colour wraps parts in terminal style sequences. The
 * JSON line gathers fields through JsonFieldVisitor and writes timestamp, level, target and
 * message first, then the other fields, then a spans array. Both forms hide fields named "log.*"
 * and drop a leading "r#" from field names.
 */
#include "orvo/log/formatters.h"

#include <cmath>
#include <map>
#include <type_traits>

#include <fmt/format.h>

#include "orvo/base/utf8.h"
#include "orvo/log/terminal_text.h"

namespace orvo::log {
namespace {

constexpr std::string_view grey_style = "\x1b[90m";
constexpr std::string_view reset_style = "\x1b[0m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[36m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[1m\x1b[31m";
  }
  // Reached only by a Level value outside the named cases; such a level gets no colour.
  return "";
}

// "r#type" is written as "type"; any other name is left unchanged.
std::string_view strip_raw_prefix(std::string_view name) { return name.starts_with("r#") ? name.substr(2) : name; }

bool is_hidden(std::string_view name) { return name.starts_with("log."); }

// Bytes as lower-case hex pairs separated by spaces: {0x0a, 0xff} gives "[0a ff]", and no bytes
// gives "[]".
void append_bytes(std::string& out, const std::vector<std::byte>& bytes) {
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    fmt::format_to(std::back_inserter(out), "{:02x}", static_cast<unsigned>(bytes[i]));
  }
  out += ']';
}

std::string bytes_text(const std::vector<std::byte>& bytes) {
  std::string out;
  append_bytes(out, bytes);
  return out;
}

// A text value in double quotes, for text lines.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for_each_repaired_code_point(text, [&out](char32_t c, std::string_view bytes) {
    switch (c) {
      case U'"': out += "\\\""; return;
      case U'\\': out += "\\\\"; return;
      case U'\n': out += "\\n"; return;
      case U'\r': out += "\\r"; return;
      case U'\t': out += "\\t"; return;
      case U'\0': out += "\\0"; return;
      default: break;
    }
    if (c < 0x20 || is_terminal_control(c)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
      return;
    }
    out += bytes;
  });
  out += '"';
}

// The text of a "message" field for the pattern test and the text line.
void append_field(std::string& out, const Field& field) {
  // A text message is written bare, without quotes. A message of another type falls back to its
  // debug form, also without a "message=" prefix.
  if (field.name == "message") {
    if (const auto* text = std::get_if<std::string>(&field.value)) {
      append_terminal_safe(out, *text);
    } else {
      append_debug_value(out, field.value);
    }
    return;
  }
  append_terminal_safe(out, strip_raw_prefix(field.name));
  out += '=';
  append_debug_value(out, field.value);
}

// The fields in the text form, separated by single spaces.
void append_fields(std::string& out, const Fields& fields) {
  bool first = true;
  for (const Field& f : fields) {
    if (is_hidden(f.name)) continue;
    // A separator goes only between shown fields, so hidden "log.*" fields leave no double spaces.
    if (!first) out += ' ';
    first = false;
    append_field(out, f);
  }
}

// Lets the text line omit a span that has no fields, or only hidden ones, including its name.
bool has_shown_field(const Fields& fields) {
  for (const Field& f : fields) {
    if (!is_hidden(f.name)) return true;
  }
  return false;
}

}  // namespace

std::string float_text(double value) {
  // fmt's "{}" gives the shortest form that reads back to the same double. Only a result with
  // neither "." nor "e" gets ".0": 1.0 prints "1" and becomes "1.0", while 2.5 stays "2.5".
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

void append_debug_value(std::string& out, const Value& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          append_quoted(out, v);
        } else if constexpr (std::is_same_v<T, Debug> || std::is_same_v<T, Display> || std::is_same_v<T, ErrorText>) {
          // Written as they are, but a terminal control never reaches the terminal.
          append_terminal_safe(out, v.text);
        } else if constexpr (std::is_same_v<T, I128>) {
          out += v.digits;
        } else if constexpr (std::is_same_v<T, Bytes>) {
          append_bytes(out, v.bytes);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          // float_text handles finite values only, so NaN and the infinities get fixed words here.
          if (std::isnan(v))
            out += "NaN";
          else if (std::isinf(v))
            out += v < 0 ? "-inf" : "inf";
          else
            out += float_text(v);
        } else {
          // Reached by int64 and uint64, which are written as plain decimal.
          fmt::format_to(std::back_inserter(out), "{}", v);
        }
      },
      value.variant());
}

// `time` is taken by value, so setting show_millis here does not touch the caller's timestamp.
void TextEventFormatter::format(const Event& event, LogTimestamp time, std::string& out) const {
  const std::string_view grey = colour_ ? grey_style : "";
  const std::string_view reset = colour_ ? reset_style : "";
  const std::string_view level = colour_ ? level_colour(event.level) : "";
  out += grey;
  out += '[';
  out += reset;
  time.show_millis = false;
  time.append_to(out);
  out += ' ';
  out += level;
  // Pads the level name to five columns, so "INFO " and "WARN " line up with "ERROR". The colour
  // code comes before the name and the reset after the padding.
  fmt::format_to(std::back_inserter(out), "{:<5}", level_name(event.level));
  out += reset;
  // An empty target leaves out both the target and its leading space.
  if (!event.target.empty()) {
    out += ' ';
    append_terminal_safe(out, event.target);
  }
  out += grey;
  out += ']';
  out += reset;
  out += ' ';
  bool wrote_span = false;
  for (const SpanRef& span : event.spans) {
    if (!has_shown_field(span->fields)) continue;
    append_terminal_safe(out, span->name);
    out += '{';
    append_fields(out, span->fields);
    out += "}:";
    wrote_span = true;
  }
  // One space separates the last "}:" from the event's fields; with no shown span, no extra space
  // is written.
  if (wrote_span) out += ' ';
  append_fields(out, event.fields);
  out += '\n';
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for_each_repaired_code_point(text, [&out](char32_t c, std::string_view bytes) {
    switch (c) {
      case U'"': out += "\\\""; return;
      case U'\\': out += "\\\\"; return;
      case 0x08: out += "\\b"; return;
      case U'\t': out += "\\t"; return;
      case U'\n': out += "\\n"; return;
      case 0x0c: out += "\\f"; return;
      case U'\r': out += "\\r"; return;
      default: break;
    }
    if (c < 0x20) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<std::uint32_t>(c));
      return;
    }
    out += bytes;
  });
  out += '"';
}

std::string json_value(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        std::string out;
        if constexpr (std::is_same_v<T, std::string>) {
          append_json_string(out, v);
        } else if constexpr (std::is_same_v<T, Debug> || std::is_same_v<T, Display> || std::is_same_v<T, ErrorText>) {
          append_json_string(out, v.text);
        } else if constexpr (std::is_same_v<T, I128>) {
          // An I128 value becomes a JSON string of its digits rather than a bare number, and Bytes
          // become a string of their "[0a ff]" text.
          append_json_string(out, v.digits);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          append_json_string(out, bytes_text(v.bytes));
        } else if constexpr (std::is_same_v<T, bool>) {
          out = v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no NaN or infinity, so a non-finite double is written as null.
          out = std::isfinite(v) ? float_text(v) : "null";
        } else {
          out = fmt::format("{}", v);
        }
        return out;
      },
      value.variant());
}

void JsonFieldVisitor::visit(const Field& field) {
  // Only a text or Debug message becomes the line's message; a later "message" field of either
  // kind overwrites an earlier one.
  if (field.name == "message") {
    if (const auto* text = std::get_if<std::string>(&field.value)) {
      message = *text;
      return;
    }
    if (const auto* debug = std::get_if<Debug>(&field.value)) {
      message = debug->text;
      return;
    }
  }
  if (is_hidden(field.name)) return;
  fields.emplace_back(std::string(strip_raw_prefix(field.name)), json_value(field.value));
}

void JsonFieldVisitor::visit_all(const Fields& all) {
  for (const Field& f : all) visit(f);
}

void write_json_entry(std::string& out, std::string_view key, std::string_view value_json) {
  // The decision rests on the buffer's last byte. Each object's "{" is appended just before its
  // first entry, so that entry gets no comma and every later one does.
  if (!out.ends_with('{')) out += ',';
  append_json_string(out, key);
  out += ':';
  out += value_json;
}

void JsonEventFormatter::format(const Event& event, LogTimestamp time, std::string& out) const {
  JsonFieldVisitor visitor;
  visitor.visit_all(event.fields);
  std::string scratch;
  // Every call reuses `scratch`, so the returned view is valid only until the next call. Each
  // result is passed straight into write_json_entry before as_string runs again.
  auto as_string = [&scratch](std::string_view text) -> std::string_view {
    scratch.clear();
    append_json_string(scratch, text);
    return scratch;
  };
  out += '{';
  time.show_millis = true;
  write_json_entry(out, "timestamp", as_string(time.text()));
  write_json_entry(out, "level", as_string(level_name(event.level)));
  write_json_entry(out, "target", as_string(event.target));
  if (visitor.message) write_json_entry(out, "message", as_string(*visitor.message));
  for (const auto& [name, value] : visitor.fields) {
    // Event fields that reuse a reserved key are dropped, so those keys appear only once on the
    // line.
    if (name == "level" || name == "spans" || name == "target" || name == "message" || name == "timestamp") continue;
    write_json_entry(out, name, value);
  }
  // Unlike the text line, each entered span appears here, even one with no shown fields, as an
  // object holding at least its name.
  if (!event.spans.empty()) {
    if (!out.ends_with('{')) out += ',';
    append_json_string(out, "spans");
    out += ":[";
    bool first = true;
    for (const SpanRef& span : event.spans) {
      if (!first) out += ',';
      first = false;
      // A later record of a name replaces the earlier one; keys in byte order.
      std::map<std::string, std::string> sorted;
      for (const Field& f : span->fields) {
        if (is_hidden(f.name)) continue;
        sorted.insert_or_assign(std::string(strip_raw_prefix(f.name)), json_value(f.value));
      }
      out += '{';
      write_json_entry(out, "name", as_string(span->name));
      for (const auto& [name, value] : sorted) {
        // The span's own name is written first, so a recorded field called "name" is skipped
        // rather than written as a duplicate key.
        if (name != "name") write_json_entry(out, name, value);
      }
      out += '}';
    }
    out += ']';
  }
  out += "}\n";
}

std::string duration_text(std::chrono::nanoseconds duration) {
  static constexpr std::string_view units[] = {"ns", "µs", "ms", "s"};
  // A negative duration is clamped to zero and prints "0ns".
  const auto count = duration.count() < 0 ? 0 : duration.count();
  if (count < 1000) return fmt::format("{}ns", count);
  double value = static_cast<double>(count);
  std::size_t unit = 0;
  // Move up while the value would show as 1000 or more in 3 significant digits.
  while (unit + 1 < std::size(units) && std::round(value) >= 1000) {
    value /= 1000;
    ++unit;
  }
  // The threshold is checked after rounding to the shown digits. For example, 45600ns is 45.6µs,
  // which fails "< 10" but passes "< 100" and prints "45.6µs". Likewise 9.996ms rounds to 10.0 and
  // prints "10.0ms" rather than "10.00ms".
  if (std::round(value * 100) / 100 < 10) return fmt::format("{:.2f}{}", value, units[unit]);
  if (std::round(value * 10) / 10 < 100) return fmt::format("{:.1f}{}", value, units[unit]);
  return fmt::format("{:.0f}{}", value, units[unit]);
}

}  // namespace orvo::log
