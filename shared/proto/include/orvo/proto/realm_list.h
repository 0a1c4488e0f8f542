#pragma once
// The realm manager's realm list (realms.json).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvo/proto/json_read.h"

namespace orvo::proto {

enum class ListingStatus : std::uint8_t { Online, Full, Offline, Maintenance };

// One realm of the list.
struct Listing {
  std::int32_t id = 0;
  std::string name;
  ListingStatus status = ListingStatus::Online;
  std::uint32_t population = 0;
  std::optional<std::string> ping;  // "host:port" of its UDP echo
  std::optional<std::string> region;
  std::optional<std::string> region_name;

  friend bool operator==(const Listing&, const Listing&) = default;
};

// The body must be one JSON array; one bad entry refuses the whole list.
std::expected<std::vector<Listing>, ReadError> read_realm_list(std::string_view body);

}  // namespace orvo::proto
