// The strict reader: a parsed TOML tree into the configuration records.
// Every key is matched exactly against its record's keys, every value by its
// field's type; the first fault in document order ends the reading.
#include "orvo/config/file_reader.h"

#include "frame.h"
#include "orvo/base/quote.h"
#include "toml_tree.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvo::config {

namespace {

using detail::Region;
using detail::TomlArray;
using detail::TomlDate;
using detail::TomlDateKind;
using detail::TomlEntry;
using detail::TomlTable;
using detail::TomlValue;

// A fault as found while reading: its message, the region of the text it points at, and the dotted
// key path, such as realm[2].name. file_from_text turns it into a TomlError.
struct Fault {
  std::string description;
  Region region;
  std::string key_path;
};

using Outcome = std::optional<Fault>;

// ---- describing what was found ------------------------------------------

bool has_control_character(std::string_view text) {
  // Scans raw bytes for C0 controls, DEL, and the C1 controls in their two-byte UTF-8 form, 0xC2
  // followed by 0x80..0x9F. For example, U+0085 is 0xC2 0x85 and counts as a control.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      return true;
    }
  }
  return false;
}

// What a description shows of a key or string: its first code points, and
// the mark of a cut.
std::string_view head_of(std::string_view text) { return detail::leading_code_points(text, detail::shown_code_points); }
// The cut mark is added only when head_of dropped something, judged by byte length.
std::string_view cut_mark(std::string_view text, std::string_view head) {
  return head.size() < text.size() ? detail::cut_mark : std::string_view();
}

// A key or string shown between backquotes. Written as is, unless it holds a
// control character: a line break inside would break the frame's five lines.
std::string shown(std::string_view text) {
  // Only the shown head is tested, so a control character beyond the cut does not switch the text
  // to the quoted form.
  const std::string_view head = head_of(text);
  if (!has_control_character(head)) {
    return fmt::format("{}{}", head, cut_mark(text, head));
  }
  // The quoted text loses its first and last byte, the enclosing quotation marks, because the
  // description's backquotes already frame it.
  const std::string quoted = base::quote_text(head);
  return fmt::format("{}{}", std::string_view(quoted).substr(1, quoted.size() - 2), cut_mark(text, head));
}

std::string quoted_string(std::string_view text) {
  const std::string_view head = head_of(text);
  // Strings always go through quote_text, whether or not they hold a control character.
  return fmt::format("string {}{}", base::quote_text(head), cut_mark(text, head));
}

std::string date_found(const TomlDate& date) {
  // Local and offset date-times share the one "date-time" wording.
  switch (date.kind) {
    case TomlDateKind::Date: return fmt::format("date `{}`", date.text);
    case TomlDateKind::Time: return fmt::format("time `{}`", date.text);
    case TomlDateKind::LocalDateTime:
    case TomlDateKind::DateTime: break;
  }
  return fmt::format("date-time `{}`", date.text);
}

// Names the kind of value found, with the value itself for scalars. Tables and arrays show only
// "map" or "sequence".
std::string found(const TomlValue& value) {
  struct Describe {
    std::string operator()(const TomlTable&) const { return "map"; }
    std::string operator()(const TomlArray&) const { return "sequence"; }
    std::string operator()(const std::string& text) const { return quoted_string(text); }
    std::string operator()(std::int64_t number) const { return fmt::format("integer `{}`", number); }
    std::string operator()(double number) const { return fmt::format("floating point `{}`", number); }
    std::string operator()(bool flag) const { return fmt::format("boolean `{}`", flag); }
    std::string operator()(const TomlDate& date) const { return date_found(date); }
  };
  return std::visit(Describe{}, value.data);
}

// The fault points at the value's region, not the key's.
Fault invalid_type(const TomlValue& value, std::string_view expected, const std::string& path) {
  return {fmt::format("invalid type: {}, expected {}", found(value), expected), value.region, path};
}

std::string join_path(const std::string& path, std::string_view key) {
  // The root has an empty path, so top-level keys appear bare, as "login", and nested ones as
  // "login.url".
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// ---- scalar fields -------------------------------------------------------

Outcome read_string(std::string& out, const TomlValue& value, std::string_view expected, const std::string& path) {
  const auto* text = std::get_if<std::string>(&value.data);
  if (text == nullptr) {
    return invalid_type(value, expected, path);
  }
  // `out` is written only when the type matches.
  out = *text;
  return std::nullopt;
}

Outcome read_text(std::string& out, const TomlValue& value, const std::string& path) {
  return read_string(out, value, "a string", path);
}

Outcome read_path(std::string& out, const TomlValue& value, const std::string& path) {
  return read_string(out, value, "path string", path);
}

Outcome read_optional_text(std::optional<std::string>& out, const TomlValue& value, const std::string& path) {
  // emplace runs before the type test, so a wrong-typed value leaves an empty string in `out`.
  // That record is then dropped, because read_record returns the fault without storing it.
  return read_text(out.emplace(), value, path);
}

Outcome read_optional_path(std::optional<std::string>& out, const TomlValue& value, const std::string& path) {
  return read_path(out.emplace(), value, path);
}

Outcome read_bool(bool& out, const TomlValue& value, const std::string& path) {
  const auto* flag = std::get_if<bool>(&value.data);
  if (flag == nullptr) {
    return invalid_type(value, "a boolean", path);
  }
  out = *flag;
  return std::nullopt;
}

template <class Int>
constexpr std::string_view int_kind() {
  // These names appear in messages as the expected type, as in "expected u32". Any other Int fails
  // the static_assert at compile time.
  if constexpr (std::is_same_v<Int, std::uint32_t>) {
    return "u32";
  } else if constexpr (std::is_same_v<Int, std::uint64_t>) {
    return "u64";
  } else {
    static_assert(std::is_same_v<Int, std::int32_t>);
    return "i32";
  }
}

template <class Int>
Outcome read_int(Int& out, const TomlValue& value, const std::string& path) {
  // TOML integers arrive as int64, so a float such as 3.0 is refused by type, not converted.
  const auto* number = std::get_if<std::int64_t>(&value.data);
  if (number == nullptr) {
    return invalid_type(value, int_kind<Int>(), path);
  }
  // std::in_range compares without overflow. For example, -1 for u32 or 2147483648 for i32 gives
  // an invalid-value fault, and an int64 fits u64 only when it is non-negative.
  if (!std::in_range<Int>(*number)) {
    return Fault{fmt::format("invalid value: integer `{}`, expected {}", *number, int_kind<Int>()), value.region, path};
  }
  out = static_cast<Int>(*number);
  return std::nullopt;
}

Outcome read_texts(std::vector<std::string>& out, const TomlValue& value, const std::string& path) {
  const auto* array = std::get_if<TomlArray>(&value.data);
  if (array == nullptr) {
    return invalid_type(value, "a sequence", path);
  }
  // Items go into a fresh vector that replaces `out` only at the end, so a failing item leaves
  // `out` as it was. The path names the item, as patch.skip[3].
  std::vector<std::string> texts(array->items.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (auto fault = read_text(texts[i], array->items[i], fmt::format("{}[{}]", path, i))) {
      return fault;
    }
  }
  out = std::move(texts);
  return std::nullopt;
}

Outcome read_tls_version(TlsVersion& out, const TomlValue& value, const std::string& path) {
  constexpr std::string_view expected = "`1.2` or `1.3`";
  if (std::holds_alternative<TomlTable>(value.data)) {
    // The one-entry table form is refused: nothing writes it.
    return invalid_type(value, expected, path);
  }
  // Every other type, integers and floats included, gets this fixed text rather than an
  // invalid-type description.
  const auto* text = std::get_if<std::string>(&value.data);
  if (text == nullptr) {
    return Fault{"wanted string or table", value.region, path};
  }
  // The match is by exact text, so "1.2" works but "1.20" or " 1.2" does not.
  for (const TlsVersion version : {TlsVersion::v1_2, TlsVersion::v1_3}) {
    if (*text == tls_version_text(version)) {
      out = version;
      return std::nullopt;
    }
  }
  return Fault{fmt::format("unknown variant `{}`, expected {}", shown(*text), expected), value.region, path};
}

// ---- records -------------------------------------------------------------

template <class Record>
struct FieldSchema {
  // One key of a record and the reader for its value. It is reduced to a plain function pointer,
  // so all fields of a record fit in one std::array.
  std::string_view key;
  Outcome (*read)(Record&, const TomlValue&, const std::string&);
};

// Recovers the record type from a member pointer's type, so field<&Login::url, read_text> needs no
// separate record argument.
template <class>
struct MemberOf;
template <class Owner, class Type>
struct MemberOf<Type Owner::*> {
  using Record = Owner;
};

// Adapts a reader of one field's type to the record-wide signature by applying the member pointer
// to the record.
template <auto Member, auto Reader>
Outcome read_member(typename MemberOf<decltype(Member)>::Record& record, const TomlValue& value,
                    const std::string& path) {
  return Reader(record.*Member, value, path);
}

template <auto Member, auto Reader>
constexpr FieldSchema<typename MemberOf<decltype(Member)>::Record> field(std::string_view key) {
  return {key, &read_member<Member, Reader>};
}

// Each record type gets a specialisation that lists its keys in the order expected_keys shows
// them, and may add its required keys.
template <class Record>
struct RecordSchema;

template <class Record>
Outcome read_record(Record& out, const TomlValue& value, const std::string& path);

Outcome read_realms(std::vector<Realm>& out, const TomlValue& value, const std::string& path);

template <>
struct RecordSchema<Login> {
  static constexpr std::string_view name = "Login";
  // Login has no required list, so a missing key keeps whatever Login{} holds.
  static constexpr std::array fields{
      field<&Login::realm_list, read_text>("realm_list"),
      field<&Login::url, read_text>("url"),
      field<&Login::service, read_text>("service"),
      field<&Login::accounts, read_bool>("accounts"),
      field<&Login::registration, read_bool>("registration"),
      field<&Login::behind_tls_proxy, read_bool>("behind_tls_proxy"),
      field<&Login::development_characters, read_bool>("development_characters"),
      field<&Login::tutorial, read_bool>("tutorial"),
      field<&Login::confirmed_email, read_bool>("confirmed_email"),
      field<&Login::staff_two_factor, read_bool>("staff_two_factor"),
  };
};

template <>
struct RecordSchema<Web> {
  static constexpr std::string_view name = "Web";
  static constexpr std::array fields{
      field<&Web::realm_status, read_optional_text>("realm_status"),
      field<&Web::error_page, read_text>("error_page"),
      field<&Web::failure_page, read_text>("failure_page"),
  };
};

template <>
struct RecordSchema<Tls> {
  static constexpr std::string_view name = "Tls";
  static constexpr std::array fields{
      field<&Tls::min_version, read_tls_version>("min_version"),
      field<&Tls::public_roots, read_bool>("public_roots"),
      field<&Tls::certificate, read_optional_path>("certificate"),
      field<&Tls::key, read_optional_path>("key"),
  };
};

template <>
struct RecordSchema<Patch> {
  static constexpr std::string_view name = "Patch";
  static constexpr std::array fields{
      field<&Patch::release, read_path>("release"),
      field<&Patch::url, read_optional_text>("url"),
      field<&Patch::delta_limit, read_int<std::uint64_t>>("delta_limit"),
      field<&Patch::skip, read_texts>("skip"),
      field<&Patch::once, read_texts>("once"),
      field<&Patch::drain_minutes, read_int<std::uint64_t>>("drain_minutes"),
  };
};

template <>
struct RecordSchema<Town> {
  static constexpr std::string_view name = "Town";
  static constexpr std::array fields{field<&Town::open_districts, read_bool>("open_districts")};
};

template <>
struct RecordSchema<Worship> {
  static constexpr std::string_view name = "Worship";
  static constexpr std::array fields{field<&Worship::enabled, read_bool>("enabled")};
};

template <>
struct RecordSchema<World> {
  static constexpr std::string_view name = "World";
  static constexpr std::array fields{
      field<&World::distance_rates, read_bool>("distance_rates"),
      field<&World::full_rate_metres, read_int<std::uint32_t>>("full_rate_metres"),
      field<&World::slowest_update_ms, read_int<std::uint32_t>>("slowest_update_ms"),
  };
};

template <>
struct RecordSchema<Release> {
  static constexpr std::string_view name = "Release";
  static constexpr std::array fields{field<&Release::drain_minutes, read_int<std::uint64_t>>("drain_minutes")};
};

template <>
struct RecordSchema<Lobby> {
  static constexpr std::string_view name = "Lobby";
  static constexpr std::array fields{
      field<&Lobby::enabled, read_bool>("enabled"),
      field<&Lobby::address, read_optional_text>("address"),
  };
};

template <>
struct RecordSchema<Motd> {
  static constexpr std::string_view name = "Motd";
  static constexpr std::array fields{field<&Motd::all, read_text>("all")};
};

template <>
struct RecordSchema<Realm> {
  static constexpr std::string_view name = "Realm";
  static constexpr std::array fields{
      field<&Realm::id, read_int<std::int32_t>>("id"),
      field<&Realm::name, read_text>("name"),
      field<&Realm::secret, read_optional_text>("secret"),
      field<&Realm::region, read_optional_text>("region"),
      field<&Realm::region_name, read_optional_text>("region_name"),
      field<&Realm::motd, read_optional_text>("motd"),
  };
  // Indexes into `fields` of the keys without a default, in the order they
  // are reported.
  static constexpr std::array required{std::size_t{0}, std::size_t{1}};
};

template <>
struct RecordSchema<File> {
  static constexpr std::string_view name = "File";
  // Each top-level table is read by read_record with its own schema. `realm` is read as an array
  // of tables.
  static constexpr std::array fields{
      field<&File::login, read_record<Login>>("login"), field<&File::web, read_record<Web>>("web"),
      field<&File::tls, read_record<Tls>>("tls"),       field<&File::patch, read_record<Patch>>("patch"),
      field<&File::town, read_record<Town>>("town"),    field<&File::worship, read_record<Worship>>("worship"),
      field<&File::world, read_record<World>>("world"), field<&File::release, read_record<Release>>("release"),
      field<&File::lobby, read_record<Lobby>>("lobby"), field<&File::motd, read_record<Motd>>("motd"),
      field<&File::realm, read_realms>("realm"),
  };
};

template <class Record>
constexpr std::span<const std::size_t> required_fields() {
  // A schema without a `required` member never reports a missing key.
  if constexpr (requires { RecordSchema<Record>::required; }) {
    return RecordSchema<Record>::required;
  } else {
    return {};
  }
}

template <class Record>
std::string expected_keys() {
  // One key gives `open_districts` for Town, two give `enabled` or `address` for Lobby, and more
  // give "one of " followed by a comma list.
  const auto& fields = RecordSchema<Record>::fields;
  const auto quoted = [](std::string_view key) { return fmt::format("`{}`", key); };
  if (fields.size() == 1) {
    return quoted(fields[0].key);
  }
  if (fields.size() == 2) {
    return fmt::format("{} or {}", quoted(fields[0].key), quoted(fields[1].key));
  }
  std::string list = "one of ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    list += (i == 0 ? "" : ", ") + quoted(fields[i].key);
  }
  return list;
}

template <class Record>
Outcome read_record(Record& out, const TomlValue& value, const std::string& path) {
  const auto* table = std::get_if<TomlTable>(&value.data);
  if (table == nullptr) {
    // Also a record given as an array of its values: nothing writes that form.
    return invalid_type(value, fmt::format("struct {}", RecordSchema<Record>::name), path);
  }
  const auto& fields = RecordSchema<Record>::fields;
  // A fresh record is filled and moved into `out` only once everything has passed, so on a fault
  // `out` is untouched.
  Record record{};
  // One flag per schema field, sized from the fields array at compile time.
  std::array<bool, std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>> seen{};
  for (const TomlEntry& entry : table->entries) {
    const std::string entry_path = join_path(path, entry.key);
    std::size_t index = 0;
    // A linear search by exact key, with no case folding. The largest schema, File, has eleven
    // keys.
    while (index < fields.size() && fields[index].key != entry.key) {
      ++index;
    }
    if (index == fields.size()) {
      // An unknown key points at the key's own region, not at its value.
      return Fault{fmt::format("unknown field `{}`, expected {}", shown(entry.key), expected_keys<Record>()),
                   entry.key_region, entry_path};
    }
    // Entries are read in table order, so the first fault found is the one reported.
    if (auto fault = fields[index].read(record, entry.value, entry_path)) {
      return fault;
    }
    seen[index] = true;
  }
  // Missing keys are reported only after every present key has read cleanly, and they point at the
  // whole table's region. For Realm, a missing id is reported before a missing name.
  for (const std::size_t index : required_fields<Record>()) {
    if (!seen[index]) {
      return Fault{fmt::format("missing field `{}`", fields[index].key), value.region, path};
    }
  }
  out = std::move(record);
  return std::nullopt;
}

Outcome read_realms(std::vector<Realm>& out, const TomlValue& value, const std::string& path) {
  const auto* array = std::get_if<TomlArray>(&value.data);
  if (array == nullptr) {
    return invalid_type(value, "a sequence", path);
  }
  // Each realm is read into its own slot under a path such as realm[0], so its keys appear as
  // realm[0].name.
  std::vector<Realm> realms(array->items.size());
  for (std::size_t i = 0; i < realms.size(); ++i) {
    if (auto fault = read_record(realms[i], array->items[i], fmt::format("{}[{}]", path, i))) {
      return fault;
    }
  }
  out = std::move(realms);
  return std::nullopt;
}

}  // namespace

std::expected<File, TomlError> file_from_text(std::string_view text) {
  auto tree = detail::parse_toml(text);
  if (!tree) {
    // Parse faults carry an empty key path, since no key has been matched yet.
    return std::unexpected(detail::make_toml_error(text, tree.error().region, tree.error().description, {}));
  }
  // The whole tree is wrapped as a table value with an empty Region, so read_record treats the
  // root like any nested table.
  const TomlValue root{Region{}, std::move(*tree)};
  File file;
  if (auto fault = read_record(file, root, {})) {
    return std::unexpected(
        detail::make_toml_error(text, fault->region, fault->description, std::move(fault->key_path)));
  }
  // Only keys, shapes and types are checked here. Value rules such as web addresses and realm ids
  // are left to check_config.
  return file;
}

}  // namespace orvo::config
