#include <array>

#include <fmt/format.h>

#include "orvo/proto/json_record.h"
#include "orvo/proto/realm_list.h"

namespace orvo::proto {
namespace {

constexpr std::array<std::pair<std::string_view, ListingStatus>, 4> status_names{{
    {"online", ListingStatus::Online},
    {"full", ListingStatus::Full},
    {"offline", ListingStatus::Offline},
    {"maintenance", ListingStatus::Maintenance},
}};

// The match is exact and case-sensitive.
FieldResult<ListingStatus> status_named(std::string_view name, std::size_t offset) {
  for (auto [text, status] : status_names) {
    if (text == name) return status;
  }
  return std::unexpected(Fault{
      fmt::format("unknown variant {}, expected one of `online`, `full`, `offline`, `maintenance`", backquoted(name)),
      offset});
}

}  // namespace

// Accepts the status as a bare name or as an object with a single key and a null value. For
// example, "full" and {"full": null} both give Full, {"full": 1} is an invalid type, and {} or a
// map with two keys is refused.
FieldResult<ListingStatus> read_listing_status(const JsonValue& value) {
  if (value.kind() == JsonKind::String) return status_named(value.text(), value.offset());
  if (value.kind() != JsonKind::Object) return std::unexpected(invalid_type(value, "variant identifier"));
  if (value.size() != 1) {
    return std::unexpected(Fault{"invalid value: map, expected map with a single key", value.offset()});
  }
  JsonMember member = value.member(0);
  auto status = status_named(member.key, member.key_offset);
  // An unknown name is reported at its key's offset.
  if (!status) return status;
  if (member.value.kind() != JsonKind::Null) return std::unexpected(invalid_type(member.value, "null"));
  return status;
}

namespace {

// ping, region and region_name may be absent; the other four members are required.
constexpr FieldSpec listing_fields[] = {
    {"id", true, into<Listing, &Listing::id, read_i32>},
    {"name", true, into<Listing, &Listing::name, read_text>},
    {"status", true, into<Listing, &Listing::status, read_listing_status>},
    {"population", true, into<Listing, &Listing::population, read_u32>},
    {"ping", false, into<Listing, &Listing::ping, read_optional<read_text>>},
    {"region", false, into<Listing, &Listing::region, read_optional<read_text>>},
    {"region_name", false, into<Listing, &Listing::region_name, read_optional<read_text>>},
};
constexpr RecordSpec listing_spec{"struct Listing", "struct Listing with 7 elements", listing_fields};

}  // namespace

// The body's top level is a JSON array of listings.
std::expected<std::vector<Listing>, ReadError> read_realm_list(std::string_view body) {
  return read_body<read_list<read_record<Listing, listing_spec>>>(body);
}

}  // namespace orvo::proto
