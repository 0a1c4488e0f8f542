#pragma once
// The kit that turns a parsed JSON value into a record: one table per
// record of {key, required, field reader} in declaration order, read by one
// object-form reader and one array-form reader.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvo/proto/json_read.h"

namespace orvo::proto {

// A fault found while reading a value: the message and the byte offset it
// belongs to.
struct Fault {
  std::string message;
  std::size_t offset = 0;
};

template <class T>
using FieldResult = std::expected<T, Fault>;

// How a value is described in messages: integer `5`, string "x", map, ...
std::string describe_found(const JsonValue& value);
Fault invalid_type(const JsonValue& value, std::string_view expected);
// A text from the body between backquotes, escaped as quote_text escapes it
// (for the unknown-variant messages).
std::string backquoted(std::string_view text);

FieldResult<std::string> read_text(const JsonValue& value);
FieldResult<bool> read_bool(const JsonValue& value);
FieldResult<std::uint8_t> read_u8(const JsonValue& value);
FieldResult<std::uint32_t> read_u32(const JsonValue& value);
FieldResult<std::uint64_t> read_u64(const JsonValue& value);
FieldResult<std::int32_t> read_i32(const JsonValue& value);
FieldResult<std::int64_t> read_i64(const JsonValue& value);

enum class ListingStatus : std::uint8_t;
// A realm's status: its name as text, or an object whose one member is the
// name with the value null.
FieldResult<ListingStatus> read_listing_status(const JsonValue& value);

template <auto Reader>
using ReadType = typename std::invoke_result_t<decltype(Reader), const JsonValue&>::value_type;

// `null` gives none; anything else is read by the inner reader.
template <auto Inner>
FieldResult<std::optional<ReadType<Inner>>> read_optional(const JsonValue& value) {
  if (value.kind() == JsonKind::Null) return std::optional<ReadType<Inner>>{};
  auto inner = Inner(value);
  if (!inner) return std::unexpected(std::move(inner.error()));
  return std::optional<ReadType<Inner>>{std::move(*inner)};
}

// A JSON array only; the first bad element refuses the whole list.
template <auto Element>
FieldResult<std::vector<ReadType<Element>>> read_list(const JsonValue& value) {
  if (value.kind() != JsonKind::Array) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<ReadType<Element>> list;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto element = Element(value.element(i));
    if (!element) return std::unexpected(std::move(element.error()));
    list.push_back(std::move(*element));
  }
  return list;
}

// One row of a record's table. `read` stores the field into the record.
struct FieldSpec {
  std::string_view key;
  bool required;
  FieldResult<void> (*read)(const JsonValue& value, void* record);
};

// A record's table with its two expecting texts ("struct X",
// "struct X with K elements").
struct RecordSpec {
  std::string_view name;
  std::string_view name_with_count;
  std::span<const FieldSpec> fields;
};

// Reads field `Member` of record `R` with `Reader`.
template <class R, auto Member, auto Reader>
FieldResult<void> into(const JsonValue& value, void* record) {
  auto field = Reader(value);
  if (!field) return std::unexpected(std::move(field.error()));
  static_cast<R*>(record)->*Member = std::move(*field);
  return {};
}

// Object form: members in text order, unknown keys skipped, a defined key
// twice refused at the second, then the first missing required key.
FieldResult<void> read_object_form(const JsonValue& object, const RecordSpec& spec, void* record);
// Array form: the fields' values in declaration order.
FieldResult<void> read_array_form(const JsonValue& array, const RecordSpec& spec, void* record);
// Either form; any other kind is an invalid type naming the record.
FieldResult<void> read_record_into(const JsonValue& value, const RecordSpec& spec, void* record);

template <class R, const RecordSpec& Spec>
FieldResult<R> read_record(const JsonValue& value) {
  R record{};
  if (auto done = read_record_into(value, Spec, &record); !done) return std::unexpected(std::move(done.error()));
  return record;
}

// Reads a whole body with `Reader`; faults get the line and column.
template <auto Reader>
std::expected<ReadType<Reader>, ReadError> read_body(std::string_view body) {
  auto document = parse_document(body);
  if (!document) return std::unexpected(std::move(document.error()));
  auto record = Reader(*document);
  if (!record)
    return std::unexpected(ReadError{std::move(record.error().message), position_at(body, record.error().offset)});
  return std::move(*record);
}

// Reads a parsed value with `Reader`; a parsed value has no text to point into.
template <auto Reader>
std::expected<ReadType<Reader>, ReadError> read_parsed(const JsonValue& value) {
  auto record = Reader(value);
  if (!record) return std::unexpected(ReadError{std::move(record.error().message), std::nullopt});
  return std::move(*record);
}

}  // namespace orvo::proto
