#pragma once
// The strict JSON reader that every service record is read with.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace orvo::proto {

// Line and column from 1; columns count code points.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;

  friend bool operator==(const Position&, const Position&) = default;
};

// A refused document. `message` is valid UTF-8 without line breaks.
struct ReadError {
  std::string message;
  std::optional<Position> at;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

// The one-line form: the message, then " at line L column C" when known.
std::string describe_read_error(const ReadError& error);

enum class JsonKind : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

class JsonValue;

// One member of an object as the text gave it.
struct JsonMember {
  std::string_view key;
  std::size_t key_offset;
  const JsonValue& value;
};

// A parsed JSON value. Objects keep their members in text order; every
// value remembers the byte offset of its first byte in the body, and arrays
// and objects that of their closing bracket.
//
// Sixteen bytes a node: the kind and offset packed in one word, the payload
// (a scalar or a pointer to the heap part) in the other. An object's
// children alternate key nodes and value nodes in one vector.
class JsonValue {
 public:
  JsonValue() noexcept = default;  // null at offset 0
  ~JsonValue();
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;

  static JsonValue null(std::size_t offset);
  static JsonValue boolean(bool value, std::size_t offset);
  static JsonValue unsigned_integer(std::uint64_t value, std::size_t offset);
  static JsonValue signed_integer(std::int64_t value, std::size_t offset);
  // A number with a fraction or an exponent, or beyond the 64-bit ranges,
  // held as written.
  static JsonValue floating(std::string_view text, std::size_t offset);
  static JsonValue string(std::string_view text, std::size_t offset);
  static JsonValue array(std::size_t offset);
  static JsonValue object(std::size_t offset);

  JsonKind kind() const noexcept;
  std::size_t offset() const noexcept;
  bool is_true() const noexcept { return kind() == JsonKind::Boolean && as_bool(); }

  // Each of these expects the matching kind.
  bool as_bool() const noexcept;
  std::uint64_t as_unsigned() const noexcept;
  std::int64_t as_signed() const noexcept;
  std::string_view text() const noexcept;  // String: decoded; Float: as written

  // Arrays and objects: elements or members, and the closing bracket.
  std::size_t size() const noexcept;
  std::size_t end_offset() const noexcept;
  const JsonValue& element(std::size_t index) const noexcept;
  JsonMember member(std::size_t index) const noexcept;
  // The first member with this key, or null when there is none.
  const JsonValue* find(std::string_view key) const noexcept;

  // Building, used by the parser.
  void push_element(JsonValue value);
  void push_member(std::string_view key, std::size_t key_offset, JsonValue value);
  void set_end_offset(std::size_t offset) noexcept;
  // Gives back the room a finished array or object grew beyond its size.
  void shrink();
  // One member per key at every level: the first one's position, the last one's value.
  void collapse_duplicates();

 private:
  struct Heap;
  enum class Tag : std::uint8_t;
  JsonValue(Tag tag, std::size_t offset) noexcept;
  Tag tag() const noexcept;
  void release() noexcept;

  std::uint64_t head_ = 0;  // tag in the low byte, offset above
  union {
    bool flag;
    std::uint64_t u;
    std::int64_t i;
    char* text;  // the length, then the bytes, in one allocation
    Heap* heap;
  } payload_{.u = 0};
};

// One JSON value with only space, tab, LF and CR around it; every member of
// every object is kept, duplicates included.
std::expected<JsonValue, ReadError> parse_document(std::string_view body);

// parse_document, then duplicates collapsed at every level.
std::expected<JsonValue, ReadError> parse_json_value(std::string_view body);

// Line and column of a byte offset in `body`.
Position position_at(std::string_view body, std::size_t offset);

}  // namespace orvo::proto

template <>
struct fmt::formatter<orvo::proto::ReadError> : fmt::formatter<std::string_view> {
  auto format(const orvo::proto::ReadError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(orvo::proto::describe_read_error(error), ctx);
  }
};
