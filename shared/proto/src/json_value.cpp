/*
 * A compact JSON tree in which every node is 16 bytes. head_ packs the Tag into its low eight bits
 * and the node's byte offset in the body above them. payload_ holds a bool or a 64-bit integer
 * inline, or owns a length-prefixed text block (for floats, strings and keys) or a Heap of
 * children. Objects keep each key as its own Key node, followed by its value node, so member i is
 * items 2i and 2i+1. Copies are deep, moves leave the source Null at offset 0, and
 * collapse_duplicates rewrites objects so that each key appears only once.
 */
#include <cstring>
#include <unordered_map>
#include <utility>

#include "orvo/proto/json_read.h"

namespace orvo::proto {

// kind() casts a Tag straight to JsonKind, so the first eight tags must stay in JsonKind's order;
// Key exists only here and reads back as String.
enum class JsonValue::Tag : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object, Key };

// Owned by an Array or Object node and freed by release().
struct JsonValue::Heap {
  std::vector<JsonValue> items;  // objects: key node, value node, key node, ...
  // Offset of the closing bracket or brace, which missing-field faults point at.
  std::size_t end_offset = 0;
};

namespace {

// A text in one allocation, its length first: half the memory of a std::string
// on the heap for the short keys and digests that fill the services' lists.
char* new_text(std::string_view text) {
  // Layout: the size_t length, then the bytes, with no terminator.
  char* block = new char[sizeof(std::size_t) + text.size()];
  std::size_t size = text.size();
  std::memcpy(block, &size, sizeof size);
  // An empty view may carry a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (size > 0) std::memcpy(block + sizeof size, text.data(), size);
  return block;
}

std::string_view text_of(const char* block) {
  std::size_t size = 0;
  // Read by memcpy rather than through a size_t pointer, so no alignment or aliasing rule is
  // involved.
  std::memcpy(&size, block, sizeof size);
  return {block + sizeof size, size};
}

}  // namespace

// head_ takes eight bytes and payload_ eight, which limits offsets to 56 bits.
static_assert(sizeof(JsonValue) == 16, "the tree must stay as small as the library's own document");

// Example: a String at offset 34 gets head_ 34 << 8 | 5 = 8709.
JsonValue::JsonValue(Tag tag, std::size_t offset) noexcept
    : head_{static_cast<std::uint64_t>(tag) | (static_cast<std::uint64_t>(offset) << 8)} {}

JsonValue::Tag JsonValue::tag() const noexcept { return static_cast<Tag>(head_ & 0xFF); }

JsonValue::~JsonValue() { release(); }

// Frees whatever the tag says payload_ owns, then resets the node to Null at offset 0, so a second
// call or the destructor of a moved-from node frees nothing.
void JsonValue::release() noexcept {
  switch (tag()) {
    case Tag::Float:
    case Tag::String:
    case Tag::Key: delete[] payload_.text; break;
    case Tag::Array:
    case Tag::Object: delete payload_.heap; break;
    default: break;
  }
  head_ = 0;
  payload_.u = 0;
}

// The member-wise copy first shares the source's pointers; each owning case then replaces its
// pointer with a fresh block. Copying the Heap copies its vector, which copies every child in
// turn, so the whole subtree is duplicated.
JsonValue::JsonValue(const JsonValue& other) : head_{other.head_}, payload_{other.payload_} {
  switch (tag()) {
    case Tag::Float:
    case Tag::String:
    case Tag::Key: payload_.text = new_text(text_of(other.payload_.text)); break;
    case Tag::Array:
    case Tag::Object: payload_.heap = new Heap(*other.payload_.heap); break;
    default: break;
  }
}

// The source becomes Null at offset 0 and owns nothing.
JsonValue::JsonValue(JsonValue&& other) noexcept : head_{other.head_}, payload_{other.payload_} {
  other.head_ = 0;
  other.payload_.u = 0;
}

// The deep copy is built first, so if an allocation throws, *this stays unchanged.
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) {
    JsonValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    // The old payload is freed before the pointers are taken over.
    release();
    head_ = other.head_;
    payload_ = other.payload_;
    other.head_ = 0;
    other.payload_.u = 0;
  }
  return *this;
}

JsonValue JsonValue::null(std::size_t offset) { return JsonValue(Tag::Null, offset); }

JsonValue JsonValue::boolean(bool value, std::size_t offset) {
  JsonValue v(Tag::Boolean, offset);
  v.payload_.flag = value;
  return v;
}

JsonValue JsonValue::unsigned_integer(std::uint64_t value, std::size_t offset) {
  JsonValue v(Tag::Unsigned, offset);
  v.payload_.u = value;
  return v;
}

JsonValue JsonValue::signed_integer(std::int64_t value, std::size_t offset) {
  JsonValue v(Tag::Signed, offset);
  v.payload_.i = value;
  return v;
}

// The number's source text is kept instead of a double; for example "3600.0", "1e3" and
// 18446744073709551616, which does not fit in 64 bits.
JsonValue JsonValue::floating(std::string_view text, std::size_t offset) {
  JsonValue v(Tag::Float, offset);
  v.payload_.text = new_text(text);
  return v;
}

JsonValue JsonValue::string(std::string_view text, std::size_t offset) {
  JsonValue v(Tag::String, offset);
  v.payload_.text = new_text(text);
  return v;
}

JsonValue JsonValue::array(std::size_t offset) {
  JsonValue v(Tag::Array, offset);
  v.payload_.heap = new Heap{};
  return v;
}

JsonValue JsonValue::object(std::size_t offset) {
  JsonValue v(Tag::Object, offset);
  v.payload_.heap = new Heap{};
  return v;
}

JsonKind JsonValue::kind() const noexcept {
  Tag t = tag();
  return t == Tag::Key ? JsonKind::String : static_cast<JsonKind>(t);
}

std::size_t JsonValue::offset() const noexcept { return static_cast<std::size_t>(head_ >> 8); }

// No conversion happens between kinds: a non-Boolean node gives false, and an Unsigned 5 read with
// as_signed gives 0.
bool JsonValue::as_bool() const noexcept { return tag() == Tag::Boolean && payload_.flag; }

std::uint64_t JsonValue::as_unsigned() const noexcept { return tag() == Tag::Unsigned ? payload_.u : 0; }

std::int64_t JsonValue::as_signed() const noexcept { return tag() == Tag::Signed ? payload_.i : 0; }

// Non-text kinds give an empty view, just as an empty string does, so callers must check kind() to
// tell them apart.
std::string_view JsonValue::text() const noexcept {
  switch (tag()) {
    case Tag::Float:
    case Tag::String:
    case Tag::Key: return text_of(payload_.text);
    default: return {};
  }
}

// An object's size counts key/value pairs, not stored nodes.
std::size_t JsonValue::size() const noexcept {
  switch (tag()) {
    case Tag::Array: return payload_.heap->items.size();
    case Tag::Object: return payload_.heap->items.size() / 2;
    default: return 0;
  }
}

// For scalars, the start and end offsets are the same.
std::size_t JsonValue::end_offset() const noexcept {
  Tag t = tag();
  return t == Tag::Array || t == Tag::Object ? payload_.heap->end_offset : offset();
}

// Nothing is checked: the node must be an Array and index must be below size().
const JsonValue& JsonValue::element(std::size_t index) const noexcept { return payload_.heap->items[index]; }

// The node must be an Object and index must be below size().
JsonMember JsonValue::member(std::size_t index) const noexcept {
  const auto& items = payload_.heap->items;
  const JsonValue& key = items[2 * index];
  return JsonMember{key.text(), key.offset(), items[2 * index + 1]};
}

// A linear scan that returns the first matching key, so before collapse_duplicates a repeated key
// yields its first value. Non-objects give nullptr.
const JsonValue* JsonValue::find(std::string_view key) const noexcept {
  if (tag() != Tag::Object) return nullptr;
  const auto& items = payload_.heap->items;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].text() == key) return &items[i + 1];
  }
  return nullptr;
}

// Only valid on an Array; on a scalar the union holds no Heap.
void JsonValue::push_element(JsonValue value) { payload_.heap->items.push_back(std::move(value)); }

// The key gets its own node and offset, so faults can point at the key rather than at its value.
void JsonValue::push_member(std::string_view key, std::size_t key_offset, JsonValue value) {
  JsonValue key_node(Tag::Key, key_offset);
  key_node.payload_.text = new_text(key);
  auto& items = payload_.heap->items;
  items.push_back(std::move(key_node));
  items.push_back(std::move(value));
}

void JsonValue::set_end_offset(std::size_t offset) noexcept {
  Tag t = tag();
  if (t == Tag::Array || t == Tag::Object) payload_.heap->end_offset = offset;
}

void JsonValue::shrink() {
  Tag t = tag();
  if (t == Tag::Array || t == Tag::Object) payload_.heap->items.shrink_to_fit();
}

// Keeps each key at its first position with its last value. For example, {"a":1,"b":2,"a":3}
// becomes {"a":3,"b":2}, and the key offset stays that of the first "a". Arrays and kept values
// are processed recursively.
void JsonValue::collapse_duplicates() {
  Tag t = tag();
  if (t != Tag::Array && t != Tag::Object) return;
  auto& items = payload_.heap->items;
  if (t == Tag::Array) {
    for (auto& item : items) item.collapse_duplicates();
    return;
  }
  std::vector<JsonValue> kept;
  kept.reserve(items.size());
  // Keys point into the key nodes' own strings, which moving leaves in place.
  std::unordered_map<std::string_view, std::size_t> where;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    std::string_view key = items[i].text();
    // Maps each key to the index of its key node in kept; a repeated key finds its first index.
    auto [it, fresh] = where.try_emplace(key, kept.size());
    if (fresh) {
      kept.push_back(std::move(items[i]));
      kept.push_back(std::move(items[i + 1]));
    } else {
      // The earlier value is destroyed; the later key node is simply dropped.
      kept[it->second + 1] = std::move(items[i + 1]);
    }
  }
  // Runs only over surviving values, so replaced ones are never walked.
  for (std::size_t i = 1; i < kept.size(); i += 2) kept[i].collapse_duplicates();
  // Frees the old vector, whose moved-from nodes are Null.
  items = std::move(kept);
}

}  // namespace orvo::proto
