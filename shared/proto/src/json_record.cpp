/*
 * Reads values of the positioned JSON tree into typed fields and records, so that each fault
 * carries the offset of the value it is about. read_record_into picks the object or array form of
 * a RecordSpec, and each FieldSpec's read stores its field into the record through the void
 * pointer. The integer readers accept a signed or unsigned value and check it against the target's
 * range. Messages say "invalid type" for the wrong kind of value and "invalid value" for an
 * integer out of range.
 */
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "orvo/base/quote.h"
#include "orvo/proto/json_record.h"

namespace orvo::proto {
namespace {

Fault invalid_value(const JsonValue& value, std::string_view expected) {
  return Fault{fmt::format("invalid value: {}, expected {}", describe_found(value), expected), value.offset()};
}

// Any integer the library handed over, widened so every range check is one comparison.
struct Integer {
  bool negative;
  std::uint64_t magnitude;
};

// Floats and every other kind give none, so read_integer reports them as an invalid type. For
// INT64_MIN, -(i + 1) is INT64_MAX and adding one gives 2^63 without overflow.
std::optional<Integer> integer_of(const JsonValue& value) {
  if (value.kind() == JsonKind::Unsigned) return Integer{false, value.as_unsigned()};
  if (value.kind() != JsonKind::Signed) return std::nullopt;
  std::int64_t i = value.as_signed();
  if (i >= 0) return Integer{false, static_cast<std::uint64_t>(i)};
  return Integer{true, static_cast<std::uint64_t>(-(i + 1)) + 1};
}

template <class T>
FieldResult<T> read_integer(const JsonValue& value, std::string_view kind) {
  auto integer = integer_of(value);
  if (!integer) return std::unexpected(invalid_type(value, kind));
  using Limits = std::numeric_limits<T>;
  if (integer->negative) {
    if constexpr (Limits::is_signed) {
      // This is the size of T's minimum. For i32 it is 2147483648, so -2147483648 is read and
      // -2147483649 is an invalid value. An unsigned T refuses any negative number.
      auto bound = static_cast<std::uint64_t>(-(Limits::min() + 1)) + 1;
      if (integer->magnitude <= bound) return static_cast<T>(value.as_signed());
    }
    return std::unexpected(invalid_value(value, kind));
  }
  // For example, 300 read as u8 gives "invalid value: integer `300`, expected u8".
  if (integer->magnitude > static_cast<std::uint64_t>(Limits::max()))
    return std::unexpected(invalid_value(value, kind));
  return static_cast<T>(integer->magnitude);
}

Fault missing_field(std::string_view key, std::size_t offset) {
  return Fault{fmt::format("missing field `{}`", key), offset};
}

}  // namespace

std::string describe_found(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::Null: return "null";
    case JsonKind::Boolean: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonKind::Unsigned: return fmt::format("integer `{}`", value.as_unsigned());
    case JsonKind::Signed: return fmt::format("integer `{}`", value.as_signed());
    case JsonKind::Float: return fmt::format("floating point `{}`", value.text());
    case JsonKind::String: return "string " + base::quote_text(value.text());
    case JsonKind::Array: return "sequence";
    case JsonKind::Object: return "map";
  }
  return "value";
}

std::string backquoted(std::string_view text) {
  std::string quoted = base::quote_text(text);
  // quote_text wraps its text in double quotes. The first and last characters are dropped and
  // backquotes are put in their place, so the escaping stays.
  return "`" + quoted.substr(1, quoted.size() - 2) + "`";
}

Fault invalid_type(const JsonValue& value, std::string_view expected) {
  return Fault{fmt::format("invalid type: {}, expected {}", describe_found(value), expected), value.offset()};
}

FieldResult<std::string> read_text(const JsonValue& value) {
  if (value.kind() != JsonKind::String) return std::unexpected(invalid_type(value, "a string"));
  return std::string(value.text());
}

FieldResult<bool> read_bool(const JsonValue& value) {
  if (value.kind() != JsonKind::Boolean) return std::unexpected(invalid_type(value, "a boolean"));
  return value.as_bool();
}

FieldResult<std::uint8_t> read_u8(const JsonValue& value) { return read_integer<std::uint8_t>(value, "u8"); }
FieldResult<std::uint32_t> read_u32(const JsonValue& value) { return read_integer<std::uint32_t>(value, "u32"); }
FieldResult<std::uint64_t> read_u64(const JsonValue& value) { return read_integer<std::uint64_t>(value, "u64"); }
FieldResult<std::int32_t> read_i32(const JsonValue& value) { return read_integer<std::int32_t>(value, "i32"); }
FieldResult<std::int64_t> read_i64(const JsonValue& value) { return read_integer<std::int64_t>(value, "i64"); }

FieldResult<void> read_object_form(const JsonValue& object, const RecordSpec& spec, void* record) {
  // seen is indexed like spec.fields and marks which fields a member has already set.
  std::vector<bool> seen(spec.fields.size(), false);
  for (std::size_t m = 0; m < object.size(); ++m) {
    JsonMember member = object.member(m);
    std::size_t f = 0;
    while (f < spec.fields.size() && spec.fields[f].key != member.key) ++f;
    if (f == spec.fields.size()) continue;
    if (seen[f])
      return std::unexpected(Fault{fmt::format("duplicate field `{}`", spec.fields[f].key), member.key_offset});
    seen[f] = true;
    // Fields are read in text order, so a bad value returns before any later member is read and
    // before required fields are checked.
    if (auto read = spec.fields[f].read(member.value, record); !read) return read;
  }
  for (std::size_t f = 0; f < spec.fields.size(); ++f) {
    // Missing fields are checked in declaration order, and the fault points at the object's
    // closing brace.
    if (spec.fields[f].required && !seen[f])
      return std::unexpected(missing_field(spec.fields[f].key, object.end_offset()));
  }
  return {};
}

FieldResult<void> read_array_form(const JsonValue& array, const RecordSpec& spec, void* record) {
  std::size_t count = array.size();
  std::size_t taken = std::min(count, spec.fields.size());
  // The leading elements are read before the length is checked, so a bad value among them is
  // reported ahead of a length fault.
  for (std::size_t f = 0; f < taken; ++f) {
    if (auto read = spec.fields[f].read(array.element(f), record); !read) return read;
  }
  if (count > spec.fields.size()) {
    return std::unexpected(
        Fault{fmt::format("invalid length {}, expected fewer elements in array", count), array.end_offset()});
  }
  // Trailing fields may be left out only when none of them is required. With three fields and only
  // the third optional, two elements are accepted.
  for (std::size_t f = count; f < spec.fields.size(); ++f) {
    if (spec.fields[f].required) {
      return std::unexpected(
          Fault{fmt::format("invalid length {}, expected {}", count, spec.name_with_count), array.end_offset()});
    }
  }
  return {};
}

FieldResult<void> read_record_into(const JsonValue& value, const RecordSpec& spec, void* record) {
  if (value.kind() == JsonKind::Object) return read_object_form(value, spec, record);
  if (value.kind() == JsonKind::Array) return read_array_form(value, spec, record);
  // Any kind other than object or array is an invalid type that names the record, e.g. "expected
  // struct X".
  return std::unexpected(invalid_type(value, spec.name));
}

}  // namespace orvo::proto
